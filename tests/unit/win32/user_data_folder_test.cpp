// The web view's profile folder: which folder, and making it.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>

#include "platform/win32/user_data_folder.hpp"

namespace kestrel::win32 {
namespace {

namespace fs = std::filesystem;

TEST(UserDataFolder, TheNamedFolderElseLocalAppDataWithTheIdentifier) {
  struct Case {
    const char* name;
    std::optional<fs::path> named;
    std::optional<fs::path> local_app_data;
    std::string identifier;
    std::optional<fs::path> folder;
  };
  const fs::path local(L"C:\\Users\\u\\AppData\\Local");
  const Case cases[] = {
      {"the record's folder", fs::path(L"D:\\profile"), local, "com.velmora", fs::path(L"D:\\profile")},
      {"the record's folder when local app data is unknown", fs::path(L"D:\\profile"), std::nullopt, "com.velmora",
       fs::path(L"D:\\profile")},
      {"local app data and the identifier", std::nullopt, local, "com.velmora", local / L"com.velmora"},
      // UTF-8 in, UTF-16 out: not read in the ANSI code page.
      {"an identifier beyond ASCII", std::nullopt, local, "org.caf\xC3\xA9.\xE6\x97\xA5",
       local / L"org.caf\u00E9.\u65E5"},
      {"local app data unknown: the runtime's default", std::nullopt, std::nullopt, "com.velmora", std::nullopt},
      {"no identifier: not local app data itself", std::nullopt, local, "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(user_data_folder(c.named, c.local_app_data, c.identifier), c.folder) << c.name;
  }
}

// Asks the running system, so the path itself can't be pinned; the test checks only that it is
// absolute and exists as a folder.
TEST(UserDataFolder, LocalAppDataIsAnAbsoluteFolder) {
  const auto folder = local_app_data_folder();
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->is_absolute()) << folder->string();
  EXPECT_TRUE(fs::is_directory(*folder)) << folder->string();
}

// Gives each test an empty `root` under the system's temp folder and removes it afterwards. The
// process id in the name keeps test processes running at the same time apart.
class CreateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    // A fatal failure here leaves SetUp before `root` is set, and GoogleTest then skips the test
    // body.
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    root = fs::path(temp) / (L"kestrel-folder-" + std::to_wstring(GetCurrentProcessId()));
    // Process ids are reused, so a run that ended before TearDown may have left this folder with
    // files in it.
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(CreateFolder, MakesMissingParentsAndKeepsAnExistingFolder) {
  const fs::path folder = root / L"Local" / L"deeper" / L"com.v\u00E9lmora";
  ASSERT_TRUE(create_folder(folder));
  EXPECT_TRUE(fs::is_directory(folder));
  // The unnamed stream closes at the end of the statement, so the file is complete before the
  // folder is asked for again.
  std::ofstream(folder / L"Cookies") << "kept";
  ASSERT_TRUE(create_folder(folder)) << "an existing folder is fine";
  EXPECT_TRUE(fs::exists(folder / L"Cookies")) << "and left as it was";
}

TEST_F(CreateFolder, AFileInTheWayIsTheFileSystemsError) {
  struct Case {
    const char* name;
    fs::path file;    // made as a file first
    fs::path folder;  // then asked for
  };
  const Case cases[] = {
      {"the folder itself", root / L"com.velmora", root / L"com.velmora"},
      {"a parent", root / L"Local", root / L"Local" / L"sub" / L"com.velmora"},
  };
  for (const Case& c : cases) {
    // Closed again at the end of the statement; an open stream would make Windows refuse the
    // `fs::remove` below.
    std::ofstream(c.file) << "not a folder";
    const Result<void> made = create_folder(c.folder);
    ASSERT_FALSE(made) << c.name;
    const std::string& text = made.error().message;
    // `rfind` from position 0 can match only at the start, which makes this a prefix check. The
    // message names the folder asked for, even where a parent is what blocks it:
    // `Local\sub\com.velmora`, not `Local`.
    EXPECT_EQ(text.rfind("failed to create folder `" + c.folder.string() + "`: ", 0), 0u) << text;
    // ERROR_ALREADY_EXISTS: the name is taken, by a file.
    EXPECT_TRUE(text.ends_with(" (os error 183)")) << c.name << ": " << text;
    fs::remove(c.file);
  }
}

}  // namespace
}  // namespace kestrel::win32
