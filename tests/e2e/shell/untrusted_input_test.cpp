// What a page hands the command bridge is bounded before it is trusted or
// read in full: over-long batches, over-large messages and bodies, and
// JSON nested past any stack are refused with the limit they broke, from a
// remote page (which may call `echo` alone) and from a local one, and the
// shell answers the next call as usual. Events reach pages as JSON reads
// them, and only the document they were meant for.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "core/ipc_limits.hpp"
#include "core/page_json.hpp"
#include "harness.hpp"
#include "http_server.hpp"
#include "main_loop.hpp"
#include "page_eval.hpp"
#include "test_run.hpp"

namespace kestrel::e2e {
namespace {

using nlohmann::json;

constexpr const char* kLocalPage = "kestrel://localhost/index.html";

json js(WebKitWebView* view, const std::string& body, std::chrono::milliseconds timeout = 30s) {
  auto result = run_js(view, body, timeout);
  if (!result) return json{{"error", result.error().message}};
  return json::parse(*result);
}

// Page-side helpers: `outcome` settles a promise as {ok, v}; `message`
// writes a call as the transport would; `expect` registers a one-shot pair
// of callbacks and gives [resolveId, rejectId, the promise they settle].
std::string prelude(std::string_view key) {
  return "const key = " + json(std::string(key)).dump() + R"(;
    const b = window.__KESTREL_BRIDGE__;
    const outcome = (p, ms = 20000) => Promise.race([
      Promise.resolve(p).then(v => ({ok: true, v}), e => ({ok: false, v: String(e)})),
      new Promise(r => setTimeout(() => r('pending'), ms))]);
    const expect = () => {
      let resolve, reject;
      const settled = new Promise((res, rej) => { resolve = res; reject = rej; });
      return [b.registerCallback(resolve, true), b.registerCallback(reject, true), settled];
    };
    const message = (command, resolveId, rejectId, args) =>
      '{"command":' + JSON.stringify(command) + ',"resolveId":' + resolveId + ',"rejectId":' + rejectId +
      ',"invokeKey":' + JSON.stringify(key) + ',"options":{"headers":{"Content-Type":"application/json"}},"args":' +
      args + '}';
    const endpoint = (command, body, type = 'application/json') => fetch('ipc://localhost/' + encodeURIComponent(command), {
      method: 'POST', body, headers: {'Content-Type': type, 'Kestrel-Resolve-Id': '1', 'Kestrel-Reject-Id': '2',
      'Kestrel-Invoke-Key': key}}).then(async r => [r.status, await r.text()]);
  )";
}

class UntrustedInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.serve("/plain", HttpResponse{200, "text/html; charset=utf-8", "<!doctype html><title>remote</title>", {}});
  }
  ScopedProfile profile_{"untrusted-input"};
  LoopbackHttpServer server_;
};

TEST_F(UntrustedInputTest, ARemotePagesFloodAndOversizedCallsAreRefusedAndEchoStillAnswers) {
  const int status = run_shell(test_run({"main"}), [&](ShellHandle& shell) {
    WebKitWebView* main = shell_view("main");
    ASSERT_TRUE(navigate(main, server_.url("/plain")));
    const std::size_t large = kMaxJsonTextBytes + 1024;
    const json seen = js(main, prelude(shell.invoke_key()) + R"(
      // A call of its own in a batch of a million, dispatched to the
      // route's isolated half directly.
      const [r1, j1, flooded] = expect();
      const detail = new Array(1000000).fill('x');
      detail[500000] = message('echo', r1, j1, '{"text":"in the flood"}');
      document.dispatchEvent(new CustomEvent('kestrel-ipc:message', {detail}));
      const started = performance.now();
      const after = await outcome(b.invoke('echo', {text: 'after'}));
      const afterMs = performance.now() - started;
      // A message and an endpoint body over the size limit.
      const big = '{"text":"' + 'x'.repeat()" + std::to_string(large) + R"() + '"}';
      const [r2, j2, tooLarge] = expect();
      window.ipc.postMessage(message('echo', r2, j2, big));
      return {flooded: await outcome(flooded), after, afterMs, message: await outcome(tooLarge),
              body: await endpoint('echo', big), echo: await outcome(b.invoke('echo', {text: 'last'}))};)");
    ASSERT_FALSE(seen.contains("error")) << seen.dump();
    EXPECT_EQ(seen["flooded"], (json{{"ok", false}, {"v", "more than 100 messages in one batch"}}));
    EXPECT_EQ(seen["after"]["ok"], true) << seen["after"].dump();
    EXPECT_EQ(seen["message"], (json{{"ok", false}, {"v", message_too_large_text()}}));
    EXPECT_EQ(seen["body"], (json{400, body_too_large_text(kMaxJsonTextBytes)}));
    EXPECT_EQ(seen["echo"]["ok"], true) << seen["echo"].dump();
    std::printf("echo after a flood of a million messages: %.0f ms\n", seen["afterMs"].get<double>());
  });
  EXPECT_EQ(status, 0);
}

