// The user-dirs.dirs parser and the named folders, over a controlled
// environment and file: XDG values that must be ignored, the defaults under
// $HOME, and the folders this system may not have.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/user_dirs.hpp"

namespace kestrel {
namespace {

TEST(UserDirs, ParsesHomeRelativeAndAbsoluteEntriesOnly) {
  // Blanks around the name and value, a CR before the newline and escaped quotes are all accepted.
  // `$HOME` must stand alone or be followed by a slash, so `$HOMEVIDEOS` is not read as the home
  // folder plus a rest. Relative, unquoted and unterminated values are dropped, as is an entry
  // with nothing between `XDG_` and `_DIR`, and a dropped line does not affect the others.
  const auto dirs = parse_user_dirs(
      "# written by the user-dirs tool\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "  XDG_DOCUMENTS_DIR = \"$HOME/My \\\"Docs\\\"\"  \r\n"
      "XDG_MUSIC_DIR=\"/mnt/music\"\n"
      "XDG_PUBLICSHARE_DIR=\"$HOME\"\n"
      "XDG_VIDEOS_DIR=\"$HOMEVIDEOS\"\n"
      "XDG_PICTURES_DIR=\"relative/pics\"\n"
      "XDG_TEMPLATES_DIR=$HOME/Templates\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/one\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/two\"\n"
      "XDG__DIR=\"/nameless\"\n"
      "OTHER_DIR=\"/other\"\n"
      "\n"
      "XDG_BROKEN_DIR=\"/unterminated\n",
      "/home/u");
  // Keys are the part between `XDG_` and `_DIR`. The comparator is spelled out because two maps
  // compare only when their types match exactly, and it is part of the type.
  const std::map<std::string, std::string, std::less<>> want = {
      {"DESKTOP", "/home/u/Desktop"},
      {"DOCUMENTS", "/home/u/My \"Docs\""},
      {"MUSIC", "/mnt/music"},
      {"PUBLICSHARE", "/home/u"},
      {"DOWNLOAD", "/home/u/two"},  // the last line for a name wins
  };
  EXPECT_EQ(dirs, want);
}

struct DirCase {
  std::string name;
  std::string want;  // the folder, or the rejection text
};

// Stands in for the environment and the file system with two maps. The lookups capture this
// fixture and read the maps when they are called, so the real environment of the machine does not
// reach the table through them.
class BaseDirectories : public ::testing::Test {
 protected:
  FolderSources sources() {
    return FolderSources{
        [this](const char* name) -> std::optional<std::string> {
          // An unset variable gives nullopt and one set to nothing gives an empty string, so a
          // test can tell the two apart.
          auto it = env.find(name);
          return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        },
        [this](const std::filesystem::path& file) -> std::optional<std::string> {
          // The key must equal the requested path exactly. A file listed under another path counts
          // as missing, which lets a test prove where the resolver looked.
          auto it = files.find(file.string());
          return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
        },
        executable,
        "org.example.app",
    };
  }

  // Set `env`, `files` and `executable` before calling this, because the sources are built once at
  // its start. Folders and rejection texts share the one `want` column.
  void expect(const std::vector<DirCase>& cases) {
    const auto s = sources();
    for (const auto& c : cases) {
      auto got = resolve_base_directory(c.name, s);
      EXPECT_EQ(got ? got->string() : got.error().message, c.want) << c.name;
    }
  }

  std::map<std::string, std::string> env;
  std::map<std::string, std::string> files;
  std::optional<std::filesystem::path> executable;
};

TEST_F(BaseDirectories, DefaultsUnderHomeWhenNoXdgVariableIsSet) {
  env = {{"HOME", "/home/u"}};
  files = {{"/home/u/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_MUSIC_DIR=\"/srv/music\"\n"}};
  executable = "/opt/app/bin/app";
  // Documents and music come from the user-dirs file, and `resource` is the folder holding the
  // executable. Video is absent from that file and the runtime folder has no default, so both are
  // rejected instead of guessed.
  expect({
      {"home", "/home/u"},
      {"config", "/home/u/.config"},
      {"data", "/home/u/.local/share"},
      {"localData", "/home/u/.local/share"},
      {"cache", "/home/u/.cache"},
      {"appConfig", "/home/u/.config/org.example.app"},
      {"appData", "/home/u/.local/share/org.example.app"},
      {"appLocalData", "/home/u/.local/share/org.example.app"},
      {"appCache", "/home/u/.cache/org.example.app"},
      {"appLog", "/home/u/.local/share/org.example.app/logs"},
      {"font", "/home/u/.local/share/fonts"},
      {"executable", "/home/u/.local/bin"},
      {"temp", "/tmp"},
      {"resource", "/opt/app/bin"},
      {"document", "/home/u/Docs"},
      {"audio", "/srv/music"},
      // Not in the file, or not on this system at all.
      {"video", "unknown path"},
      {"runtime", "unknown path"},
      // Not a directory name; names are case-sensitive.
      {"Home", "unknown path"},
      {"", "unknown path"},
  });
}

TEST_F(BaseDirectories, AbsoluteXdgVariablesWinAndRelativeOnesAreIgnored) {
  // A relative or empty value is treated as if the variable were unset, so data and cache fall
  // back to their places under the home folder.
  env = {{"HOME", "/home/u"},
         {"XDG_CONFIG_HOME", "/cfg"},
         {"XDG_DATA_HOME", "relative/data"},
         {"XDG_CACHE_HOME", ""},
         {"XDG_BIN_HOME", "/bin2"},
         {"XDG_RUNTIME_DIR", "/run/user/1000"},
         {"TMPDIR", "/var/tmp"}};
  // The user-dirs file is read from the configured config folder.
  files = {{"/cfg/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Films\"\n"},
           {"/home/u/.config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Wrong\"\n"}};
  expect({
      {"appConfig", "/cfg/org.example.app"},
      {"appData", "/home/u/.local/share/org.example.app"},
      {"cache", "/home/u/.cache"},
      {"executable", "/bin2"},
      {"runtime", "/run/user/1000"},
      {"temp", "/var/tmp"},
      {"video", "/home/u/Films"},
      {"resource", "unknown path"},  // no known executable
  });
}

TEST_F(BaseDirectories, WithoutAnAbsoluteHomeOnlyExplicitFoldersRemain) {
  // A relative HOME counts as no home at all, and everything derived from it disappears. The file
  // below offers an absolute `/docs`, yet `document` stays unknown, because without a home there
  // is no config folder to read it from. XDG_DATA_HOME is absolute and enough by itself for the
  // log folder, and the relative TMPDIR gives way to `/tmp`.
  env = {{"HOME", "relative"}, {"XDG_DATA_HOME", "/data"}, {"TMPDIR", "tmp"}};
  files = {{"relative/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/docs\"\n"}};
  expect({
      {"home", "unknown path"},
      {"config", "unknown path"},
      {"document", "unknown path"},
      {"appLog", "/data/org.example.app/logs"},
      {"temp", "/tmp"},
  });
}

}  // namespace
}  // namespace kestrel
