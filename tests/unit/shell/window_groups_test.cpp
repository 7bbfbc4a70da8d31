// The window and webview command groups over a running shell on the
// headless backend: argument errors, unknown labels, and the shape of each
// reply, from the state the backend reports.
#include <gtest/gtest.h>

#include <functional>

#include "kestrel/app.hpp"
#include "kestrel/null_platform.hpp"
#include "plugins/groups.hpp"
#include "unit/shell/group_call.hpp"

namespace kestrel {
namespace {

using nlohmann::json;
using namespace kestrel::group_test;

// Two windows: "main" as a program would open it, and "tool", which turns
// every flag the other way.
std::vector<WindowDefinition> windows() {
  // Only the fields a test reads back are set here. The other flags keep WindowDefinition's
  // defaults, and the flag table in the first test expects those of `main`: resizable, closable,
  // visible and so on are true, fullscreen and maximized false.
  WindowDefinition main;
  main.label = "main";
  main.title = "Main";
  main.x = 10;
  main.y = 20;
  main.width = 1280;
  main.height = 720;
  main.incognito = true;
  WindowDefinition tool;
  tool.label = "tool";
  tool.title = "Tool";
  // An x of 2000 lies past 1920, where kLeft ends, so this window stands on kRight; the
  // current_monitor case for `tool` depends on that.
  tool.x = 2000;
  tool.y = 100;
  tool.width = 300;
  tool.height = 200;
  tool.resizable = false;
  tool.maximizable = false;
  tool.minimizable = false;
  tool.closable = false;
  tool.decorations = false;
  tool.always_on_top = true;
  tool.fullscreen = true;
  tool.maximized = true;
  tool.focus = false;
  tool.visible = false;
  tool.theme = Theme::dark;
  tool.devtools = true;
  tool.incognito = true;
  return {main, tool};
}

// After the name come the full rectangle and the work area, each as position and size. The work
// area is 40 shorter (1080 - 1040) with the same origin, so a reply that mixes up the two
// rectangles fails.
const Monitor kLeft{"DP-1", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}, 1};
// Starts at x = 1920, exactly where kLeft ends, so the shared edge can be tested. Here the work
// area begins 32 down (32 + 1408 = 1440), which also tells its position apart from the monitor's.
const Monitor kRight{std::nullopt, {{1920, 0}, {2560, 1440}}, {{1920, 32}, {2560, 1408}}, 2};

// Written out by hand, so the key names and nesting of the reply are checked too and not just its
// numbers.
const json kLeftJson = {{"name", "DP-1"},
                        {"position", {{"x", 0}, {"y", 0}}},
                        {"size", {{"width", 1920}, {"height", 1080}}},
                        {"workArea", {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1040}}}}},
                        {"scaleFactor", 1.0}};
// A monitor without a name is expected to carry `name` as null; the key is not left out.
const json kRightJson = {
    {"name", nullptr},
    {"position", {{"x", 1920}, {"y", 0}}},
    {"size", {{"width", 2560}, {"height", 1440}}},
    {"workArea", {{"position", {{"x", 1920}, {"y", 32}}}, {"size", {{"width", 2560}, {"height", 1408}}}}},
    {"scaleFactor", 2.0}};

