// The global page API in the real web view, from a remote page: every
// namespace is there and frozen, its methods send their commands and the
// access check's refusal reaches the page as the rejection, mocks work in
// the engine, and a drag region takes a press over before the page's own
// listeners.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "http_server.hpp"
#include "kestrel_js/scripts.hpp"
#include "page_eval.hpp"
#include "velmora_run.hpp"

namespace kestrel::e2e {
namespace {

using nlohmann::json;

const json kNamespaces = {"core", "mocks", "dpi", "app", "event", "window", "webview", "webviewWindow", "opener"};

class ApiNamespacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.serve("/remote", HttpResponse{200, "text/html; charset=utf-8",
                                          "<!doctype html><title>remote</title>"
                                          "<div id=bar data-kestrel-drag-region><span id=grip>grip</span>"
                                          "<button id=button data-kestrel-drag-region=false>b</button></div>",
                                          {}});
  }

  // Runs `body` in the page and parses what it returns.
  static json eval(WebKitWebView* view, const std::string& body) {
    auto result = run_js(view, body);
    if (!result) return json{{"error", result.error().message}};
    return json::parse(*result);
  }

  ScopedProfile profile_{"api"};
  LoopbackHttpServer server_;
};

TEST_F(ApiNamespacesTest, RemotePageHasEveryNamespaceAndItsCallsAreRefused) {
  const std::string remote = server_.url("/remote");
  const int status = run_shell(velmora_test_run({"main"}), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(navigate(main, remote));

    EXPECT_EQ(eval(main, R"(
      const api = window.__KESTREL__;
      const names = Object.keys(api);
      return {names, frozen: names.filter((name) => Object.isFrozen(api[name]))};)"),
              (json{{"names", kNamespaces}, {"frozen", kNamespaces}}));
    EXPECT_EQ(eval(main, R"(
      const pattern = window.__KESTREL_BRIDGE__.pattern;
      return {pattern, frozen: Object.isFrozen(pattern)};)"),
              (json{{"pattern", {{"pattern", "plain"}}}, {"frozen", true}}));

    struct Case {
      const char* call;
      const char* command;
    };
    const Case cases[] = {
        {"api.app.getName()", "plugin:app|name"},
        {"api.app.getBundleType()", "plugin:app|bundle_type"},
        {"api.window.getCurrentWindow().title()", "plugin:window|title"},
        {"api.window.getCurrentWindow().innerSize()", "plugin:window|inner_size"},
        {"api.window.getCurrentWindow().toggleMaximize()", "plugin:window|internal_toggle_maximize"},
        {"api.window.getCurrentWindow().setTitle('x')", "plugin:window|set_title"},
        {"api.window.getAllWindows()", "plugin:window|get_all_windows"},
        {"api.window.getCurrentWindow().onResized(() => {})", "plugin:event|listen"},
        {"api.webview.getCurrentWebview().position()", "plugin:webview|webview_position"},
        {"api.webview.getAllWebviews()", "plugin:webview|get_all_webviews"},
        {"api.webviewWindow.getCurrentWebviewWindow().toggleDevtools()", "plugin:webview|internal_toggle_devtools"},
        {"api.event.listen('saved', () => {})", "plugin:event|listen"},
        {"api.event.once('saved', () => {}, {target: 'main'})", "plugin:event|listen"},
        {"api.event.emit('saved', {n: 1})", "plugin:event|emit"},
        {"api.event.emitTo('main', 'saved', 1)", "plugin:event|emit_to"},
    };
    for (const auto& c : cases) {
      const json got = eval(main, std::string("const api = window.__KESTREL__; return await ") + c.call +
                                      ".then(v => ({ok: true, v}), e => ({ok: false, v: e}));");
      EXPECT_EQ(got, (json{{"ok", false}, {"v", std::string("Command ") + c.command + " not allowed by ACL"}}))
          << c.call;
    }
    // Refused listens leave no callbacks behind.
    EXPECT_EQ(eval(main, "return window.__KESTREL_BRIDGE__.callbacks.size;"), 0);
  });
  EXPECT_EQ(status, 0);
}

TEST_F(ApiNamespacesTest, MocksAnswerCallsAndDeliverEventsInThePage) {
  const std::string remote = server_.url("/remote");
  const int status = run_shell(velmora_test_run({"main"}), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(navigate(main, remote));
    EXPECT_EQ(eval(main, R"(
      const {mocks, app, event, window: win} = window.__KESTREL__;
      mocks.mockIPC((command) => command === 'plugin:app|name' ? 'Mocked' : null);
      mocks.mockWindows('first', 'second');
      const heard = [];
      await event.listen('saved', (e) => heard.push(e.payload));
      await event.emit('saved', 7);
      const result = {name: await app.getName(), label: win.getCurrentWindow().label,
                      all: (await win.getAllWindows()).map((w) => w.label), heard};
      mocks.clearMocks();
      result.after = await app.getName().catch((e) => e);
      return result;)"),
              (json{{"name", "Mocked"},
                    {"label", "first"},
                    {"all", {"first", "second"}},
                    {"heard", {7}},
                    {"after", "Command plugin:app|name not allowed by ACL"}}));
  });
  EXPECT_EQ(status, 0);
}

TEST_F(ApiNamespacesTest, DragRegionTakesPressesOverBeforeThePagesListeners) {
  const std::string remote = server_.url("/remote");
  const int status = run_shell(velmora_test_run({"main"}), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(navigate(main, remote));
    // The script as the window group installs it, before the page's own
    // listeners; whether or not the group already did, it takes the same
    // presses.
    ASSERT_TRUE(run_js(main, std::string(js::drag_region) + "\nreturn true;").ok());
    const json outcome = eval(main, R"(
      const unhandled = [];
      addEventListener('unhandledrejection', (e) => unhandled.push(String(e.reason)));
      let pageSaw = 0;
      addEventListener('mousedown', () => { pageSaw += 1; }, true);
      document.addEventListener('mousedown', () => { pageSaw += 1; });
      const press = (id, button, detail) => {
        pageSaw = 0;
        const event = new MouseEvent('mousedown', {button, detail, bubbles: true, cancelable: true, composed: true});
        document.getElementById(id).dispatchEvent(event);
        return {prevented: event.defaultPrevented, pageSaw};
      };
      const presses = {grip: press('grip', 0, 1), gripDouble: press('grip', 0, 2), secondary: press('grip', 2, 1),
                       button: press('button', 0, 1)};
      // The refused commands settle on the next turns.
      await new Promise((resolve) => setTimeout(resolve, 300));
      return {presses, unhandled};)");
    EXPECT_EQ(outcome, (json{{"presses",
                              {{"grip", {{"prevented", true}, {"pageSaw", 0}}},
                               {"gripDouble", {{"prevented", true}, {"pageSaw", 0}}},
                               {"secondary", {{"prevented", false}, {"pageSaw", 2}}},
                               {"button", {{"prevented", false}, {"pageSaw", 2}}}}},
                             {"unhandled", json::array()}}));
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kestrel::e2e
