// Velmora's shell (its context, permission table and greet) on the GTK
// backend as a Wayland client of headless Weston (weston-run.sh): the local
// page loads and answers greet, and a double click on a drag region
// maximises the window and a second one restores it.
//
// Headless Weston has no seat, so nothing can press a pointer button: the
// page dispatches the press that drag-region.js listens for itself (a
// primary-button mousedown whose detail counts two clicks). What follows
// from it, the bridge call, the backend's request and the compositor's
// answer, is the real path.
#include <gdk/gdkwayland.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "main_loop.hpp"
#include "page_eval.hpp"
#include "velmora_run.hpp"

namespace kestrel::e2e {
namespace {

using nlohmann::json;

constexpr const char* kLocalPage = "kestrel://localhost/index.html";

json call(WebKitWebView* view, const std::string& command, const json& args = json::object()) {
  auto result = run_js(view, "return await window.__KESTREL__.core.invoke(" + json(command).dump() + ", " +
                                 args.dump() + ").then(v => ({ok: true, v}), e => ({ok: false, v: e}));");
  if (!result) return json{{"error", result.error().message}};
  return json::parse(*result);
}

json ok(const json& value) { return {{"ok", true}, {"v", value}}; }

// A bar across the top of the page, marked as a drag region, and a press
// on it with `clicks` as the click count.
constexpr const char* kAddDragBar = R"(
  const bar = document.createElement('div');
  bar.id = 'bar';
  bar.setAttribute('data-kestrel-drag-region', '');
  Object.assign(bar.style, {position: 'fixed', left: '0', top: '0', width: '100%', height: '60px'});
  document.body.append(bar);
  return true;)";

std::string press_on_bar(int clicks) {
  return "return document.getElementById('bar').dispatchEvent(new MouseEvent('mousedown', "
         "{bubbles: true, cancelable: true, composed: true, button: 0, buttons: 1, clientX: 300, clientY: 30, "
         "detail: " + std::to_string(clicks) + "}));";
}

class VelmoraWaylandTest : public ::testing::Test {
 protected:
  static ShellRun main_run() {
    ShellRun run = velmora_test_run({"main"});
    run.context.configuration.app.windows.front().width = 1280;
    run.context.configuration.app.windows.front().height = 720;
    return run;
  }

  ScopedProfile profile_{"velmora-wayland"};
};

TEST_F(VelmoraWaylandTest, TheLocalPageLoadsOnWaylandAndGreetAnswers) {
  const int status = run_shell(main_run(), [&](ShellHandle&) {
    ASSERT_TRUE(GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) << "not a Wayland client: GDK fell back";
    WebKitWebView* main = shell_view("main");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(navigate(main, kLocalPage));
    auto first = run_js(main, "return [document.title, window.firstPageScriptSaw];");
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_EQ(json::parse(*first),
              (json{"local test page", {{"marker", true}, {"bridge", "object"}, {"api", "object"}}}));
    EXPECT_EQ(call(main, "greet", {{"name", "Wayland"}}), ok("Hello, Wayland! You've been greeted from C++!"));
    // The web view fills the client area the definition asked for, and
    // the page sees it there. GTK draws the title bar and shadow into the
    // same surface on Wayland; they are not the client area.
    EXPECT_TRUE(spin_until([&] { return gtk_widget_get_allocated_width(GTK_WIDGET(main)) == 1280; }, 5s));
    EXPECT_EQ(gtk_widget_get_allocated_height(GTK_WIDGET(main)), 720);
    const json client_area{{"width", 1280}, {"height", 720}};
    EXPECT_EQ(call(main, "plugin:window|inner_size"), ok(client_area));
    EXPECT_EQ(call(main, "plugin:webview|webview_size"), ok(client_area));
    EXPECT_EQ(call(main, "plugin:webview|webview_position"), ok(json{{"x", 0}, {"y", 0}}));
    // The frame is the title bar over the client area; the invisible
    // shadow around both (26 px a side here) is not part of it.
    const json outer = call(main, "plugin:window|outer_size");
    ASSERT_EQ(outer.value("ok", false), true) << outer.dump();
    EXPECT_EQ(outer["v"]["width"], 1280) << outer.dump();
    const int height = outer["v"].value("height", 0);
    EXPECT_GT(height, 720) << "no title bar";
    EXPECT_LT(height, 720 + 52) << "the shadow counted";
  });
  EXPECT_EQ(status, 0);
}

TEST_F(VelmoraWaylandTest, ADoubleClickOnTheDragRegionMaximisesAndASecondRestores) {
  const int status = run_shell(main_run(), [&](ShellHandle&) {
    ASSERT_TRUE(GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()));
    WebKitWebView* main = shell_view("main");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(navigate(main, kLocalPage));
    GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(main)));
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }, 5s));
    ASSERT_TRUE(run_js(main, kAddDragBar).ok());
    EXPECT_EQ(call(main, "plugin:window|is_maximized"), ok(false));

    struct Step {
      const char* what;
      int clicks;
      bool maximized;
      int view_width;  // the output is 1920 wide, and Weston has no panel here
    };
    const Step steps[] = {
        {"double click", 2, true, 1920},
        {"double click again", 2, false, 1280},
    };
    for (const auto& s : steps) {
      SCOPED_TRACE(s.what);
      // drag-region.js takes the press in the capture phase and cancels it.
      auto dispatched = run_js(main, press_on_bar(s.clicks));
      ASSERT_TRUE(dispatched.ok()) << dispatched.error().message;
      EXPECT_EQ(*dispatched, "false");
      // The compositor answers with a configure event; until then GTK's
      // state is the old one.
      EXPECT_TRUE(spin_until(
          [&] {
            return static_cast<bool>(gtk_window_is_maximized(window)) == s.maximized &&
                   gtk_widget_get_allocated_width(GTK_WIDGET(main)) == s.view_width;
          },
          5s))
          << "maximized " << gtk_window_is_maximized(window) << ", web view "
          << gtk_widget_get_allocated_width(GTK_WIDGET(main)) << " wide";
      ASSERT_TRUE(settle_page(main));
      EXPECT_EQ(call(main, "plugin:window|is_maximized"), ok(s.maximized));
    }
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kestrel::e2e