// A shell with both windows on the null backend, and the two groups set up
// against it; `body` runs once the windows exist.
class WindowGroupsTest : public ::testing::Test {
 protected:
  // Builds a fresh shell for each call and runs `body` from the setup hook. The shell and platform
  // live in this function, so `null_`, and references taken from it, are for use inside `body`
  // only.
  void run(const std::function<void()>& body) {
    auto platform = make_null_platform();
    // Taken before the move below, which leaves `platform` empty; afterwards this plain pointer is
    // the tests' way to the backend.
    null_ = platform.get();
    null_->monitor_list = {kLeft, kRight};
    Assembly assembly(std::move(platform));
    assembly.set_setup_hook([&](ShellHandle& shell) {
      // Both groups must be set up before `body` sends them commands. A failed setup is returned
      // from the hook and `body` is skipped, so the fault shows as a shell error and not as wrong
      // replies.
      if (auto r = window_->setup(shell); !r) return r;
      if (auto r = webview_->setup(shell); !r) return r;
      body();
      // Comes after `body`, so the run below can end with exit code 0. A failed ASSERT inside
      // `body` returns from `body` alone, so this line is still reached.
      null_->close_all_windows();
      return Result<void>{};
    });
    AppContext context;
    context.configuration.identifier = "org.example.test";
    context.configuration.app.windows = windows();
    auto shell = std::move(assembly).build(std::move(context));
    // The assertion must come before `*shell` is used. It leaves `run` but not the test that
    // called it, which is why the tests keep their checks inside `body`.
    ASSERT_TRUE(shell.ok()) << shell.error().message;
    EXPECT_EQ((*shell)->run({}), 0);
  }

  // `caller` is the label of the window the command comes from, and the one the group falls back
  // on when `args` has no label.
  json window(const std::string& command, const json& args, const std::string& caller = "main") {
    return call_group(*window_, command, args, caller);
  }
  json webview(const std::string& command, const json& args, const std::string& caller = "main") {
    return call_group(*webview_, command, args, caller);
  }


  // Hands out the backend's own record, so a test can change `state` and see the next reply
  // follow. The search goes by label because the backend keys its windows by id.
  NullPlatform::Window& null_window(const std::string& label) {
    for (auto& [id, w] : null_->windows()) {
      if (w.definition.label == label) return w;
    }
    // There is no record to refer to, so a mistyped label stops the test here instead of giving it
    // a wrong window.
    throw std::logic_error("no window " + label);
  }

  NullPlatform* null_ = nullptr;
  // The fixture owns the groups, so they outlive the shell that `run` builds and destroys.
  std::unique_ptr<Plugin> window_ = make_window_group();
  std::unique_ptr<Plugin> webview_ = make_webview_group();
};

// One call and the whole reply it should give; `want` is made with ok(...) or fails(...), so
// success and refusal are compared in the same way.
struct Case {
  const char* command;
  json args;
  json want;
};

TEST_F(WindowGroupsTest, WindowQueriesAnswerForTheNamedWindowOrTheCallersOwn) {
  // A null label counts as no label. A monitor holds its left and top edges but not its right and
  // bottom ones: x = 1919.5 is on kLeft, x = 1920 on kRight, and y = 1080 at x = 100 is on
  // neither. The primary monitor is null because no test code has chosen one yet.
  const std::vector<Case> cases = {
      {"title", json::object(), ok("Main")},
      {"title", {{"label", nullptr}}, ok("Main")},
      {"title", {{"label", "tool"}}, ok("Tool")},
      {"inner_position", json::object(), ok({{"x", 10}, {"y", 20}})},
      {"outer_position", {{"label", "tool"}}, ok({{"x", 2000}, {"y", 100}})},
      {"inner_size", json::object(), ok({{"width", 1280}, {"height", 720}})},
      {"outer_size", {{"label", "tool"}}, ok({{"width", 300}, {"height", 200}})},
      {"scale_factor", json::object(), ok(1.0)},
      {"theme", json::object(), ok("light")},
      {"theme", {{"label", "tool"}}, ok("dark")},
      {"current_monitor", json::object(), ok(kLeftJson)},
      {"current_monitor", {{"label", "tool"}}, ok(kRightJson)},
      {"available_monitors", json::object(), ok({kLeftJson, kRightJson})},
      {"primary_monitor", json::object(), ok(nullptr)},
      {"monitor_from_point", {{"x", 1919.5}, {"y", 1079}}, ok(kLeftJson)},
      {"monitor_from_point", {{"x", 1920}, {"y", 0}}, ok(kRightJson)},
      {"monitor_from_point", {{"x", 100}, {"y", 1080}}, ok(nullptr)},
      {"monitor_from_point", {{"x", -1}, {"y", 0}}, ok(nullptr)},
      {"get_all_windows", json::object(), ok({"main", "tool"})},
  };
  run([&] {
    for (const auto& c : cases) EXPECT_EQ(window(c.command, c.args), c.want) << c.command << " " << c.args.dump();
    // The tool window's definition turns every flag the other way.
    const std::vector<std::pair<const char*, bool>> main_flags = {
        {"is_fullscreen", false}, {"is_minimized", false}, {"is_maximized", false},   {"is_focused", true},
        {"is_decorated", true},   {"is_resizable", true},  {"is_maximizable", true},  {"is_minimizable", true},
        {"is_closable", true},    {"is_visible", true},    {"is_enabled", true},      {"is_always_on_top", false}};
    for (const auto& [command, value] : main_flags) {
      EXPECT_EQ(window(command, json::object()), ok(value)) << command;
      // windows() sets nothing for minimized or enabled, so `tool` answers as `main` does, false
      // and true. The rest are inverted: is_focused is true for `main` and false for `tool`, whose
      // definition has focus = false.
      const bool tool_value = std::string(command) == "is_minimized" || std::string(command) == "is_enabled"
                                  ? value
                                  : !value;
      EXPECT_EQ(window(command, {{"label", "tool"}}), ok(tool_value)) << command << " of tool";
    }
  });
}

