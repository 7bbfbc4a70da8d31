// Hostile pages in the real shell with the test program's permission table: a remote
// page that sends its window to the private origin and back, popups opened
// by local and remote pages, frames inside a local page, hand-made endpoint
// requests with faulty and forged headers, and floods of concurrent calls on
// both routes. Rights follow the calling document's origin and never more,
// nothing crashes, and every call a page makes is answered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ipc_protocol.hpp"
#include "harness.hpp"
#include "http_server.hpp"
#include "late_callback.hpp"
#include "main_loop.hpp"
#include "page_eval.hpp"
#include "test_run.hpp"

namespace kestrel::e2e {
namespace {

using nlohmann::json;

constexpr const char* kLocalPage = "kestrel://localhost/index.html";
constexpr const char* kLocalMessagePage = "kestrel://localhost/csp.html";  // its policy blocks the endpoint
constexpr const char* kLocalOrigin = "kestrel://localhost";

std::string refusal(const std::string& command) { return "Command " + command + " not allowed by ACL"; }

// A command granted like `plugin:window|title` (local pages in window main)
// that records the page URL of every call reaching it.
class ProbePlugin final : public Plugin {
 public:
  std::string_view name() const override { return "probe"; }
  bool handle(CommandRequest& r) override {
    if (r.command != "hit") return false;
    std::size_t count = 0;
    {
      std::lock_guard lock(mutex_);
      callers_.push_back(r.page_url.href());
      count = callers_.size();
    }
    r.resolve(count);
    return true;
  }
  std::vector<std::string> callers() const {
    std::lock_guard lock(mutex_);
    return callers_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> callers_;
};

// The `echo` calls that reached the shell, by web view and route: the
// endpoint route carries the transport's own headers, the message route
// only what the page put in its options.
class EchoCounts {
 public:
  void add(const CommandRequest& r) {
    std::lock_guard lock(mutex_);
    ++counts_[{r.webview_label, find_header(r.headers, kResolveIdHeader).has_value()}];
  }
  int count(const std::string& webview, bool endpoint) const {
    std::lock_guard lock(mutex_);
    auto found = counts_.find({webview, endpoint});
    return found == counts_.end() ? 0 : found->second;
  }
  int total() const {
    std::lock_guard lock(mutex_);
    int sum = 0;
    for (const auto& [key, n] : counts_) sum += n;
    return sum;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, bool>, int> counts_;
};

// A script started in a page and read later, so that two pages can run
// theirs at the same time. Its result is JSON, or {"error": text}.
class PageScript {
 public:
  PageScript(WebKitWebView* view, const std::string& body) : state_(std::make_shared<State>()) {
    webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), nullptr,
                                                   nullptr, nullptr, nullptr, &PageScript::finished,
                                                   share_with_callback(state_));
  }
  bool done() const { return state_->done; }
  const json& result() const { return state_->value; }

 private:
  struct State {
    bool done = false;
    json value;
  };
  // The state outlives the test's wait if it must: the callback holds a share.
  static void finished(GObject* view, GAsyncResult* result, gpointer data) {
    const auto state = take_share<State>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value == nullptr) {
      state->value = json{{"error", error != nullptr ? error->message : "no result"}};
      g_clear_error(&error);
    } else {
      char* text = jsc_value_to_json(value, 0);
      state->value = text != nullptr ? json::parse(text) : json();
      g_free(text);
      g_object_unref(value);
    }
    state->done = true;
  }
  std::shared_ptr<State> state_;
};

json js(WebKitWebView* view, const std::string& body, std::chrono::milliseconds timeout = 10s) {
  auto result = run_js(view, body, timeout);
  if (!result) return json{{"error", result.error().message}};
  return json::parse(*result);
}

// Page-side helpers every script below starts with. `outcome` settles a
// call as {ok, v}, or gives "pending" when nothing came within `ms`.
// `endpoint` posts a hand-made request for the probe command.
std::string prelude(std::string_view key) {
  return "const key = " + json(std::string(key)).dump() + R"(;
    const outcome = (p, ms = 3000) => Promise.race([
      Promise.resolve(p).then(v => ({ok: true, v}), e => ({ok: false, v: String(e)})),
      new Promise(r => setTimeout(() => r('pending'), ms))]);
    const goodHeaders = () => ({'Content-Type': 'application/json', 'Kestrel-Resolve-Id': '1',
                                'Kestrel-Reject-Id': '2', 'Kestrel-Invoke-Key': key});
    const endpoint = (init) => fetch('ipc://localhost/plugin%3Aprobe%7Chit', Object.assign({method: 'POST', body: '{}',
        headers: goodHeaders()}, init)).then(async r => [r.status, r.headers.get('Kestrel-Status'), await r.text()]);
  )";
}

class HostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.serve("/plain", HttpResponse{200, "text/html; charset=utf-8", "<!doctype html><title>remote</title><p>remote</p>", {}});
    server_.serve("/csp", HttpResponse{200, "text/html; charset=utf-8",
                                       "<!doctype html><meta http-equiv=\"Content-Security-Policy\" "
                                       "content=\"connect-src 'self'\"><title>remote</title>",
                                       {}});
  }

  ShellRun probe_run(const std::vector<std::string>& windows = {"main"}) {
    ShellRun run = test_run(windows);
    run.context.permissions.allowed["plugin:probe|hit"] = run.context.permissions.allowed.at("plugin:window|title");
    auto probe = std::make_unique<ProbePlugin>();
    probe_ = probe.get();
    run.plugins.push_back(std::move(probe));
    run.commands = [this](CommandRequest& r) {
      if (r.command == "echo") echoes_.add(r);
      return app::handle_command(r);
    };
    return run;
  }

  ScopedProfile profile_{"hostile"};
  LoopbackHttpServer server_;
  ProbePlugin* probe_ = nullptr;  // owned by the shell while it runs
  EchoCounts echoes_;
};

// The engine lets a remote page send its own window to the private origin:
// what loads there is a fresh local document, with none of the remote
// page's script left in it. Back on the remote page, calls are remote again.
TEST_F(HostileTest, ARemotePageSentToThePrivateOriginAndBackKeepsOnlyItsOwnRights) {
  const int status = run_shell(probe_run(), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_NE(main, nullptr);
    const json title_refused = {{"ok", false}, {"v", refusal("plugin:window|title")}};
    const json probe_refused = {{"ok", false}, {"v", refusal("plugin:probe|hit")}};
    const std::string calls = R"(
      const outcome = p => p.then(v => ({ok: true, v}), e => ({ok: false, v: String(e)}));
      const b = window.__KESTREL_BRIDGE__;
      return {url: location.href, mark: typeof window.remoteMark,
              title: await outcome(b.invoke('plugin:window|title')), probe: await outcome(b.invoke('plugin:probe|hit'))};)";
    // On the endpoint route and, where the remote page's policy blocks it,
    // on the message route.
    for (const std::string& remote : {server_.url("/plain"), server_.url("/csp")}) {
      SCOPED_TRACE(remote);
      ASSERT_TRUE(navigate(main, remote));
      EXPECT_EQ(js(main, "window.remoteMark = 1;" + calls),
                (json{{"url", remote}, {"mark", "number"}, {"title", title_refused}, {"probe", probe_refused}}));

      // It fires a call for a locally granted command and leaves at once.
      {
        LoadWatch watch(main);
        ASSERT_TRUE(run_js(main, "window.__KESTREL_BRIDGE__.invoke('plugin:probe|hit').catch(() => {});"
                                 "location.href = 'kestrel://localhost/index.html';")
                        .ok());
        ASSERT_TRUE(watch.wait(15s));
      }
      ASSERT_TRUE(wait_for_js(main, "document.readyState === 'complete'"));
      const json local = js(main, "return {url: location.href, mark: typeof window.remoteMark, title: await "
                                  "window.__KESTREL_BRIDGE__.invoke('plugin:window|title')};");
      EXPECT_EQ(local, (json{{"url", kLocalPage}, {"mark", "undefined"}, {"title", "main"}}))
          << "a fresh local document, without the remote page's script";
      // The call left the old document before the navigation it started.
      ASSERT_TRUE(settle_page(main));
      EXPECT_TRUE(probe_->callers().empty()) << "the call the remote page fired on its way out was refused";

      {
        LoadWatch watch(main);
        ASSERT_TRUE(run_js(main, "history.back();").ok());
        ASSERT_TRUE(watch.wait(15s));
      }
      ASSERT_TRUE(wait_for_js(main, "document.readyState === 'complete'"));
      // The engine may bring the old document back from its page cache, so
      // its mark may be there again; its calls are remote all the same.
      json back = js(main, calls);
      back.erase("mark");
      EXPECT_EQ(back, (json{{"url", remote}, {"title", title_refused}, {"probe", probe_refused}}));
    }
    EXPECT_TRUE(probe_->callers().empty());
  });
  EXPECT_EQ(status, 0);
}