// JSON nested a hundred thousand deep is 200 KB: refused when read, on
// both routes, and the emit it was meant for never runs.
TEST_F(UntrustedInputTest, DeepJsonIsRefusedOnBothRoutesAndTheShellAnswersOn) {
  const int status = run_shell(test_run({"main"}), [&](ShellHandle& shell) {
    WebKitWebView* main = shell_view("main");
    ASSERT_TRUE(navigate(main, kLocalPage));
    const json seen = js(main, prelude(shell.invoke_key()) + R"(
      const deep = '['.repeat(100000) + ']'.repeat(100000);
      const [r, j, settled] = expect();
      window.ipc.postMessage(message('plugin:event|emit', r, j, '{"event":"deep","payload":' + deep + '}'));
      return {message: await outcome(settled),
              body: await endpoint('plugin:event|emit', '{"event":"deep","payload":' + deep + '}'),
              title: await outcome(b.invoke('plugin:window|title'))};)");
    EXPECT_EQ(seen["message"], (json{{"ok", false}, {"v", "message is " + json_too_deep_text()}})) << seen.dump();
    EXPECT_EQ(seen["body"], (json{400, "request body is " + json_too_deep_text()}));
    EXPECT_EQ(seen["title"], (json{{"ok", true}, {"v", "main"}}));
  });
  EXPECT_EQ(status, 0);
}

// A "__proto__" key in a payload is an ordinary own property, as
// JSON.parse makes it, whether a page or native code emitted it.
TEST_F(UntrustedInputTest, AProtoKeyInAnEventPayloadStaysAnOwnProperty) {
  const int status = run_shell(test_run({"main"}), [&](ShellHandle& shell) {
    WebKitWebView* main = shell_view("main");
    ASSERT_TRUE(navigate(main, kLocalPage));
    ASSERT_EQ(js(main, R"(
      const b = window.__KESTREL_BRIDGE__;
      window.got = [];
      const handler = b.registerCallback(e => window.got.push(e.payload));
      await b.invoke('plugin:event|listen', {event: 'p', target: {kind: 'Any'}, handler});
      await b.invoke('plugin:event|emit', {event: 'p', payload: JSON.parse('{"__proto__": {"polluted": "page"}}')});
      return true;)"),
              true);
    ASSERT_TRUE(shell.events().emit("p", json::parse(R"({"__proto__": {"polluted": "native"}})")).ok());
    ASSERT_TRUE(wait_for_js(main, "window.got.length === 2"));
    EXPECT_EQ(js(main, "return window.got.map(p => [Object.keys(p), p.polluted === undefined, p.__proto__.polluted "
                       "=== undefined ? null : Object.getOwnPropertyDescriptor(p, '__proto__').value.polluted]);"),
              json::parse(R"([[["__proto__"], true, "page"], [["__proto__"], true, "native"]])"));
  });
  EXPECT_EQ(status, 0);
}

// An event emitted after the engine has put a new document in the web view,
// but before the shell heard of it, is the old document's: it must not run
// in the new one, even where that one waits under the same callback id.
TEST_F(UntrustedInputTest, AnEventMeantForADocumentNeverRunsInTheNextOne) {
  const int status = run_shell(test_run({"main"}), [&](ShellHandle& shell) {
    WebKitWebView* main = shell_view("main");
    ASSERT_TRUE(navigate(main, kLocalPage));
    // When the engine has been told to show the next document, the UI
    // thread is held while it does; then the event goes out.
    struct Hold {
      ShellHandle* shell;
      bool emitted = false;
    } hold{&shell};
    const gulong decided = g_signal_connect(
        main, "decide-policy",
        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType type, gpointer held) {
          if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
          g_idle_add(
              +[](gpointer state) {
                auto* h = static_cast<Hold*>(state);
                std::this_thread::sleep_for(1500ms);
                (void)h->shell->events().emit("late", "for the old document");
                h->emitted = true;
                return G_SOURCE_REMOVE;
              },
              held);
          return FALSE;
        }),
        &hold);
    const json handler = js(main, R"(
      const b = window.__KESTREL_BRIDGE__;
      const handler = b.registerCallback(() => {});
      await b.invoke('plugin:event|listen', {event: 'late', target: {kind: 'Any'}, handler});
      // The next document takes the same callback id and records what
      // reaches it.
      const next = '<!doctype html><script>window.__KESTREL_BRIDGE__.callbacks.set(' + handler +
                   ', v => { window.stray = v; });</' + 'script><p>next</p>';
      setTimeout(() => { location.href = URL.createObjectURL(new Blob([next], {type: 'text/html'})); }, 0);
      return handler;)");
    ASSERT_TRUE(handler.is_number()) << handler.dump();
    ASSERT_TRUE(spin_until([&] { return hold.emitted; }, 20s));
    g_signal_handler_disconnect(main, decided);
    ASSERT_TRUE(wait_for_js(main, "location.protocol === 'blob:' && document.readyState === 'complete'"));
    // Ordered after anything the shell sent the page before.
    EXPECT_EQ(js(main, "return [typeof window.__KESTREL_BRIDGE__.callbacks.get(" + handler.dump() +
                           "), window.stray === undefined ? 'nothing' : window.stray];"),
              (json{"function", "nothing"}));
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kestrel::e2e
