// The window and webview groups in the real shell under a real window
// manager (openbox on the test's own Xvfb display): every granted query
// from a local page in window main answers with the real window, monitor
// and pointer, and drag regions maximise and move the window when the
// pointer really presses them (xdotool).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "harness.hpp"
#include "main_loop.hpp"
#include "page_eval.hpp"
#include "test_run.hpp"
#include "window_manager.hpp"

namespace kestrel::e2e {
namespace {

using nlohmann::json;

constexpr const char* kLocalPage = "kestrel://localhost/index.html";

// Runs a helper program to its end; its output, or nothing if it failed.
std::optional<std::string> run_tool(const std::vector<std::string>& argv) {
  auto child = ChildProcess::start(argv);
  if (!child) return std::nullopt;
  auto status = child->wait(10s);
  if (status != 0) return std::nullopt;
  return child->output();
}

// Openbox for the whole test program: maximising, frames, focus and moves
// are the window manager's work.
class ManagedDisplay final : public ::testing::Environment {
 public:
  void SetUp() override {
    auto manager = WindowManager::start();
    ASSERT_TRUE(manager.ok()) << manager.error().message;
    wm_.emplace(std::move(*manager));
  }
  void TearDown() override { wm_.reset(); }

 private:
  std::optional<WindowManager> wm_;
};

[[maybe_unused]] const auto* const kWindowManager = ::testing::AddGlobalTestEnvironment(new ManagedDisplay);

json call(WebKitWebView* view, const std::string& command, const json& args = json::object()) {
  auto result = run_js(view, "return await window.__KESTREL_BRIDGE__.invoke(" + json(command).dump() + ", " +
                                 args.dump() + ").then(v => ({ok: true, v}), e => ({ok: false, v: e}));");
  if (!result) return json{{"error", result.error().message}};
  return json::parse(*result);
}

json ok(const json& value) { return {{"ok", true}, {"v", value}}; }

// Polls `command` until it answers `want`; the last answer.
json wait_for(WebKitWebView* view, const std::string& command, const json& want,
              std::chrono::milliseconds timeout = 5s) {
  json last;
  spin_until(
      [&] {
        last = call(view, command);
        return last == ok(want);
      },
      timeout);
  return last;
}

bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_tool(argv).has_value();
}

// The client area's top-left as the X server has it.
std::optional<std::pair<int, int>> x_client_origin(const std::string& name) {
  auto out = run_tool({"xwininfo", "-name", name});
  if (!out) return std::nullopt;
  auto read = [&](const std::string& key) -> std::optional<int> {
    auto at = out->find(key);
    if (at == std::string::npos) return std::nullopt;
    return std::atoi(out->c_str() + at + key.size());
  };
  auto x = read("Absolute upper-left X:");
  auto y = read("Absolute upper-left Y:");
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

// A bar across the top of the page, marked as a drag region.
constexpr const char* kAddDragBar = R"(
  const bar = document.createElement('div');
  bar.setAttribute('data-kestrel-drag-region', '');
  Object.assign(bar.style, {position: 'fixed', left: '0', top: '0', width: '100%', height: '60px'});
  document.body.append(bar);
  return true;)";

class WindowGroupTest : public ::testing::Test {
 protected:
  // The test program's run with window main at 1280 × 720.
  static ShellRun main_run(const std::vector<std::string>& labels = {"main"}) {
    ShellRun run = test_run(labels);
    run.context.configuration.app.windows.front().width = 1280;
    run.context.configuration.app.windows.front().height = 720;
    return run;
  }

  // Where to press inside the drag bar, in desktop coordinates.
  static std::pair<std::string, std::string> bar_point(WebKitWebView* view) {
    const json inner = call(view, "plugin:window|inner_position")["v"];
    return {std::to_string(inner["x"].get<int>() + 300), std::to_string(inner["y"].get<int>() + 30)};
  }