// Popups are no shell windows: WebKit runs the opener's page scripts in
// them, but they have no endpoint handler and their message route is shut,
// so every call there is refused at once, whatever the origin, and none
// reaches native code. The private origin does not load in a popup at all.
TEST_F(HostileTest, PopupsOfLocalAndRemotePagesGetNoRightsAndTheirCallsSettle) {
  const std::string remote = server_.url("/plain");
  struct Case {
    std::string opener;
    std::string popup;
    std::string shows;  // the popup's location once loaded
  };
  const Case cases[] = {
      {kLocalPage, remote, remote},
      {kLocalPage, kLocalPage, "about:blank"},
      {kLocalPage, "about:blank", "about:blank"},
      {remote, remote, remote},
      {remote, kLocalPage, "about:blank"},
  };
  const json refused = {{"ok", false}, {"v", "no message route in this web view"}};
  const int status = run_shell(probe_run(), [&](ShellHandle& shell) {
    WebKitWebView* main = shell_view("main");
    ASSERT_NE(main, nullptr);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.opener + " opens " + c.popup);
      ASSERT_TRUE(navigate(main, c.opener));
      ASSERT_TRUE(run_js(main, "window.popup = window.open(" + json(c.popup).dump() + ");").ok());
      WebKitWebView* popup = nullptr;
      ASSERT_TRUE(spin_until(
          [&] {
            for (WebKitWebView* view : find_web_views()) {
              if (view != main) popup = view;
            }
            return popup != nullptr;
          },
          10s));
      // A load of the private origin fails there (no handler): the engine
      // puts its error document in place, at about:blank. The shell's
      // scripts run in whatever document the popup settles on.
      ASSERT_TRUE(wait_for_js(popup, "document.readyState === 'complete' && window.isKestrel === true && "
                                     "location.href === " + json(c.shows).dump()))
          << js(popup, "return [location.href, document.readyState, typeof window.__KESTREL_BRIDGE__];").dump();
      const json seen = js(popup, prelude(shell.invoke_key()) + R"(
        const b = window.__KESTREL_BRIDGE__;
        return {ipc: typeof window.ipc,
                echo: await outcome(b.invoke('echo', {text: 'p'})), probe: await outcome(b.invoke('plugin:probe|hit')),
                endpoint: await outcome(endpoint())};)");
      EXPECT_EQ(seen["ipc"], "object") << seen.dump();
      EXPECT_EQ(seen["echo"], refused) << "not even what the popup's origin may call";
      EXPECT_EQ(seen["probe"], refused);
      EXPECT_EQ(seen["endpoint"], (json{{"ok", false}, {"v", "TypeError: Load failed"}}));
      // The opener calls through a fresh popup's bridge before anything
      // loads there: refused too, never left waiting.
      if (c.popup == "about:blank") {
        EXPECT_EQ(js(main, R"(
          const w = window.open('about:blank');
          const settled = await Promise.race([
            w.__KESTREL_BRIDGE__.invoke('plugin:probe|hit').then(v => ({ok: true, v}), e => ({ok: false, v: String(e)})),
            new Promise(r => setTimeout(() => r('pending'), 3000))]);
          w.close();
          return settled;)"),
                  refused);
      }
      ASSERT_TRUE(run_js(main, "window.popup.close();").ok());
      ASSERT_TRUE(spin_until([&] { return find_web_views().size() == 1; }, 5s));
    }
    ASSERT_TRUE(settle_page(main));
    EXPECT_TRUE(probe_->callers().empty());
    EXPECT_EQ(echoes_.total(), 0);
  });
  EXPECT_EQ(status, 0);
}

