// The shell's assembly order, start-up sequence and exit logic, run on the
// headless backend.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "kestrel/app.hpp"
#include "kestrel/null_platform.hpp"
#include "kestrel_js/scripts.hpp"

namespace kestrel {
namespace {

namespace fs = std::filesystem;

// Records its set-up into a shared log.
class RecordingPlugin final : public Plugin {
 public:
  // The scripts are kept as views and the log as a plain pointer, so both must outlive the plugin.
  // The tests pass string literals and a log declared before the shell.
  RecordingPlugin(std::string name, std::vector<std::string>* log, std::optional<std::string_view> script = {},
                  std::optional<std::string_view> api_script = {})
      : name_(std::move(name)), log_(log), script_(script), api_script_(api_script) {}
  std::string_view name() const override { return name_; }
  // Logs the name before looking at `fail_`, so a set-up that fails is recorded too.
  Result<void> setup(ShellHandle&) override {
    log_->push_back(name_);
    if (fail_) return Error{"boom"};
    return {};
  }
  bool handle(CommandRequest&) override { return false; }
  std::optional<std::string_view> page_script() const override { return script_; }
  std::optional<std::string_view> global_api_script() const override { return api_script_; }
  bool fail_ = false;

 private:
  std::string name_;
  std::vector<std::string>* log_;
  std::optional<std::string_view> script_;
  std::optional<std::string_view> api_script_;
};

// Sets or, given nullopt, unsets a variable, and puts the former state back at the end of the
// scope, including the state of not being set.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied at once, since the setenv below may invalidate what getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1); else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
  }

 private:
  // Kept as a pointer and used again in the destructor, so the name must live as long as the
  // object; the callers pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

// `platform` does not own anything: it points at the backend the shell holds and is good only
// while `shell` lives. `shell` is null if the build failed.
struct Harness {
  NullPlatform* platform = nullptr;
  std::unique_ptr<Shell> shell;
};

// Empties and recreates the folder, so leftovers from an earlier run with the same process id
// cannot affect a test.
fs::path temp_dir(const std::string& name) {
  auto dir = fs::temp_directory_path() / ("kestrel-shell-test-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Turns the global page API on; a test that wants it off must change the context afterwards.
AppContext context_with(std::vector<WindowDefinition> windows) {
  AppContext context;
  context.configuration.identifier = "org.example.test";
  context.configuration.app.windows = std::move(windows);
  context.configuration.app.global_api = true;
  return context;
}

Harness build(AppContext context, std::vector<std::unique_ptr<Plugin>> plugins = {}) {
  auto platform = make_null_platform();
  Harness h;
  // Taken before the platform is moved into the assembly, because afterwards the tests have no
  // other way to reach it.
  h.platform = platform.get();
  Assembly assembly(std::move(platform));
  for (auto& p : plugins) assembly.add_plugin(std::move(p));
  auto shell = std::move(assembly).build(std::move(context));
  // EXPECT and not ASSERT, as ASSERT cannot be used in a function that returns a value. After a
  // failure the caller gets a null `shell`.
  EXPECT_TRUE(shell.ok()) << (shell.ok() ? "" : shell.error().message);
  if (shell) h.shell = std::move(*shell);
  return h;
}

class ShellTest : public ::testing::Test {
 protected:
  // Must stay the first member: the two below build their values from it. For a parameterised test
  // the name contains a slash, as in `EndsWithStatus101AndOneLine/DataUrl`, so the folder is
  // nested and needs create_directories.
  fs::path dir = temp_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
  ScopedEnv cache{"XDG_CACHE_HOME", (dir / "cache").string()};
};

// Set-up order and list order are two different things: `opener` is set up last yet stands first
// in the list of names.
TEST_F(ShellTest, BuiltInGroupsThenChannelThenTheProgramsPlugins) {
  std::vector<std::string> log;
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<RecordingPlugin>("opener", &log));
  auto h = build(context_with({}), std::move(plugins));
  ASSERT_TRUE(h.shell);

  const std::vector<std::string> expected_order{"path",      "event", "window", "webview",
                                                "app",       "resources", "image", "menu",
                                                "__kestrel_channel__", "opener"};
  EXPECT_EQ(h.shell->setup_order(), expected_order);
  // The list itself keeps the program's plugin first, so its page script
  // runs before the built-ins' scripts.
  EXPECT_EQ(h.shell->plugin_names().front(), "opener");
  // A single entry shows that set-up ran exactly once, during the build and without a run.
  EXPECT_EQ(log, std::vector<std::string>{"opener"});
}

// Drives the assembly directly, because build() above treats a failed build as a test failure.
TEST_F(ShellTest, APluginSetupFailureFailsTheBuildNamingThePlugin) {
  std::vector<std::string> log;
  auto failing = std::make_unique<RecordingPlugin>("opener", &log);
  // Set while the pointer still has the concrete type; after the move into the list only the
  // Plugin interface is visible.
  failing->fail_ = true;
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::move(failing));
  Assembly assembly(make_null_platform());
  assembly.add_plugin(std::move(plugins.front()));
  auto shell = std::move(assembly).build(context_with({}));
  ASSERT_FALSE(shell.ok());
  EXPECT_EQ(shell.error().message, "failed to setup plugin `opener`: boom");
}

TEST_F(ShellTest, FixedRuntimeFolderIsSetOnlyInFixedRuntimeModeAndBeforeAnyWindow) {
  // Gives the variable a known value to compare with, and on leaving the test undoes what the
  // build wrote over it.
  ScopedEnv var("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "inherited");
  {
    // The first shell has the default install mode and must leave the variable alone. The block
    // ends its life before the second one is built.
    auto h = build(context_with({WindowDefinition{}}));
    EXPECT_STREQ(std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), "inherited");
  }
  auto context = context_with({WindowDefinition{}});
  context.configuration.packaging.windows.webview_install_mode = WebviewFixedRuntime{"runtime/fixed"};
  auto h = build(std::move(context));
  // The relative folder is resolved against the directory of the running executable and not the
  // working directory.
  const auto exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
  // Already holds after the build, before run() has been called.
  EXPECT_EQ(std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), (exe_dir / "runtime/fixed").string());
  // The runtime reads it when the first web view is made: it must hold then.
  std::optional<std::string> when_webview_made;
  // The idle callback may come more than once, so only the first time `main` has a web view is
  // recorded. Closing the windows then lets run() return 0.
  h.platform->on_idle = [&](NullPlatform& p) {
    if (p.webviews().count("main") != 0 && !when_webview_made) {
      const char* value = std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
      // A string must not be made from a null pointer, so an unset variable is recorded as a
      // readable word.
      when_webview_made = value != nullptr ? value : "(unset)";
    }
    p.close_all_windows();
  };
  ASSERT_EQ(h.shell->run({}), 0);
  EXPECT_EQ(when_webview_made, (exe_dir / "runtime/fixed").string());
}