TEST_F(WindowGroupsTest, AnswersFollowTheBackendAsItChanges) {
  run([&] {
    // An index into monitor_list, so 1 picks kRight. Before it is set the same query answers null,
    // as the test above shows.
    null_->primary_index = 1;
    null_->pointer = DesktopPoint{12.5, -3};
    auto& main = null_window("main");
    // Differs from the definition's 10, 20 and 1280 x 720, so the replies below must come from the
    // live state. The negative x also shows that positions keep their sign.
    main.state.inner = {{-5, 7}, {640, 480}};
    main.state.scale_factor = 1.5;
    main.state.minimized = true;
    EXPECT_EQ(window("primary_monitor", json::object()), ok(kRightJson));
    EXPECT_EQ(window("cursor_position", json::object()), ok({{"x", 12.5}, {"y", -3.0}}));
    EXPECT_EQ(window("inner_position", json::object()), ok({{"x", -5}, {"y", 7}}));
    EXPECT_EQ(window("inner_size", json::object()), ok({{"width", 640}, {"height", 480}}));
    EXPECT_EQ(window("scale_factor", json::object()), ok(1.5));
    EXPECT_EQ(window("is_minimized", json::object()), ok(true));
    // Without a pointer position the command is refused with a text; it does not answer null or 0,
    // 0.
    null_->pointer.reset();
    EXPECT_EQ(window("cursor_position", json::object()), fails("the pointer position is not available"));

    // A closed window is gone from every answer.
    null_->close_window(null_window("tool").id);
    EXPECT_EQ(window("get_all_windows", json::object()), ok({"main"}));
    EXPECT_EQ(window("title", {{"label", "tool"}}), fails("window not found"));
    // Closing `tool` took its web view along, so this list shrinks together with the list of
    // windows.
    EXPECT_EQ(webview("get_all_webviews", json::object()), ok({{{"label", "main"}, {"windowLabel", "main"}}}));
  });
}