  ScopedProfile profile_{"window-group"};
};

TEST_F(WindowGroupTest, EveryGrantedQueryAnswersWithTheRealWindowMonitorAndPointer) {
  const int status = run_shell(main_run(), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(navigate(main, kLocalPage));
    EXPECT_EQ(wait_for(main, "plugin:window|is_focused", true), ok(true)) << "openbox focuses a new window";

    // The Xvfb screen, 1920 x 1080, is the only monitor; nothing on it
    // takes space from the work area.
    const json monitors = call(main, "plugin:window|available_monitors");
    ASSERT_EQ(monitors["v"].size(), 1u) << monitors.dump();
    json screen = monitors["v"][0];
    EXPECT_TRUE(screen["name"].is_string() || screen["name"].is_null()) << screen.dump();
    EXPECT_EQ(screen["position"], (json{{"x", 0}, {"y", 0}}));
    EXPECT_EQ(screen["size"], (json{{"width", 1920}, {"height", 1080}}));
    EXPECT_EQ(screen["workArea"], (json{{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1080}}}}));
    EXPECT_EQ(screen["scaleFactor"], 1);

    ASSERT_TRUE(xdotool({"mousemove", "321", "234"}));
    const struct {
      const char* command;
      json args;
      json want;
    } table[] = {
        {"plugin:window|title", json::object(), ok("main")},
        {"plugin:window|title", {{"label", "main"}}, ok("main")},
        {"plugin:window|title", {{"label", "nope"}}, {{"ok", false}, {"v", "window not found"}}},
        {"plugin:window|inner_size", json::object(), ok({{"width", 1280}, {"height", 720}})},
        {"plugin:window|scale_factor", json::object(), ok(1)},
        {"plugin:window|theme", json::object(), ok("light")},
        {"plugin:window|is_fullscreen", json::object(), ok(false)},
        {"plugin:window|is_minimized", json::object(), ok(false)},
        {"plugin:window|is_maximized", json::object(), ok(false)},
        {"plugin:window|is_focused", json::object(), ok(true)},
        {"plugin:window|is_decorated", json::object(), ok(true)},
        {"plugin:window|is_resizable", json::object(), ok(true)},
        {"plugin:window|is_maximizable", json::object(), ok(true)},
        {"plugin:window|is_minimizable", json::object(), ok(true)},
        {"plugin:window|is_closable", json::object(), ok(true)},
        {"plugin:window|is_visible", json::object(), ok(true)},
        {"plugin:window|is_enabled", json::object(), ok(true)},
        {"plugin:window|is_always_on_top", json::object(), ok(false)},
        {"plugin:window|current_monitor", json::object(), ok(screen)},
        {"plugin:window|primary_monitor", json::object(), ok(screen)},
        {"plugin:window|monitor_from_point", {{"x", 1919.5}, {"y", 5}}, ok(screen)},
        {"plugin:window|monitor_from_point", {{"x", 1920}, {"y", 5}}, ok(nullptr)},
        {"plugin:window|cursor_position", json::object(), ok({{"x", 321}, {"y", 234}})},
        {"plugin:window|get_all_windows", json::object(), ok({"main"})},
        {"plugin:webview|get_all_webviews", json::object(), ok({{{"label", "main"}, {"windowLabel", "main"}}})},
        {"plugin:webview|webview_position", {{"label", "main"}}, ok({{"x", 0}, {"y", 0}})},
        {"plugin:webview|webview_size", json::object(), ok({{"width", 1280}, {"height", 720}})},
        {"plugin:webview|webview_size", {{"label", "nope"}}, {{"ok", false}, {"v", "webview not found"}}},
        // The core groups' defaults grant no moves from pages.
        {"plugin:window|start_dragging", json::object(),
         {{"ok", false}, {"v", "Command plugin:window|start_dragging not allowed by ACL"}}},
    };
    for (const auto& row : table) {
      EXPECT_EQ(call(main, row.command, row.args), row.want) << row.command << " " << row.args.dump();
    }

