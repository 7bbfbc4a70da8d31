// The path group over a running shell on the headless backend: each
// command's argument errors, its rejections, and resolve_directory with the
// application identifier and a controlled environment.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "kestrel/app.hpp"
#include "kestrel/null_platform.hpp"
#include "plugins/groups.hpp"
#include "unit/shell/group_call.hpp"

namespace kestrel {
namespace {

using nlohmann::json;
using namespace kestrel::group_test;

// Path commands are called on a group set up inside a running shell, and each answer is compared
// as one JSON value holding the success flag and the payload. A test passes a table of cases to
// run_cases, which builds the group and a one-window shell and plays the table from the setup
// hook, after the group's own setup. Closing the windows there lets the run return. Folder lookups
// use fixed sources, so their results do not depend on the machine.
struct Case {
  const char* command;
  json args;
  json want;  // {ok, value}
};


// A shell whose only group is the path group, reading folders from a fixed
// environment with HOME=/home/u and the identifier org.example.test.
class PathGroupTest : public ::testing::Test {
 protected:
  // Each call builds its own group and shell, so nothing carries over between tables.
  void run_cases(const std::vector<Case>& cases) {
    auto group = make_path_group(FolderSources{
        [](const char* name) -> std::optional<std::string> {
          // HOME is the one variable that is set; any other name reads as unset, so the expected
          // data, config and cache folders are the defaults below /home/u.
          static const std::map<std::string, std::string> env = {{"HOME", "/home/u"}};
          auto it = env.find(name);
          // The explicit optional gives both branches a common type; nullopt and a plain string
          // have none.
          return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        },
        [](const std::filesystem::path&) -> std::optional<std::string> { return std::nullopt; },
        std::nullopt,
        "this is replaced by the shell's identifier",
    });
    auto platform = make_null_platform();
    // Taken before the move below, since the hook still needs the platform once the assembly owns
    // it.
    NullPlatform* null = platform.get();
    Assembly assembly(std::move(platform));
    assembly.set_setup_hook([&](ShellHandle& shell) {
      if (auto r = group->setup(shell); !r) return r;
      // EXPECT lets the remaining cases run after a mismatch. ASSERT would not even compile here,
      // because it returns void from a lambda that returns a Result.
      for (const auto& c : cases) EXPECT_EQ(call_group(*group, c.command, c.args), c.want) << c.command << " " << c.args;
      // The run ends when its last window closes.
      null->close_all_windows();
      return Result<void>{};
    });
    AppContext context;
    // Setup puts this identifier in place of the one given to FolderSources, which is why the
    // application folders end in org.example.test.
    context.configuration.identifier = "org.example.test";
    WindowDefinition main;
    main.label = "main";
    context.configuration.app.windows = {main};
    auto shell = std::move(assembly).build(std::move(context));
    // This has to stop the function, as the next line dereferences the shell.
    ASSERT_TRUE(shell.ok()) << shell.error().message;
    EXPECT_EQ((*shell)->run({}), 0);
  }
};

// Both names appear twice in the text: for join and paths it reads "invalid args `paths` for
// command `join`: command join missing required key paths".
std::string missing(const std::string& command, const std::string& key) {
  return "invalid args `" + key + "` for command `" + command + "`: command " + command + " missing required key " +
         key;
}

TEST_F(PathGroupTest, LexicalCommandsAnswerAndRejectWithTheirTexts) {
  // The paths need not exist, as the work is done on the text. In the first join the empty part is
  // skipped and ".." cancels "a", leaving b/c; joining nothing gives ".". normalize keeps a
  // trailing slash, while dirname and resolve drop it. A leading dot does not start an extension,
  // a null ext counts as absent, and a relative resolve starts from the current directory.
  run_cases({
      {"normalize", {{"path", "/a//b/../c/"}}, ok("/a/c/")},
      {"join", {{"paths", {"a", "", "../b", "c"}}}, ok("b/c")},
      {"join", {{"paths", json::array()}}, ok(".")},
      {"dirname", {{"path", "/a/b/"}}, ok("/a")},
      {"dirname", {{"path", "/"}}, fails("path has no parent")},
      {"extname", {{"path", "x/a.tar.gz"}}, ok(".gz")},
      {"extname", {{"path", ".bashrc"}}, fails("path has no extension")},
      {"basename", {{"path", "/a/b.txt"}}, ok("b.txt")},
      {"basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, ok("b")},
      {"basename", {{"path", "/a/b.txt"}, {"ext", nullptr}}, ok("b.txt")},
      {"basename", {{"path", "/"}}, fails("path has no file name")},
      {"is_absolute", {{"path", "/x"}}, ok(true)},
      {"is_absolute", {{"path", "x"}}, ok(false)},
      {"resolve", {{"paths", {"/x", "y/"}}}, ok("/x/y")},
      {"resolve", {{"paths", {"y"}}}, ok((std::filesystem::current_path() / "y").string())},
  });
}

TEST_F(PathGroupTest, ArgumentErrorsNameTheKeyAndTheCommand) {
  // Missing keys are tried for all the commands, then wrong types. For paths, a value that is not
  // an array is refused as a whole, while a bad element inside one is reported by its own value,
  // with "a string" in place of "a borrowed string".
  run_cases({
      {"normalize", json::object(), fails(missing("normalize", "path"))},
      {"dirname", json::object(), fails(missing("dirname", "path"))},
      {"extname", json::object(), fails(missing("extname", "path"))},
      {"basename", json::object(), fails(missing("basename", "path"))},
      {"is_absolute", json::object(), fails(missing("is_absolute", "path"))},
      {"join", json::object(), fails(missing("join", "paths"))},
      {"resolve", json::object(), fails(missing("resolve", "paths"))},
      {"resolve_directory", json::object(), fails(missing("resolve_directory", "directory"))},
      {"is_absolute",
       {{"path", 1}},
       fails("invalid args `path` for command `is_absolute`: invalid type: integer `1`, expected a borrowed string")},
      {"basename",
       {{"path", "a"}, {"ext", true}},
       fails("invalid args `ext` for command `basename`: invalid type: boolean `true`, expected a borrowed string")},
      {"join",
       {{"paths", "a/b"}},
       fails("invalid args `paths` for command `join`: invalid type: string \"a/b\", expected a sequence")},
      {"resolve",
       {{"paths", {"a", 2}}},
       fails("invalid args `paths` for command `resolve`: invalid type: integer `2`, expected a string")},
      {"resolve_directory",
       {{"directory", "home"}, {"path", 3}},
       fails("invalid args `path` for command `resolve_directory`: invalid type: integer `3`, expected a borrowed "
             "string")},
  });
}

TEST_F(PathGroupTest, ResolveDirectoryUsesTheAppIdentifierAndJoinsARelativePath) {
  // A null or empty path gives the bare folder, and "a/./b/" loses its dot but keeps the trailing
  // slash. An absolute path is refused; joined by std::filesystem it would replace the folder
  // altogether. With only HOME to go on, runtime and document fail with the same text as the
  // made-up name nowhere.
  run_cases({
      {"resolve_directory", {{"directory", "home"}}, ok("/home/u")},
      {"resolve_directory", {{"directory", "appData"}}, ok("/home/u/.local/share/org.example.test")},
      {"resolve_directory", {{"directory", "appLog"}, {"path", nullptr}}, ok("/home/u/.local/share/org.example.test/logs")},
      {"resolve_directory", {{"directory", "appConfig"}, {"path", "a/./b/"}}, ok("/home/u/.config/org.example.test/a/b/")},
      {"resolve_directory", {{"directory", "appCache"}, {"path", ""}}, ok("/home/u/.cache/org.example.test")},
      {"resolve_directory", {{"directory", "home"}, {"path", "/etc"}}, fails("path must be relative: /etc")},
      {"resolve_directory", {{"directory", "runtime"}}, fails("unknown path")},
      {"resolve_directory", {{"directory", "document"}, {"path", "x"}}, fails("unknown path")},
      {"resolve_directory", {{"directory", "nowhere"}}, fails("unknown path")},
  });
}

}  // namespace
}  // namespace kestrel