TEST_F(WindowGroupsTest, BadArgumentsAndUnknownLabelsAreRefusedByEveryCommand) {
  // Includes commands whose answer does not depend on a window, such as the monitor queries and
  // cursor_position: they too look up the label first and refuse a wrong one.
  const char* window_commands[] = {
      "title", "inner_position", "outer_position", "inner_size", "outer_size", "scale_factor", "theme",
      "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
      "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top",
      "current_monitor", "primary_monitor", "available_monitors", "cursor_position", "internal_toggle_maximize",
      "start_dragging"};
  const char* webview_commands[] = {"webview_position", "webview_size", "internal_toggle_devtools"};
  run([&] {
    // Gives cursor_position an answer to return, so that a refusal in the loop can only be about
    // the label.
    null_->pointer = DesktopPoint{0, 0};
    for (const char* command : window_commands) {
      EXPECT_EQ(window(command, {{"label", "nope"}}), fails("window not found")) << command;
      EXPECT_EQ(window(command, {{"label", 5}}),
                fails(std::string("invalid args `label` for command `") + command +
                      "`: invalid type: integer `5`, expected a borrowed string"))
          << command;
      // A caller whose window is gone has no window to default to.
      EXPECT_EQ(window(command, json::object(), "gone"), fails("window not found")) << command;
    }
    for (const char* command : webview_commands) {
      EXPECT_EQ(webview(command, {{"label", "nope"}}), fails("webview not found")) << command;
      EXPECT_EQ(webview(command, {{"label", true}}),
                fails(std::string("invalid args `label` for command `") + command +
                      "`: invalid type: boolean `true`, expected a borrowed string"))
          << command;
    }
    // A numeric text is not converted: "1" is refused where a number is expected.
    EXPECT_EQ(window("monitor_from_point", {{"x", "1"}, {"y", 0}}),
              fails("invalid args `x` for command `monitor_from_point`: invalid type: string \"1\", expected f64"));
    // The integer 1 passes for `x` although the parameter is an f64, so the fault reported is the
    // absent `y`.
    EXPECT_EQ(window("monitor_from_point", {{"x", 1}}),
              fails("invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required "
                    "key y"));
    EXPECT_EQ(window("unknown_command", json::object()), "not handled");
    // `title` belongs to the window group, so the webview group must leave it unhandled and not
    // answer with an error of its own.
    EXPECT_EQ(webview("title", json::object()), "not handled");
  });
}

TEST_F(WindowGroupsTest, ToggleMaximizeActsOnlyOnResizableMaximizableWindows) {
  run([&] {
    auto& main = null_window("main");
    auto& tool = null_window("tool");
    EXPECT_EQ(window("internal_toggle_maximize", json::object()), ok(nullptr));
    EXPECT_TRUE(main.state.maximized);
    EXPECT_EQ(window("internal_toggle_maximize", {{"label", "main"}}), ok(nullptr));
    EXPECT_FALSE(main.state.maximized);

    // tool is neither resizable nor maximisable: a no-op, and no error.
    EXPECT_EQ(window("internal_toggle_maximize", {{"label", "tool"}}), ok(nullptr));
    EXPECT_TRUE(tool.state.maximized) << "left as it was";
    // The two flags are turned on one at a time. With maximizable alone the window stays
    // maximized, which shows that one flag is not enough.
    tool.state.maximizable = true;
    EXPECT_EQ(window("internal_toggle_maximize", {{"label", "tool"}}), ok(nullptr));
    EXPECT_TRUE(tool.state.maximized) << "still not resizable";
    tool.state.resizable = true;
    // Both flags now hold, so the same call takes effect and turns maximized from true to false.
    EXPECT_EQ(window("internal_toggle_maximize", {{"label", "tool"}}), ok(nullptr));
    EXPECT_FALSE(tool.state.maximized);
  });
}

TEST_F(WindowGroupsTest, StartDraggingHandsThePressOverOrSaysWhyNot) {
  run([&] {
    auto& main = null_window("main");
    EXPECT_EQ(window("start_dragging", json::object()), ok(nullptr));
    EXPECT_EQ(main.drags_started, 1);
    // With no button held there is no press to hand over. The call is refused and the count stays
    // at 1, so the backend started no second drag.
    null_->button_held = false;
    EXPECT_EQ(window("start_dragging", {{"label", "main"}}), fails(std::string(kNoHeldButtonText)));
    EXPECT_EQ(main.drags_started, 1);
  });
}