// The hidden window sits between the two others on purpose: ids are given to created windows only,
// so `main` is 1 and `second` is 2.
TEST_F(ShellTest, StartUpCreatesConfiguredWindowsAndExitsWithZeroWhenTheLastCloses) {
  WindowDefinition main;
  WindowDefinition hidden;
  hidden.label = "later";
  hidden.create = false;
  WindowDefinition second;
  second.label = "second";
  auto h = build(context_with({main, hidden, second}));

  std::vector<RunEventKind> events;
  int idle_calls = 0;
  h.platform->on_idle = [&](NullPlatform& p) {
    // Only the first idle call acts. The checks expect both windows to be open, which no longer
    // holds on a later call.
    if (idle_calls++ > 0) return;
    ASSERT_EQ(p.windows().size(), 2u);
    EXPECT_EQ(p.windows().at(1).definition.label, "main");
    EXPECT_EQ(p.windows().at(2).definition.label, "second");
    p.close_window(1);
    // Closing one of two windows must not ask for an exit; the request may come only after window
    // 2 has closed as well.
    EXPECT_EQ(std::count(events.begin(), events.end(), RunEventKind::exit_requested), 0)
        << "a window is still open";
    p.close_window(2);
  };
  const int status = h.shell->run([&](RunEvent& e) { events.push_back(e.kind); });
  EXPECT_EQ(status, 0);
  // One request, then the exit itself, and `ready` before both; an additional event of any kind
  // would fail this comparison.
  EXPECT_EQ(events, (std::vector<RunEventKind>{RunEventKind::ready, RunEventKind::exit_requested, RunEventKind::exit}));
  EXPECT_TRUE(fs::is_directory(dir / "data" / "org.example.test"));
  EXPECT_TRUE(fs::is_directory(dir / "cache" / "org.example.test"));
}

// The veto is written into the event, which the callback receives by reference.
TEST_F(ShellTest, AVetoedExitRequestKeepsTheLoopRunning) {
  auto h = build(context_with({WindowDefinition{}}));
  int requests = 0;
  h.platform->on_idle = [&](NullPlatform& p) {
    // A closed window keeps its entry, so `open` has to be checked, or a later idle call would
    // close it again.
    if (!p.windows().empty() && p.windows().at(1).open) p.close_window(1);
  };
  const int status = h.shell->run([&](RunEvent& e) {
    if (e.kind != RunEventKind::exit_requested) return;
    ++requests;
    e.prevent_exit = true;
    // With no window left, nothing else would end the loop. The exit is posted so that it runs
    // from the loop after the veto has been taken into account. It raises no second request, hence
    // the count of 1, and 7 cannot be confused with the normal status 0.
    h.platform->post([p = h.platform] { p->exit(7); });
  });
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(status, 7) << "the loop went on after the veto until something else ended it";
}