    // Positions: the client area where the X server has it, inside a frame
    // that openbox draws around it.
    const json inner = call(main, "plugin:window|inner_position")["v"];
    const json outer = call(main, "plugin:window|outer_position")["v"];
    const json outer_size = call(main, "plugin:window|outer_size")["v"];
    const auto x_origin = x_client_origin("main");
    ASSERT_TRUE(x_origin.has_value());
    EXPECT_EQ(inner, (json{{"x", x_origin->first}, {"y", x_origin->second}}));
    EXPECT_LE(outer["x"].get<int>(), inner["x"].get<int>());
    EXPECT_LT(outer["y"].get<int>(), inner["y"].get<int>()) << "a title bar above the client area";
    EXPECT_GE(outer_size["width"].get<int>(), 1280);
    EXPECT_GT(outer_size["height"].get<int>(), 720);
    EXPECT_GE(outer["x"].get<int>() + outer_size["width"].get<int>(), inner["x"].get<int>() + 1280);

    // The colour scheme follows GTK's setting as it changes.
    GtkSettings* settings = gtk_settings_get_default();
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    EXPECT_EQ(call(main, "plugin:window|theme"), ok("dark"));
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    EXPECT_EQ(call(main, "plugin:window|theme"), ok("light"));
  });
  EXPECT_EQ(status, 0);
}

TEST_F(WindowGroupTest, DoubleClickOnADragRegionMaximisesAndRestoresTheWindow) {
  const int status = run_shell(main_run(), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(navigate(main, kLocalPage));
    ASSERT_TRUE(run_js(main, kAddDragBar).ok());
    ASSERT_EQ(wait_for(main, "plugin:window|is_focused", true), ok(true));

    auto [x, y] = bar_point(main);
    ASSERT_TRUE(xdotool({"mousemove", x, y, "click", "--repeat", "2", "--delay", "80", "1"}));
    ASSERT_EQ(wait_for(main, "plugin:window|is_maximized", true), ok(true));
    json size;
    spin_until(
        [&] {
          size = call(main, "plugin:window|inner_size")["v"];
          return size["width"] == 1920;
        },
        5s);
    EXPECT_EQ(size["width"], 1920) << size.dump();
    EXPECT_GT(size["height"].get<int>(), 720) << size.dump();

    // Past the double-click time, or the engine counts the next two
    // presses as the third and fourth of one series.
    spin_for(1s);
    std::tie(x, y) = bar_point(main);
    ASSERT_TRUE(xdotool({"mousemove", x, y, "click", "--repeat", "2", "--delay", "80", "1"}));
    EXPECT_EQ(wait_for(main, "plugin:window|is_maximized", false), ok(false));
    EXPECT_EQ(wait_for(main, "plugin:window|inner_size", {{"width", 1280}, {"height", 720}}),
              ok({{"width", 1280}, {"height", 720}}));
  });
  EXPECT_EQ(status, 0);
}

TEST_F(WindowGroupTest, PressAndMoveOnADragRegionMovesTheWindow) {
  ShellRun run = main_run();
  // Granted here, as a program that wants drag regions to move its window
  // would grant it.
  auto& allowed = run.context.permissions.allowed;
  allowed["plugin:window|start_dragging"] = allowed.at("plugin:window|title");
  const int status = run_shell(std::move(run), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(navigate(main, kLocalPage));
    ASSERT_TRUE(run_js(main, kAddDragBar).ok());
    ASSERT_EQ(wait_for(main, "plugin:window|is_focused", true), ok(true));

    // With no button held there is no press to hand over.
    EXPECT_EQ(call(main, "plugin:window|start_dragging"),
              (json{{"ok", false}, {"v", "no pointer button is held down over the window"}}));

    const json before = call(main, "plugin:window|outer_position")["v"];
    auto [x, y] = bar_point(main);
    ASSERT_TRUE(xdotool({"mousemove", x, y, "mousedown", "1"}));
    // The page sees the press and asks for the move; the pointer comes from
    // another program, so only time orders these steps.
    spin_for(500ms);
    const std::string to_x = std::to_string(std::stoi(x) + 150);
    const std::string to_y = std::to_string(std::stoi(y) + 80);
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(std::stoi(x) + 20), std::to_string(std::stoi(y) + 10)}));
    spin_for(100ms);
    ASSERT_TRUE(xdotool({"mousemove", to_x, to_y}));
    spin_for(200ms);
    ASSERT_TRUE(xdotool({"mouseup", "1"}));

    const json moved = {{"x", before["x"].get<int>() + 150}, {"y", before["y"].get<int>() + 80}};
    EXPECT_EQ(wait_for(main, "plugin:window|outer_position", moved), ok(moved)) << "from " << before.dump();
    // The press is known now, but its button is up again.
    EXPECT_EQ(call(main, "plugin:window|start_dragging"),
              (json{{"ok", false}, {"v", "no pointer button is held down over the window"}}));
  });
  EXPECT_EQ(status, 0);
}