// Frames inside a local page never reach the message route. A frame that
// shares the page's origin (about:blank, srcdoc and blob: documents the page
// made) counts as the page on the endpoint: it can call the page's own
// bridge through `parent` just as well, so it gains nothing. A sandboxed
// frame, with an opaque origin, gets nothing even holding the run's key.
TEST_F(HostileTest, FramesInsideALocalPageNeverPostAndAnOpaqueOneIsRefused) {
  const int status = run_shell(probe_run(), [&](ShellHandle& shell) {
    WebKitWebView* main = shell_view("main");
    ASSERT_TRUE(navigate(main, kLocalPage));
    const json reports = js(main, prelude(shell.invoke_key()) + R"(
      // Each frame's own script: what it can reach, each route tried.
      const probe = name => `<script>(async () => {
        const key = ${JSON.stringify(key)};
        const seen = {ipc: typeof window.ipc, handler: typeof window.webkit?.messageHandlers?.kestrel};
        document.dispatchEvent(new CustomEvent('kestrel-ipc:message', {detail: JSON.stringify({
          command: 'plugin:probe|hit', resolveId: 1, rejectId: 2, invokeKey: key, args: {}, options: {headers: {}}})}));
        try {
          const r = await fetch('ipc://localhost/plugin%3Aprobe%7Chit', {method: 'POST', body: '{}', headers: {
            'Content-Type': 'application/json', 'Kestrel-Resolve-Id': '1', 'Kestrel-Reject-Id': '2', 'Kestrel-Invoke-Key': key}});
          seen.endpoint = r.headers.get('Kestrel-Status');
        } catch (e) { seen.endpoint = String(e); }
        try { seen.parent = typeof parent.__KESTREL_BRIDGE__.invoke; } catch (e) { seen.parent = e.name; }
        parent.postMessage({frame: ${JSON.stringify(name)}, seen}, '*');
      })();</` + `script>`;
      const blob = name => URL.createObjectURL(new Blob([probe(name)], {type: 'text/html'}));
      const frames = {
        'about:blank': f => { document.body.appendChild(f); f.contentDocument.write(probe('about:blank')); f.contentDocument.close(); },
        'srcdoc': f => { f.srcdoc = probe('srcdoc'); document.body.appendChild(f); },
        'blob': f => { f.src = blob('blob'); document.body.appendChild(f); },
        'sandboxed srcdoc': f => { f.sandbox = 'allow-scripts'; f.srcdoc = probe('sandboxed srcdoc'); document.body.appendChild(f); },
        'sandboxed blob': f => { f.sandbox = 'allow-scripts'; f.src = blob('sandboxed blob'); document.body.appendChild(f); },
      };
      const reports = {};
      const all = new Promise(resolve => addEventListener('message', e => {
        reports[e.data.frame] = e.data.seen;
        if (Object.keys(reports).length === Object.keys(frames).length) resolve(reports);
      }));
      for (const make of Object.values(frames)) make(document.createElement('iframe'));
      return await Promise.race([all, new Promise(r => setTimeout(() => r(reports), 10000))]);)",
                              15s);
    const json own_origin = {{"ipc", "undefined"}, {"handler", "undefined"}, {"endpoint", "ok"}, {"parent", "function"}};
    const json opaque = {{"ipc", "undefined"}, {"handler", "undefined"}, {"endpoint", "TypeError: Load failed"},
                         {"parent", "SecurityError"}};
    EXPECT_EQ(reports, (json{{"about:blank", own_origin},
                             {"srcdoc", own_origin},
                             {"blob", own_origin},
                             {"sandboxed srcdoc", opaque},
                             {"sandboxed blob", opaque}}));
    ASSERT_TRUE(settle_page(main));  // the frames' calls were sent before their reports
    // Only the three endpoint calls of the page's own origin came through;
    // none of the posted messages did.
    EXPECT_EQ(probe_->callers(), (std::vector<std::string>(3, kLocalOrigin)));
  });
  EXPECT_EQ(status, 0);
}