TEST_F(ShellTest, WebViewGetsScriptsInOrderAndItsProfileFolders) {
  std::vector<std::string> log;
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<RecordingPlugin>("opener", &log, "/*opener-script*/"));
  auto h = build(context_with({WindowDefinition{}}), std::move(plugins));
  WebViewSpec spec;
  h.platform->on_idle = [&](NullPlatform& p) {
    // Copied, because the spec is examined after run() has returned and the windows are closed.
    if (p.webviews().count("main")) spec = p.webviews().at("main").spec;
    p.close_all_windows();
  };
  ASSERT_EQ(h.shell->run({}), 0);

  EXPECT_EQ(spec.url, "kestrel://localhost/");
  // Guards the indexing below. Positions 0 to 3 come before the plugins' scripts, so the first of
  // those is at 4.
  ASSERT_GE(spec.scripts.size(), 7u);
  EXPECT_NE(spec.scripts[0].find("isKestrel"), std::string::npos) << "marker first";
  EXPECT_EQ(spec.scripts[1].find("__KESTREL_INVOKE_KEY__"), std::string::npos) << "key substituted";
  EXPECT_NE(spec.scripts[2].find("\"main\""), std::string::npos) << "metadata carries the labels";
  EXPECT_EQ(spec.scripts[4], "/*opener-script*/") << "the program's plugin first among plugin scripts";
  EXPECT_EQ(spec.data_dir, dir / "data" / "org.example.test");
  EXPECT_EQ(spec.cache_dir, dir / "cache" / "org.example.test");
  ASSERT_EQ(spec.schemes.size(), 2u);
  EXPECT_EQ(spec.schemes[0].name, "kestrel");
  EXPECT_EQ(spec.schemes[1].name, "ipc");
}

// After the bridge: the plugins' page scripts, then (with the global page API
// on) Kestrel's API object and namespaces, each after what it builds on, then
// the plugins' namespace scripts, then the program's own scripts.
TEST_F(ShellTest, PageScriptsAfterTheBridgeComeInTheirOwnersOrder) {
  // `opener` leads because the program's plugin is first in the plugin list, ahead of the built-in
  // groups.
  const std::vector<std::string> plugins_page{"/*opener-page*/", std::string(js::path_data),
                                              std::string(js::drag_region)};
  std::vector<std::string> kestrel_api;
  // The order is part of the expectation: moving a script ahead of one it builds on would break
  // the page, and this list would then no longer match.
  for (auto script : {js::global_api, js::dpi_api, js::app_api, js::event_api, js::window_api, js::path_api,
                      js::image_api, js::menu_api, js::tray_api}) {
    kestrel_api.emplace_back(script);
  }
  const std::vector<std::string> plugins_api{"/*opener-api*/", "/*second-api*/"};
  const std::vector<std::string> program{"/*program-1*/", "/*program-2*/"};
  // Takes pointers, since an initializer list cannot hold references; the lists named here are
  // locals that outlive the call.
  auto concat = [](std::initializer_list<const std::vector<std::string>*> parts) {
    std::vector<std::string> all;
    for (const auto* part : parts) all.insert(all.end(), part->begin(), part->end());
    return all;
  };
  struct Case {
    bool global_api;
    std::vector<std::string> expected;
  };
  // Switching the API off removes Kestrel's nine scripts and the plugins' two namespace scripts,
  // but not the page scripts. After the bridge that leaves 3 + 9 + 2 + 2 = 16 with the API on and
  // 3 + 2 = 5 with it off.
  const Case cases[] = {
      {true, concat({&plugins_page, &kestrel_api, &plugins_api, &program})},
      {false, concat({&plugins_page, &program})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.global_api ? "global API on" : "global API off");
    std::vector<std::string> log;
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(std::make_unique<RecordingPlugin>("opener", &log, "/*opener-page*/", "/*opener-api*/"));
    // Has no page script, so it must add nothing to the page part, not even an empty entry.
    plugins.push_back(std::make_unique<RecordingPlugin>("second", &log, std::nullopt, "/*second-api*/"));
    auto context = context_with({WindowDefinition{}});
    context.configuration.app.global_api = c.global_api;
    context.page_scripts = {"/*program-1*/", "/*program-2*/"};
    auto h = build(std::move(context), std::move(plugins));
    ASSERT_TRUE(h.shell);
    std::vector<std::string> scripts;
    h.platform->on_idle = [&](NullPlatform& p) {
      if (p.webviews().count("main")) scripts = p.webviews().at("main").spec.scripts;
      p.close_all_windows();
    };
    ASSERT_EQ(h.shell->run({}), 0);
    // Without four scripts the iterator `begin() + 4` below would lie past the end.
    ASSERT_GE(scripts.size(), 4u);
    // Looks for the bridge inside the script and not for equality, so text around it is allowed.
    EXPECT_NE(scripts[3].find(js::bridge), std::string::npos) << "the bridge fourth";
    // Compares the whole remainder, so a script that is missing, repeated or extra fails as surely
    // as one out of order.
    EXPECT_EQ(std::vector<std::string>(scripts.begin() + 4, scripts.end()), c.expected);
  }
}

