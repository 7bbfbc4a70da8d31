// The system layer against a real GIO and a real session bus, inside a
// throw-away desktop whose only application records what it is given.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "kestrel_opener/os.hpp"
#include "unit/opener/support/desktop_sandbox.hpp"
#include "unit/opener/support/file_manager_service.hpp"
#include "unit/opener/support/session_bus.hpp"

namespace kestrel::opener {
namespace {

namespace fs = std::filesystem;
using testing::as_local_path;
using testing::DesktopSandbox;
using testing::FakeFileManager;
using testing::PrivateSessionBus;

// GLib reads the XDG variables once per process, so the desktop is made
// before the first GIO call and kept until the process ends.
struct Desktop {
  Desktop() : bus(sandbox.root()) {
    sandbox.apply_environment();
    bus.apply_environment();
  }
  // Declared before the bus because the bus is constructed from sandbox.root(); on destruction the
  // bus goes first.
  DesktopSandbox sandbox;
  PrivateSessionBus bus;
};

// Built by the first test's SetUp() and shared by the tests after it, so what one test leaves in
// the sandbox is still there for the next unless it is cleared.
Desktop& desktop() {
  static Desktop instance;
  return instance;
}

std::string file_uri(const fs::path& path) {
  // GLib allocates the URI, hence the g_free, and returns null on failure, which becomes an empty
  // string here. Blanks and "#" are escaped: "item #1.txt" ends up as "item%20%231.txt".
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

class SystemOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop().sandbox.clear_record();
    // Named after the running test, with a blank in front of the name, so that paths built from
    // work_ contain a blank that has to survive the trip to the handler.
    work_ = desktop().sandbox.root() / ("work " + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(work_);
  }
  void TearDown() override { fs::remove_all(work_); }

  const DesktopSandbox& sandbox() const { return desktop().sandbox; }

  std::shared_ptr<Os> os_ = make_system_os();
  fs::path work_;
};

TEST_F(SystemOpener, UrlsGoToTheDefaultHandlerOfTheirScheme) {
  for (const std::string url : {"https://example.com/x", "http://example.com/a?b=c&d#e", "mailto:someone@example.com",
                                "tel:+4930123"}) {
    // Without this the line waited for below could be the previous URL's.
    sandbox().clear_record();
    auto result = os_->open_url(url);
    ASSERT_TRUE(result.ok()) << url << ": " << result.error().message;
    EXPECT_EQ(sandbox().wait_for_lines(1), std::vector<std::string>{url});
  }
}

TEST_F(SystemOpener, FoldersGoToTheFolderHandler) {
  const auto folder = work_ / "a folder";
  fs::create_directories(folder);
  auto result = os_->open_path(folder.string());
  ASSERT_TRUE(result.ok()) << result.error().message;
  const auto lines = sandbox().wait_for_lines(1);
  ASSERT_EQ(lines.size(), 1u);
  // The recorded line goes through as_local_path first, whereas the URL tests compare it verbatim.
  EXPECT_EQ(as_local_path(lines[0]), folder.string());
}

// A folder in the working directory named like the URL must not be what
// opens: a URL never goes to the file system.
TEST_F(SystemOpener, UrlsAreNeverLookedUpAsFolders) {
  const fs::path old_cwd = fs::current_path();
  fs::current_path(work_);
  for (const std::string url : {"mailto:someone@example.com", "https:"}) {
    // Neither text contains a slash, so each is a single folder name directly in the working
    // directory. The record must still hold the URL exactly as given and not the folder's path.
    fs::create_directories(work_ / url);
    sandbox().clear_record();
    auto result = os_->open_url(url);
    ASSERT_TRUE(result.ok()) << url << ": " << result.error().message;
    EXPECT_EQ(sandbox().wait_for_lines(1), std::vector<std::string>{url});
  }
  fs::current_path(old_cwd);
}

TEST_F(SystemOpener, FailuresReadAsSystemErrors) {
  struct Case {
    const char* what;
    std::function<Result<void>(Os&)> call;
    std::string expected;
  };
  // The first two cases fail differently inside open_url: a well-formed scheme without a handler
  // gives 95, text without any scheme gives 22. The third captures this for work_, which exists
  // but has no missing.txt.
  const std::vector<Case> cases = {
      {"a scheme nobody handles", [](Os& os) { return os.open_url("kestrel-no-handler:abc"); },
       "Operation not supported (os error 95)"},
      {"a URL without a scheme", [](Os& os) { return os.open_url("no scheme here"); },
       "Invalid argument (os error 22)"},
      {"a path that does not exist", [this](Os& os) { return os.open_path((work_ / "missing.txt").string()); },
       "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto result = c.call(*os_);
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error().message, c.expected) << c.what;
  }
}

TEST_F(SystemOpener, NamedApplicationGetsTheTargetAsOneArgumentWithoutAShell) {
  // A shell would split this at the blanks, "&" and ";" and run the touch, leaving a file named
  // pwned in work_. One recorded line equal to the whole target, and no such file afterwards, show
  // that none of it was interpreted.
  const std::string target = "https://x/?a=1&b=2 $(touch '" + (work_ / "pwned").string() + "'); echo two";
  // The application is given once by bare name and once by full path; both have to reach the same
  // recorder.
  for (const std::string& app : {std::string(DesktopSandbox::kRecorderName), sandbox().recorder().string()}) {
    sandbox().clear_record();
    auto result = os_->open_with(target, app);
    ASSERT_TRUE(result.ok()) << app << ": " << result.error().message;
    EXPECT_EQ(sandbox().wait_for_lines(1), std::vector<std::string>{target}) << app;
  }
  EXPECT_FALSE(fs::exists(work_ / "pwned"));

  auto cut = os_->open_with(std::string("https://x\0 --evil", 17), DesktopSandbox::kRecorderName);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().message, "Invalid argument (os error 22)");
}

TEST_F(SystemOpener, NamedApplicationThatCannotRunFailsWithTheSystemText) {
  const auto not_executable = work_ / "plain.txt";
  // A newly written file has no execute bit, so this one exists but cannot be run: error 13
  // instead of 2.
  std::ofstream(not_executable) << "text";
  struct Case {
    std::string app;
    std::string expected;
  };
  // An empty name counts as an application that is not found, the same as an unknown bare name or
  // a missing full path.
  const std::vector<Case> cases = {
      {"kestrel-no-such-application", "No such file or directory (os error 2)"},
      {"", "No such file or directory (os error 2)"},
      {(work_ / "missing").string(), "No such file or directory (os error 2)"},
      {not_executable.string(), "Permission denied (os error 13)"},
      // Cut at the NUL it would name the recorder.
      {std::string(DesktopSandbox::kRecorderName) + std::string("\0x", 2), "Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) {
    auto result = os_->open_with("https://x", c.app);
    ASSERT_FALSE(result.ok()) << c.app;
    EXPECT_EQ(result.error().message, c.expected) << c.app;
  }
}

TEST_F(SystemOpener, RevealAsksTheFileManagerElseOpensTheFolder) {
  const auto folder = work_ / "my dir";
  const auto item = folder / "item #1.txt";
  fs::create_directories(folder);
  std::ofstream(item) << "x";

  enum class Service { none, answers, fails };
  struct Case {
    Service service;
    bool folder_opened;
  };
  for (const auto& c : {Case{Service::answers, false}, Case{Service::none, true}, Case{Service::fails, true}}) {
    sandbox().clear_record();
    // Scoped to one round: the round without a service comes right after the one that answers and
    // needs that fake gone.
    std::unique_ptr<FakeFileManager> manager;
    if (c.service != Service::none) {
      manager = std::make_unique<FakeFileManager>(
          desktop().bus.address(),
          c.service == Service::answers ? FakeFileManager::Answer::success : FakeFileManager::Answer::error);
    }
    auto result = os_->reveal(item, folder);
    ASSERT_TRUE(result.ok()) << result.error().message;
    if (manager) {
      // One call with the item's own URI, not the folder's, and an empty second value. It is
      // expected from the failing service too, since the folder is opened only after the file
      // manager was asked.
      const std::vector<FakeFileManager::ShowItemsCall> expected{{{file_uri(item)}, ""}};
      EXPECT_EQ(manager->calls(), expected);
    }
    // A failing service and an absent one end alike: reveal() still succeeds, and the folder, not
    // the item, reaches the folder handler.
    if (c.folder_opened) {
      const auto lines = sandbox().wait_for_lines(1);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(as_local_path(lines[0]), folder.string());
    } else {
      // Give a wrongly started folder handler the time to show up.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_TRUE(sandbox().recorded().empty());
    }
  }
}

}  // namespace
}  // namespace kestrel::opener
