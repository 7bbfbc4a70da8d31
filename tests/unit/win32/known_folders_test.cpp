// The page-visible folders on Windows, against what the system says
// elsewhere: its environment (the profile, the application data folders,
// the temporary folder) and the running program's own file.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/system_folders.hpp"
#include "core/user_dirs.hpp"

namespace kestrel {
namespace {

namespace fs = std::filesystem;

fs::path environment_folder(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  // On success the call returns the length without the terminating null. If the buffer is too
  // small it returns the size needed, which is not below value.size(), so that case ends up empty
  // too.
  value.resize(n < value.size() ? n : 0);
  while (value.size() > 3 && value.back() == L'\\') value.pop_back();
  return fs::path(value);
}

fs::path program_folder() {
  std::wstring file(32768, L'\0');
  // A null module means the running executable; the returned length cuts off the unused rest of
  // the buffer.
  file.resize(GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size())));
  return fs::path(file).parent_path();
}

TEST(KnownFolders, EachPageFolderIsTheSystemsOwn) {
  const fs::path profile = environment_folder(L"USERPROFILE");
  const fs::path roaming = environment_folder(L"APPDATA");
  const fs::path local = environment_folder(L"LOCALAPPDATA");
  // With an empty base the joined expectations below would turn into relative paths, so the test
  // stops here.
  ASSERT_FALSE(profile.empty() || roaming.empty() || local.empty()) << "the system names no profile folders";
  // Outside any code page, so a folder that took a detour through narrow
  // text would show it.
  const std::string identifier = "org.ex\xc3\xa4mple.\xd0\xb6";
  // The identifier above, decoded from UTF-8: the bytes c3 a4 are U+00E4 and d0 b6 are U+0436.
  const fs::path app = fs::path(L"org.ex\u00e4mple.\u0436");

  struct Case {
    const char* name;
    fs::path want;
  };
  for (const Case& c : std::vector<Case>{
           {"home", profile},
           {"config", roaming},
           {"data", roaming},
           {"localData", local},
           {"cache", local},
           {"appConfig", roaming / app},
           {"appData", roaming / app},
           {"appLocalData", local / app},
           {"appCache", local / app},
           {"appLog", roaming / app / L"logs"},
           {"temp", environment_folder(L"TEMP")},
           {"resource", program_folder()},
           {"font", environment_folder(L"WINDIR") / L"Fonts"},
           {"public", environment_folder(L"PUBLIC")},
           {"desktop", profile / L"Desktop"},
           {"document", profile / L"Documents"},
           {"download", profile / L"Downloads"},
           {"audio", profile / L"Music"},
           {"picture", profile / L"Pictures"},
           {"video", profile / L"Videos"},
           {"template", roaming / L"Microsoft" / L"Windows" / L"Templates"},
       }) {
    auto got = system_base_directory(c.name, identifier);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message;
    // Text is compared because fs::path equality goes element by element and would let a different
    // separator pass.
    EXPECT_EQ(got->wstring(), c.want.wstring()) << c.name;
    EXPECT_EQ(utf8_path(*got), utf8_path(c.want)) << c.name;
  }
}

TEST(KnownFolders, NamesWindowsHasNoFolderForAreUnknown) {
  // Home and appdata differ from accepted names in case alone, so the lookup has to be
  // case-sensitive.
  for (const char* name : {"executable", "runtime", "Home", "appdata", "", "nope"}) {
    auto got = system_base_directory(name, "org.example.test");
    // The streamed part runs only when the assertion fails, that is when got holds a path to
    // print.
    ASSERT_FALSE(got.ok()) << name << " gave " << utf8_path(*got);
    EXPECT_EQ(got.error().message, kUnknownPathText) << name;
  }
  // The application's folders need its identifier.
  for (const char* name : {"appData", "appLocalData", "appConfig", "appCache", "appLog"}) {
    EXPECT_FALSE(system_base_directory(name, "").ok()) << name;
  }
}

}  // namespace
}  // namespace kestrel