// Cookies and site storage belong to the user alone, whatever the umask, and
// a profile folder an older build left open to others is closed again.
TEST_F(ShellTest, ProfileFoldersAreTheUsersAlone) {
  const fs::path old_data = dir / "data" / "org.example.test";
  fs::create_directories(old_data);
  // This is mode 0755, so the folder exists and is open to others before the shell starts.
  fs::permissions(old_data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  // Under this mask a folder made with the usual 0777 would end up 0755, so a result of 0700 has
  // to come from the shell itself. The old mask is put back before the first ASSERT, which could
  // leave the test early.
  const mode_t old_mask = ::umask(022);
  auto h = build(context_with({WindowDefinition{}}));
  h.platform->on_idle = [](NullPlatform& p) { p.close_all_windows(); };
  const int status = h.shell->run({});
  ::umask(old_mask);
  ASSERT_EQ(status, 0);
  // One folder that existed and one that the run creates, so both tightening and creating are
  // covered.
  for (const fs::path& folder : {old_data, dir / "cache" / "org.example.test"}) {
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  }
}

// `prepare` may alter the window definition or the test's folder and runs before the shell is
// built. The fragment is only part of the message, since the rest may contain paths that change
// between runs.
struct FailureCase {
  const char* name;
  std::function<void(WindowDefinition&, const fs::path&)> prepare;
  const char* expected_fragment;
};

// Takes the folder and the environment from ShellTest, so `prepare` can spoil the very paths the
// shell will use.
class StartUpFailure : public ShellTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartUpFailure, EndsWithStatus101AndOneLine) {
  WindowDefinition def;
  GetParam().prepare(def, dir);
  auto h = build(context_with({def}));
  ::testing::internal::CaptureStderr();
  // Only the output of run() is captured: the build has to succeed, and the failure belongs to the
  // start-up.
  const int status = h.shell->run({});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 101);
  EXPECT_EQ(err.rfind("Failed to setup app: ", 0), 0u) << err;
  EXPECT_NE(err.find(GetParam().expected_fragment), std::string::npos) << err;
  // Exactly one newline: the reason must be printed once and without further lines.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// In the first case a plain file stands where `$XDG_DATA_HOME` should be a folder, so making the
// profile folder inside it fails. The second passes a data URL as the start page. The last lambda
// uses the case name as the test's suffix, which also becomes part of its folder name.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpFailure,
    ::testing::Values(
        FailureCase{"ProfileFolderIsAFile",
                    [](WindowDefinition&, const fs::path& d) { std::ofstream(d / "data"); },
                    "Not a directory"},
        FailureCase{"DataUrl",
                    [](WindowDefinition& w, const fs::path&) { w.url = start_url_from_text("data:text/html,hi"); },
                    "data URLs are not supported"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// Engines that make a web view in steps find some failures only after
// create_webview() has returned; the start-up fails all the same.
TEST_F(ShellTest, AWebViewThatCannotBeMadeAfterAllEndsWithStatus101) {
  auto h = build(context_with({WindowDefinition{}}));
  // No window is closed here, so it is the reported failure itself that has to end the loop.
  h.platform->on_idle = [](NullPlatform& p) {
    p.fire("main", WebViewCreationFailed{"the web view of window 1 could not be made: its controller failed"});
  };
  ::testing::internal::CaptureStderr();
  // The event's text must appear unchanged after the prefix, hence the comparison with the full
  // line.
  EXPECT_EQ(h.shell->run({}), 101);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Failed to setup app: the web view of window 1 could not be made: its controller failed\n");
}

// Both definitions keep the default label `main`. The build accepts them; the clash shows up only
// when run() creates the second window.
TEST_F(ShellTest, ALabelAlreadyInUseIsRefused) {
  auto h = build(context_with({WindowDefinition{}, WindowDefinition{}}));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(h.shell->run({}), 101);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Failed to setup app: a webview with label `main` already exists\n");
}

}  // namespace
}  // namespace kestrel