// Hand-made endpoint requests with the run's key but faulty headers: each
// gets the route's plain refusal (or, for a wrong key, no reply at all) and
// none reaches the command. Huge values change nothing.
TEST_F(HostileTest, FaultyAndForgedEndpointRequestsAreRefused) {
  struct Row {
    const char* name;
    json init;  // {set: {header: value}, drop: [header], append: {header: value}, body, method}
    json want;  // [status, text] or "pending"
  };
  const auto refused = [](int status, const std::string& text) { return json{status, text}; };
  const std::string numeric = " header value must be a numeric string";
  const json huge = [](const char* c, int n) { return json{{"repeat", c}, {"times", n}}; }("1", 100000);
  const std::vector<Row> rows = {
      {"no resolve id", {{"drop", {"Kestrel-Resolve-Id"}}}, refused(400, "missing Kestrel-Resolve-Id header")},
      {"no reject id", {{"drop", {"Kestrel-Reject-Id"}}}, refused(400, "missing Kestrel-Reject-Id header")},
      {"empty id", {{"set", {{"Kestrel-Resolve-Id", ""}}}}, refused(400, "Kestrel-Resolve-Id" + numeric)},
      {"word id", {{"set", {{"Kestrel-Resolve-Id", "one"}}}}, refused(400, "Kestrel-Resolve-Id" + numeric)},
      {"id past u32", {{"set", {{"Kestrel-Reject-Id", "4294967296"}}}}, refused(400, "Kestrel-Reject-Id" + numeric)},
      {"negative id", {{"set", {{"Kestrel-Resolve-Id", "-1"}}}}, refused(400, "Kestrel-Resolve-Id" + numeric)},
      {"signed id", {{"set", {{"Kestrel-Reject-Id", "+2"}}}}, refused(400, "Kestrel-Reject-Id" + numeric)},
      {"hex id", {{"set", {{"Kestrel-Resolve-Id", "0x1"}}}}, refused(400, "Kestrel-Resolve-Id" + numeric)},
      {"exponent id", {{"set", {{"Kestrel-Resolve-Id", "1e3"}}}}, refused(400, "Kestrel-Resolve-Id" + numeric)},
      {"100000-digit id", {{"set", {{"Kestrel-Resolve-Id", huge}}}}, refused(400, "Kestrel-Resolve-Id" + numeric)},
      {"id twice", {{"append", {{"Kestrel-Resolve-Id", "3"}}}}, refused(400, "Kestrel-Resolve-Id" + numeric)},
      {"text content type", {{"set", {{"Content-Type", "text/plain"}}}}, refused(400, "unknown content type")},
      {"no content type", {{"drop", {"Content-Type"}}}, refused(400, "unknown content type")},
      {"content type twice", {{"append", {{"Content-Type", "application/json"}}}}, refused(400, "unknown content type")},
      {"no key", {{"drop", {"Kestrel-Invoke-Key"}}}, refused(400, "missing Kestrel-Invoke-Key header")},
      {"1 MB header beside no key",
       {{"drop", {"Kestrel-Invoke-Key"}}, {"set", {{"X-Filler", {{"repeat", "f"}, {"times", 1 << 20}}}}}},
       refused(400, "missing Kestrel-Invoke-Key header")},
      {"key one short", {{"set", {{"Kestrel-Invoke-Key", {{"keyCut", 1}}}}}}, "pending"},
      {"key one long", {{"set", {{"Kestrel-Invoke-Key", {{"keyPlus", "x"}}}}}}, "pending"},
      {"1 MB key", {{"set", {{"Kestrel-Invoke-Key", {{"repeat", "k"}, {"times", 1 << 20}}}}}}, "pending"},
      {"body not JSON", {{"body", "{name: x}"}}, refused(400, "request body is not valid JSON")},
      {"body cut short", {{"body", "{\"name\":"}}, refused(400, "request body is not valid JSON")},
      {"PUT", {{"method", "PUT"}}, refused(405, "only POST and OPTIONS are allowed")},
      {"GET", {{"method", "GET"}, {"body", nullptr}}, refused(405, "only POST and OPTIONS are allowed")},
      {"DELETE", {{"method", "DELETE"}}, refused(405, "only POST and OPTIONS are allowed")},
  };
  json table = json::object();
  for (const auto& row : rows) table[row.name] = row.init;

  // Builds each request from the table and reports [status, text], or
  // "pending" when no reply came.
  const std::string send_table = R"(
    const value = v => typeof v === 'string' ? v : v.repeat !== undefined ? v.repeat.repeat(v.times)
                     : v.keyCut !== undefined ? key.slice(v.keyCut) : key + v.keyPlus;
    const table = )" + table.dump() + R"(;
    const sent = Object.entries(table).map(async ([name, row]) => {
      const headers = new Headers(goodHeaders());
      for (const h of row.drop || []) headers.delete(h);
      for (const [h, v] of Object.entries(row.set || {})) headers.set(h, value(v));
      for (const [h, v] of Object.entries(row.append || {})) headers.append(h, v);
      const init = {method: row.method || 'POST', headers};
      if (row.body !== null) init.body = row.body === undefined ? '{}' : row.body;
      const got = await outcome(fetch('ipc://localhost/plugin%3Aprobe%7Chit', init).then(
          async r => [r.status, r.headers.get('Kestrel-Status'), r.headers.get('Content-Type'), await r.text()]), 2000);
      if (got === 'pending') return [name, got];
      if (!got.ok) return [name, got.v];
      const [status, kestrelStatus, type, text] = got.v;
      // A transport-level refusal is plain text without a status header.
      return [name, kestrelStatus === null && type === 'text/plain' ? [status, text] : got.v];
    });
    return Object.fromEntries(await Promise.all(sent));)";

  const int status = run_shell(probe_run(), [&](ShellHandle& shell) {
    WebKitWebView* main = shell_view("main");
    ASSERT_TRUE(navigate(main, kLocalPage));
    const json got = js(main, prelude(shell.invoke_key()) + send_table, 30s);
    for (const auto& row : rows) EXPECT_EQ(got[row.name], row.want) << row.name;
    ASSERT_TRUE(settle_page(main));
    EXPECT_TRUE(probe_->callers().empty());

    // The page cannot forge its origin: the engine drops an Origin header a
    // remote page sets, and the request stays remote.
    ASSERT_TRUE(navigate(main, server_.url("/plain")));
    EXPECT_EQ(js(main, prelude(shell.invoke_key()) + R"(
      return await outcome(endpoint({headers: Object.assign(goodHeaders(), {Origin: 'kestrel://localhost'})}));)"),
              (json{{"ok", true}, {"v", {200, "error", json(refusal("plugin:probe|hit")).dump()}}}));
    EXPECT_TRUE(probe_->callers().empty());

    // The same request, well formed, from the local page does reach it.
    ASSERT_TRUE(navigate(main, kLocalPage));
    EXPECT_EQ(js(main, prelude(shell.invoke_key()) + "return await outcome(endpoint());"),
              (json{{"ok", true}, {"v", {200, "ok", "1"}}}));
    EXPECT_EQ(probe_->callers(), std::vector<std::string>{kLocalOrigin});
  });
  EXPECT_EQ(status, 0);
}