// The rule lives in the backend: a web view whose definition leaves dev
// tools absent or off gets no inspector from the toggle; one that turns
// them on opens and closes WebKit's inspector with it.
TEST_F(WindowGroupTest, DevtoolsToggleOpensTheInspectorOnlyWhereTheDefinitionEnablesIt) {
  ShellRun run = main_run({"main", "off", "tools"});
  auto& windows = run.context.configuration.app.windows;
  windows[1].devtools = false;
  windows[2].devtools = true;
  for (std::size_t i = 1; i < windows.size(); ++i) windows[i].focus = false;
  const int status = run_shell(std::move(run), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    WebKitWebView* off = shell_view("off");
    WebKitWebView* tools_view = shell_view("tools");
    ASSERT_NE(main, nullptr);
    ASSERT_NE(off, nullptr);
    ASSERT_NE(tools_view, nullptr);
    ASSERT_TRUE(navigate(main, kLocalPage));
    auto inspector_open = [](WebKitWebView* view) {
      return webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(view)) != nullptr;
    };

    // Absent (main, its own) and off (by label): nothing opens. The engine
    // asks for an inspector's page through the inspected page's process,
    // so a round trip with that page comes back after any such request.
    EXPECT_EQ(call(main, "plugin:webview|internal_toggle_devtools"), ok(nullptr));
    EXPECT_EQ(call(main, "plugin:webview|internal_toggle_devtools", {{"label", "off"}}), ok(nullptr));
    ASSERT_TRUE(settle_page(main));
    ASSERT_TRUE(settle_page(off));
    ASSERT_TRUE(run_queued_tasks());
    EXPECT_FALSE(inspector_open(main)) << "main's definition leaves dev tools out";
    EXPECT_FALSE(inspector_open(off)) << "off's definition turns dev tools off";

    // The page in main may toggle another web view's inspector by label.
    EXPECT_EQ(call(main, "plugin:webview|internal_toggle_devtools", {{"label", "tools"}}), ok(nullptr));
    // The engine may drop a close that comes while its inspector still
    // opens, as a user's second click never would: wait until it is shown.
    EXPECT_TRUE(spin_until(
        [&] {
          auto* inspector = webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(tools_view));
          return inspector != nullptr && gtk_widget_get_mapped(GTK_WIDGET(inspector));
        },
        10s));
    EXPECT_EQ(call(main, "plugin:webview|internal_toggle_devtools", {{"label", "tools"}}), ok(nullptr));
    EXPECT_TRUE(spin_until([&] { return !inspector_open(tools_view); }, 10s));
    EXPECT_FALSE(inspector_open(main));
    EXPECT_FALSE(inspector_open(off));
    EXPECT_EQ(call(main, "plugin:webview|get_all_webviews"),
              ok({{{"label", "main"}, {"windowLabel", "main"}},
                  {{"label", "off"}, {"windowLabel", "off"}},
                  {{"label", "tools"}, {"windowLabel", "tools"}}}));
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kestrel::e2e