// A backend that lacks what a command needs: the command answers with the
// one refusal text, and the backend is never asked.
TEST_F(WindowGroupsTest, CommandsNeedingWhatTheBackendLacksAreRefusedWithOneText) {
  run([&] {
    // Drops all capabilities to their defaults, then gives back web views alone.
    null_->platform_capabilities = Capabilities{};
    null_->platform_capabilities.web_views = true;
    // The pointer has a position, so the refusal of cursor_position must come from the missing
    // capability and not from an empty pointer.
    null_->pointer = DesktopPoint{1, 2};
    const std::vector<Case> cases = {
        {"inner_position", json::object(), fails(unsupported_text("the window position"))},
        {"outer_position", {{"label", "tool"}}, fails(unsupported_text("the window position"))},
        {"cursor_position", json::object(), fails(unsupported_text("the pointer position"))},
        {"start_dragging", json::object(), fails(unsupported_text("window dragging"))},
        // What needs nothing more still answers.
        {"inner_size", json::object(), ok({{"width", 1280}, {"height", 720}})},
    };
    for (const auto& c : cases) EXPECT_EQ(window(c.command, c.args), c.want) << c.command;
    // Shows that start_dragging was turned down before it reached the backend.
    EXPECT_EQ(null_window("main").drags_started, 0);
    EXPECT_EQ(webview("internal_toggle_devtools", json::object()), fails(unsupported_text("the inspector")));
  });
}

TEST_F(WindowGroupsTest, WebviewGroupAnswersFromTheShellsWebViews) {
  run([&] {
    EXPECT_EQ(webview("get_all_webviews", json::object()),
              ok({{{"label", "main"}, {"windowLabel", "main"}}, {{"label", "tool"}, {"windowLabel", "tool"}}}));
    // The position is relative to the window: `main` stands at 10, 20 on the desktop, yet its web
    // view is at 0, 0.
    EXPECT_EQ(webview("webview_position", json::object()), ok({{"x", 0}, {"y", 0}}));
    EXPECT_EQ(webview("webview_size", json::object()), ok({{"width", 1280}, {"height", 720}}));
    EXPECT_EQ(webview("webview_size", {{"label", "tool"}}), ok({{"width", 300}, {"height", 200}}));
    // A web view below a menu bar sits lower in its window.
    null_->webviews().at("main").bounds = {{0, 28}, {1280, 692}};
    // The bounds now start 28 down and are 28 shorter (28 + 692 = 720), so the reply must come
    // from the web view and not from the window's inner size.
    EXPECT_EQ(webview("webview_position", {{"label", "main"}}), ok({{"x", 0}, {"y", 28}}));
    EXPECT_EQ(webview("webview_size", {{"label", "main"}}), ok({{"width", 1280}, {"height", 692}}));
    // The caller's label picks the default here too: `tool` gets its own 300 x 200, untouched by
    // the change to `main`.
    EXPECT_EQ(webview("webview_size", json::object(), "tool"), ok({{"width", 300}, {"height", 200}}));
  });
}

TEST_F(WindowGroupsTest, RawBytesWhereALabelIsReadAreRefused) {
  run([&] {
    // The request is built by hand because the call helper takes JSON arguments, and this case
    // needs a body of raw bytes.
    auto recorder = std::make_shared<Recorder>();
    CommandRequest request;
    request.command = "inner_size";
    request.body = Bytes{1, 2};
    request.window_label = "main";
    request.route = recorder;
    // The group must claim the command even though it refuses it; a false here would mean "not
    // handled" and leave no reply to look at.
    ASSERT_TRUE(window_->handle(request));
    // Checked with ASSERT because the lines below index replies[0]; it also rules out a second
    // reply to one request.
    ASSERT_EQ(recorder->replies.size(), 1u);
    EXPECT_FALSE(recorder->replies[0].ok);
    // The error body is itself JSON, a quoted string, so it is parsed before the texts are
    // compared.
    EXPECT_EQ(json::parse(recorder->replies[0].body),
              "invalid args `label` for command `inner_size`: command inner_size expected a value for key label but "
              "the IPC call used a bytes payload");
  });
}

}  // namespace
}  // namespace kestrel
