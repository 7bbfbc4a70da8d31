// Events in the real shell, from the test program's local page in window main, under
// a real window manager: a page's own round trip, listeners that end with
// unlisten and with a reload, and the shell's window events from real
// resizes, focus changes and a file dropped from outside through the X
// drag-and-drop protocol.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

json js(WebKitWebView* view, const std::string& body) {
  auto result = run_js(view, body);
  if (!result) return json{{"error", result.error().message}};
  return json::parse(*result);
}

bool run_tool(const std::vector<std::string>& argv) {
  auto child = ChildProcess::start(argv);
  return child && child->wait(15s) == 0;
}

// What the page heard, kept in the page: `window.heard`.
constexpr const char* kRecord = "window.heard = window.heard || []; const record = e => window.heard.push(e);";

class EventsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto wm = WindowManager::start();
    ASSERT_TRUE(wm.ok()) << wm.error().message;
    wm_ = new WindowManager(std::move(*wm));
  }
  static void TearDownTestSuite() {
    delete wm_;
    wm_ = nullptr;
  }

  static ShellRun run(const std::vector<std::string>& labels) {
    ShellRun r = test_run(labels);
    auto& main = r.context.configuration.app.windows.front();
    main.width = 800;
    main.height = 600;
    return r;
  }

  static WindowManager* wm_;
  ScopedProfile profile_{"events"};
};

WindowManager* EventsTest::wm_ = nullptr;

TEST_F(EventsTest, RoundTripUnlistenAndReload) {
  const int status = run_shell(run({"main"}), [&](ShellHandle& shell) {
    WebKitWebView* main = shell_view("main");
    ASSERT_TRUE(navigate(main, kLocalPage));
    const json got = js(main, std::string(kRecord) + R"(
      const { event } = window.__KESTREL__;
      const unlisten = await event.listen('ping', record, {target: {kind: 'Window', label: 'main'}});
      await event.emit('ping', {n: 1});
      await event.emitTo('main', 'ping', 'to main');
      await event.emitTo({kind: 'Window', label: 'elsewhere'}, 'ping', 'not heard');
      unlisten();
      await event.emit('ping', {n: 2});
      await new Promise(r => setTimeout(r, 200));
      return window.heard.map(e => [e.event, typeof e.id, e.payload]);)");
    EXPECT_EQ(got, (json{{"ping", "number", {{"n", 1}}}, {"ping", "number", "to main"}}));

    // Native code emits to the page; after a reload the old listener is gone,
    // so the new document gets nothing (not even a call for an unknown id).
    ASSERT_EQ(js(main, "window.heard = []; await window.__KESTREL__.event.listen('native', e => window.heard.push(e)); "
                       "return true;"),
              true);
    ASSERT_TRUE(shell.events().emit("native", {{"from", "C++"}}).ok());
    EXPECT_TRUE(wait_for_js(main, "window.heard.length === 1 && window.heard[0].payload.from === 'C++'"));
    ASSERT_TRUE(navigate(main, kLocalPage));
    ASSERT_EQ(js(main, "window.warned = []; console.warn = (...a) => window.warned.push(a.join(' ')); return true;"),
              true);
    ASSERT_TRUE(shell.events().emit("native", nullptr).ok());
    ASSERT_TRUE(settle_page(main));
    EXPECT_EQ(js(main, "return window.warned;"), json::array());
  });
  EXPECT_EQ(status, 0);
}

TEST_F(EventsTest, ResizeAndFocusComeFromTheRealWindow) {
  const int status = run_shell(run({"main", "other"}), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_TRUE(navigate(main, kLocalPage));
    ASSERT_EQ(js(main, std::string(kRecord) + R"(
      const w = window.__KESTREL__.window.getCurrentWindow();
      await w.onResized(e => record(['resized', e.payload.width, e.payload.height]));
      await w.onFocusChanged(e => record(['focus', e.payload]));
      return true;)"),
              true);
    const auto clear = [&] { js(main, "window.heard.length = 0; return true;"); };

    // Main takes the focus (the window opened last has it), another window
    // takes it away, and main gets it back.
    for (const auto& [window, focused] : {std::pair{"^main$", "true"}, {"^other$", "false"}, {"^main$", "true"}}) {
      clear();
      ASSERT_TRUE(run_tool({"xdotool", "search", "--name", window, "windowactivate", "--sync"}));
      EXPECT_TRUE(wait_for_js(main, std::string("window.heard.some(h => h[0] === 'focus' && h[1] === ") + focused + ")"))
          << window << ": " << js(main, "return window.heard;").dump();
    }

    // A real resize through the window manager.
    clear();
    ASSERT_TRUE(run_tool({"xdotool", "search", "--name", "^main$", "windowsize", "--sync", "640", "400"}));
    EXPECT_TRUE(wait_for_js(main, "window.heard.some(h => h[0] === 'resized' && h[1] === 640 && h[2] === 400)"))
        << js(main, "return window.heard;").dump();
  });
  EXPECT_EQ(status, 0);
}

// Files dropped from outside reach the page only as the shell's drag events.
TEST_F(EventsTest, AFileDroppedFromOutsideIsReportedAsShellEvents) {
  const auto file = profile_.dir() / "dropped file.txt";
  std::ofstream(file) << "x";
  const int status = run_shell(run({"main"}), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_TRUE(navigate(main, kLocalPage));
    ASSERT_EQ(js(main, std::string(kRecord) + R"(
      for (const type of ['dragenter', 'dragover', 'drop']) addEventListener(type, () => record(['page', type]), true);
      await window.__KESTREL__.window.getCurrentWindow().onDragDropEvent(e => record(['shell', e.payload.type, e.payload.paths || null]));
      return true;)"),
              true);
    const json inner = js(main, "return await window.__KESTREL__.window.getCurrentWindow().innerPosition();");
    const int x = inner["x"].get<int>() + 200;
    const int y = inner["y"].get<int>() + 150;
    ASSERT_TRUE(run_tool({KESTREL_XDND_DROP, "--at", std::to_string(x - 20) + "," + std::to_string(y - 20), "--at",
                          std::to_string(x) + "," + std::to_string(y), file.string()}));
    EXPECT_TRUE(wait_for_js(main, "window.heard.some(h => h[1] === 'drop')")) << js(main, "return window.heard;").dump();
    const json heard = js(main, "return window.heard;");
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), (json{"shell", "enter", {file.string()}}));
    EXPECT_EQ(heard.back(), (json{"shell", "drop", {file.string()}}));
    for (const json& h : heard) EXPECT_EQ(h[0], "shell") << "the page saw " << h.dump();
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kestrel::e2e
