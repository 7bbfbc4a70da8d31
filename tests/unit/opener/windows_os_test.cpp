// The Windows system layer itself, under Wine: what reaches the system's
// handlers, what the plugin answers with the real layer behind it, and the
// system's error texts. Windows only: the layer exists nowhere else.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kestrel_opener/opener.hpp"
#include "kestrel_opener/os.hpp"
#include "unit/opener/support/plugin_harness.hpp"
#include "unit/opener/support/temp_folder.hpp"

namespace kestrel::opener {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using testing::TempFolder;

// Programs the tests make the system start (Wine's browser launcher, folder
// windows) would keep the test's output open after it ends. In a job that is
// killed with its last handle, they end with the test program. The handle
// stays open until then: closing it earlier would end the test program too.
class ChildProcessJob final : public ::testing::Environment {
 public:
  void SetUp() override {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(job, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ASSERT_TRUE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits)));
    ASSERT_TRUE(AssignProcessToJobObject(job, GetCurrentProcess()));
  }
};
[[maybe_unused]] ::testing::Environment* const kChildProcessJob =
    ::testing::AddGlobalTestEnvironment(new ChildProcessJob);

std::string os_error_text(int code) { return system_error_text(std::error_code(code, std::system_category())); }

// "<message> (os error N)" with a non-zero N and the message on one line.
::testing::AssertionResult is_system_error_text(const std::string& text) {
  static const std::regex form(R"([^\r\n]+ \(os error [1-9][0-9]*\))");
  if (std::regex_match(text, form)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not a system error text: \"" << text << "\"";
}

std::string unique_token() { return std::to_string(std::random_device{}()); }

TEST(WindowsSystemErrorText, IsTheSystemsMessageWithItsPeriodAndTheCode) {
  for (int code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER,
                   ERROR_NO_UNICODE_TRANSLATION}) {
    const std::string text = os_error_text(code);
    const std::string suffix = ". (os error " + std::to_string(code) + ")";
    ASSERT_TRUE(is_system_error_text(text));
    ASSERT_GT(text.size(), suffix.size());
    // The C++ library reads the same table but drops the final period.
    EXPECT_EQ(text, std::system_category().message(code) + suffix);
  }
  // A code the system has no message for, and an errno value, which must not
  // be looked up in the system's table.
  EXPECT_EQ(os_error_text(0x2000abcd), "(os error 536914893)");
  EXPECT_EQ(system_error_text(std::make_error_code(std::errc::invalid_argument)), "Invalid argument (os error 22)");
}

// Wine hands URLs to Unix programs: web URLs to the first program of its
// browser list that it finds, mail URLs to the first of its mailer list. The
// mailer list starts with /usr/bin/open by full path, which nothing on PATH
// can stand in for, so the suite sets the lists to xdg-open and xdg-email
// alone (and restores them after). ctest puts recording stand-ins of both
// first on PATH (support/bin): each appends "<name> [<arg>]..." as a line to
// the file named by KESTREL_OPENER_RECORD.
class RecordedHandlers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Each run starts with an empty record.
    if (const char* record = std::getenv("KESTREL_OPENER_RECORD")) {
      std::error_code ignored;
      fs::remove(dos_path(record), ignored);
    }
    RegCreateKeyExW(HKEY_CURRENT_USER, kWineBrowserKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                    &key_, nullptr);
    for (auto& setting : settings_) {
      setting.saved = read(setting.name);
      write(setting.name, setting.value);
    }
  }
  static void TearDownTestSuite() {
    for (const auto& setting : settings_) {
      if (setting.saved) {
        write(setting.name, *setting.saved);
      } else {
        RegDeleteValueW(key_, setting.name);
      }
    }
    RegCloseKey(key_);
  }

  void SetUp() override {
    const char* record = std::getenv("KESTREL_OPENER_RECORD");
    const char* recorders = std::getenv("KESTREL_OPENER_RECORDERS");
    ASSERT_TRUE(record != nullptr && recorders != nullptr)
        << "run through ctest, which sets KESTREL_OPENER_RECORD, KESTREL_OPENER_RECORDERS and PATH";
    record_ = dos_path(record);
    recorders_ = dos_path(recorders);
  }

  // Waits for the recorders to write `line`; the programs run on their own
  // after the call has answered.
  ::testing::AssertionResult recorded(const std::string& line) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      std::ifstream in(record_);
      for (std::string seen; std::getline(in, seen);) {
        if (seen == line) return ::testing::AssertionSuccess();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return ::testing::AssertionFailure() << "never recorded: \"" << line << "\"";
  }

  fs::path recorder(const std::string& name) const { return recorders_ / name; }

 private:
  struct Setting {
    const wchar_t* name;
    std::wstring value;
    std::optional<std::wstring> saved;
  };
  static constexpr const wchar_t* kWineBrowserKey = L"Software\\Wine\\WineBrowser";

  // Wine maps the Unix root to drive Z:.
  static fs::path dos_path(const std::string& unix_path) { return fs::path("Z:" + unix_path).make_preferred(); }

  static std::optional<std::wstring> read(const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) {
      return std::nullopt;
    }
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    value.resize(size / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return value;
  }
  static void write(const wchar_t* name, const std::wstring& value) {
    RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }

  static inline HKEY key_ = nullptr;
  static inline std::vector<Setting> settings_ = {{L"Browsers", L"xdg-open", {}}, {L"Mailers", L"xdg-email", {}}};
  fs::path record_;
  fs::path recorders_;
};