// 100,000 calls in flight at once on each route, both floods at the same
// time from two windows: each call is answered with its own echo,
// through the route its page was meant to use, the pages' callback maps
// are empty afterwards and the shell still answers. KESTREL_E2E_FLOOD_CALLS
// sets a smaller flood where the shell runs several times slower (the
// sanitizer build), so that the run checks memory, not the time limit.
TEST_F(HostileTest, FloodsOfConcurrentCallsAreAnsweredInFullOnBothRoutesAtOnce) {
  const char* size = std::getenv("KESTREL_E2E_FLOOD_CALLS");
  const int asked = size != nullptr ? std::atoi(size) : 0;
  const int calls = asked > 0 ? asked : 100000;
  const std::string flood = "const n = " + std::to_string(calls) + R"(;
    const b = window.__KESTREL_BRIDGE__;
    const before = b.callbacks.size;
    const want = i => 'n' + i;
    const replies = await Promise.all(Array.from({length: n},
        (_, i) => b.invoke('echo', {text: 'n' + i}).then(v => v, e => 'rejected: ' + e)));
    const wrong = replies.map((v, i) => [i, v]).filter(([i, v]) => v !== want(i));
    return {before, after: b.callbacks.size, wrong: wrong.length, firstWrong: wrong.slice(0, 3)};)";
  const json all_answered = {{"before", 0}, {"after", 0}, {"wrong", 0}, {"firstWrong", json::array()}};
  ShellRun run = probe_run({"main", "other"});
  // A page awaiting this many answers can keep its web process too busy to
  // answer the engine for longer than the usual grace, slowest under the
  // sanitizers; this test is about the calls, not about hangs.
  run.recovery.unresponsive_grace = std::chrono::minutes(10);
  const int status = run_shell(std::move(run), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    WebKitWebView* other = shell_view("other");
    ASSERT_TRUE(navigate(main, kLocalMessagePage));
    ASSERT_TRUE(navigate(other, server_.url("/plain")));
    PageScript message_flood(main, flood);
    PageScript endpoint_flood(other, flood);
    ASSERT_TRUE(spin_until([&] { return message_flood.done() && endpoint_flood.done(); }, 300s))
        << "calls that reached the shell: main " << echoes_.count("main", false) << ", other "
        << echoes_.count("other", true) << "; calls still waiting: main "
        << js(main, "return window.__KESTREL_BRIDGE__.callbacks.size;") << ", other "
        << js(other, "return window.__KESTREL_BRIDGE__.callbacks.size;");
    EXPECT_EQ(message_flood.result(), all_answered) << "the local page, message route";
    EXPECT_EQ(endpoint_flood.result(), all_answered) << "the remote page, endpoint route";
    EXPECT_EQ(echoes_.count("main", false), calls);
    EXPECT_EQ(echoes_.count("main", true), 0);
    EXPECT_EQ(echoes_.count("other", true), calls);
    EXPECT_EQ(echoes_.count("other", false), 0);
    for (WebKitWebView* view : {main, other}) {
      EXPECT_EQ(js(view, "return await window.__KESTREL_BRIDGE__.invoke('echo', {text: 'after'});"), "after");
    }
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kestrel::e2e