TEST_F(RecordedHandlers, OpenUrlHandsWebAndMailUrlsToTheirHandlersAsTheyAre) {
  const auto os = make_system_os();
  const std::string run = unique_token();
  const std::string web = "https://example.com/kestrel/opener?run=" + run;
  const std::string mail = "mailto:someone@example.com?subject=run%20" + run;
  ASSERT_TRUE(os->open_url(web).ok());
  ASSERT_TRUE(os->open_url(mail).ok());
  EXPECT_TRUE(recorded("xdg-open [" + web + "]"));
  EXPECT_TRUE(recorded("xdg-email [" + mail + "]"));
}

TEST_F(RecordedHandlers, OpenWithHandsTheTargetToTheApplicationAsOneArgument) {
  const auto os = make_system_os();
  // The stand-in records its own name, so any of them serves as the
  // application.
  const std::string app = recorder("xdg-open").string();
  const std::string run = unique_token();
  for (const std::string& target : {"https://example.com/?q=" + run, "a target with \"quotes\" and blanks " + run,
                                    R"(C:\dir with blank\trailing backslash )" + run + R"(\)", std::string()}) {
    ASSERT_TRUE(os->open_with(target, app).ok()) << target;
    EXPECT_TRUE(recorded("xdg-open [" + target + "]")) << target;
  }
}

TEST(WindowsOs, OpenPathAndRevealShowExistingFilesAndFolders) {
  const auto os = make_system_os();
  const TempFolder temp;
  const fs::path folder = temp.path() / "folder";
  fs::create_directory(folder);
  std::ofstream(folder / "file.txt") << "x";

  EXPECT_TRUE(os->open_path(folder.string()).ok());
  EXPECT_TRUE(os->open_path("\\\\?\\" + folder.string()).ok());
  EXPECT_TRUE(os->reveal(folder / "file.txt", folder).ok());
  EXPECT_TRUE(os->reveal(folder, temp.path()).ok());
  // An item the shell cannot find: its folder is opened instead.
  EXPECT_TRUE(os->reveal(folder / "gone.txt", folder).ok());
}

TEST(WindowsOs, FailuresAnswerWithTheSystemErrorText) {
  const auto os = make_system_os();
  const TempFolder temp;
  const fs::path missing = temp.path() / "missing";
  for (const auto& result : {os->open_url("kestrel-no-such-scheme:x"), os->open_path(missing.string()),
                             os->open_with("x", (missing / "app.exe").string()),
                             os->reveal(missing / "item.txt", missing)}) {
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(is_system_error_text(result.error().message));
  }

  // Text that is not UTF-8 is refused, not patched into another name; a NUL
  // would cut the text short at the system.
  const std::vector<std::string> not_utf8 = {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80"};
  for (const auto& bad : not_utf8) {
    for (const auto& result :
         {os->open_url("https://example.com/" + bad), os->open_path(temp.path().string() + "\\" + bad),
          os->open_with("x", bad), os->open_with(bad, "app.exe")}) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message, os_error_text(ERROR_NO_UNICODE_TRANSLATION));
    }
  }
  const std::string with_nul("https://example.com/\0.evil", 26);
  for (const auto& result : {os->open_url(with_nul), os->open_path(with_nul), os->open_with(with_nul, "app.exe")}) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, os_error_text(ERROR_INVALID_PARAMETER));
  }
}

// What a page is answered by reveal_item_in_dir with the system layer behind
// the plugin.
TEST(WindowsOpenerPlugin, RevealAnswersAsThePageSeesIt) {
  const TempFolder temp;
  std::ofstream(temp.path() / "file.txt") << "x";
  const auto error_body = [](const std::string& text) { return json(text).dump(); };
  struct Case {
    std::string path;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {(temp.path() / "file.txt").string(), "null"},
      {temp.path().string(), "null"},
      {(temp.path() / "missing.txt").string(), error_body(os_error_text(ERROR_FILE_NOT_FOUND))},
      {(temp.path() / "no folder" / "missing.txt").string(), error_body(os_error_text(ERROR_PATH_NOT_FOUND))},
      {"C:\\", error_body("Path doesn't have a parent: C:\\")},
  };
  testing::FakeShell shell;
  auto plugin = make_plugin();
  ASSERT_TRUE(plugin->setup(shell).ok());
  for (const auto& c : cases) {
    CommandRequest request;
    request.command = "reveal_item_in_dir";
    request.body = json{{"path", c.path}};
    auto route = std::make_shared<testing::CapturingRoute>();
    request.route = route;
    ASSERT_TRUE(plugin->handle(request));
    shell.start_pending();
    auto reply = route->wait();
    shell.join();
    ASSERT_TRUE(reply.has_value()) << c.path;
    EXPECT_EQ(reply->body, c.reply) << c.path;
  }
}

}  // namespace
}  // namespace kestrel::opener

#endif  // _WIN32
