// The command bridge in the real web view, on both routes, from local and
// remote pages, with the test program's permission table and `echo`, and a
// probe plugin. The opener's commands are granted but no opener is there.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "test_run.hpp"
#include "http_server.hpp"
#include "main_loop.hpp"
#include "page_eval.hpp"

namespace kestrel::e2e {
namespace {

using nlohmann::json;

// Granted commands: `hit` has a visible effect (every call that reaches
// native code counts); `later` is held unanswered until the test releases
// it, and then answers its `n` from a worker thread, long after the call's
// own dispatch has ended.
class ProbePlugin final : public Plugin {
 public:
  explicit ProbePlugin(std::atomic<int>* hits) : hits_(hits) {}
  std::string_view name() const override { return "probe"; }
  Result<void> setup(ShellHandle& shell) override {
    shell_ = &shell;
    return {};
  }
  bool handle(CommandRequest& r) override {
    if (r.command == "hit") {
      r.resolve(++*hits_);
      return true;
    }
    if (r.command != "later") return false;
    held_.push_back(r);
    return true;
  }

  // The `later` calls waiting for release().
  std::size_t held() const { return held_.size(); }

  // Answers every held call from a worker, and returns once each answer is
  // on its way to the page.
  void release() {
    auto sent = std::make_shared<std::atomic<std::size_t>>(0);
    const std::size_t count = held_.size();
    for (auto& r : std::exchange(held_, {})) {
      shell_->spawn([r, sent] {
        const auto* args = std::get_if<json>(&r.body);
        r.resolve(args != nullptr ? args->value("n", 0) : 0);
        ++*sent;
      });
    }
    EXPECT_TRUE(spin_until([&] { return *sent == count; }, 10s));
  }

 private:
  std::atomic<int>* hits_;
  ShellHandle* shell_ = nullptr;
  std::vector<CommandRequest> held_;
};

// Calls `command` through the bridge and reports {ok, value}.
json call(WebKitWebView* view, const std::string& command, const json& args) {
  auto result = run_js(view, "return await window.__KESTREL_BRIDGE__.invoke(" + json(command).dump() + ", " +
                                 args.dump() + ").then(v => ({ok: true, v}), e => ({ok: false, v: e}));");
  if (!result) return json{{"error", result.error().message}};
  return json::parse(*result);
}

// A framed page's own attempts on both routes, reported to its parent; the
// same page is served as a local asset and by the loopback server.
std::string frame_page() {
  std::ifstream in(std::string(KESTREL_E2E_PAGES_DIR) + "/frame.html", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Expect {
  const char* command;
  json args;
  bool ok;
  json local;   // the reply on a local page in window main
  json remote;  // the reply on a remote page in window main
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.serve("/plain", HttpResponse{200, "text/html; charset=utf-8", "<!doctype html><title>remote</title><p>remote</p>", {}});
    server_.serve("/csp", HttpResponse{200, "text/html; charset=utf-8",
                                       "<!doctype html><meta http-equiv=\"Content-Security-Policy\" "
                                       "content=\"connect-src 'self'\"><title>remote</title>",
                                       {}});
  }

  ShellRun probe_run() {
    ShellRun run = test_run({"main", "other"});
    for (const char* command : {"plugin:probe|hit", "plugin:probe|later"}) {
      run.context.permissions.allowed[command] = run.context.permissions.allowed.at("plugin:window|title");
    }
    auto probe = std::make_unique<ProbePlugin>(&hits_);
    probe_ = probe.get();
    run.plugins.push_back(std::move(probe));
    return run;
  }

  // Calls `later` with `n`, releases it once it is held, and gives the reply.
  json call_later(WebKitWebView* view, int n) {
    if (!run_js(view, "window.laterReply = window.__KESTREL_BRIDGE__.invoke('plugin:probe|later', {n: " +
                          std::to_string(n) + "}).then(v => ({ok: true, v}), e => ({ok: false, v: e})); return 0;")
             .ok() ||
        !spin_until([&] { return probe_->held() == 1; }, 10s)) {
      return json{{"error", "the call was not held"}};
    }
    probe_->release();
    auto reply = run_js(view, "return await window.laterReply;");
    return reply ? json::parse(*reply) : json{{"error", reply.error().message}};
  }

  ScopedProfile profile_{"bridge"};
  LoopbackHttpServer server_;
  std::atomic<int> hits_{0};
  ProbePlugin* probe_ = nullptr;
};

TEST_F(BridgeTest, OutcomesOnBothRoutesFromLocalAndRemotePages) {
  const std::vector<Expect> table = {
      {"echo", {{"text", "World"}}, true, "World", "World"},
      {"echo", {{"text", ""}}, true, "", ""},
      {"echo", {{"text", "\"q\" \\ é ✓ <b>"}}, true, "\"q\" \\ é ✓ <b>", "\"q\" \\ é ✓ <b>"},
      {"echo", {{"text", nullptr}}, false,
       "invalid args `text` for command `echo`: invalid type: null, expected a borrowed string",
       "invalid args `text` for command `echo`: invalid type: null, expected a borrowed string"},
      {"echo", {{"Text", "x"}}, false, "invalid args `text` for command `echo`: command echo missing required key text",
       "invalid args `text` for command `echo`: command echo missing required key text"},
      {"echo", json::object(), false, "invalid args `text` for command `echo`: command echo missing required key text",
       "invalid args `text` for command `echo`: command echo missing required key text"},
      {"Echo", {{"text", "x"}}, false, "Command Echo not found", "Command Echo not found"},
      {"echo ", {{"text", "x"}}, false, "Command echo  not found", "Command echo  not found"},
      {"hello", json::object(), false, "Command hello not found", "Command hello not found"},
      {"plugin:window|title", json::object(), true, "main", "Command plugin:window|title not allowed by ACL"},
      {"plugin:app|name", json::object(), true, std::string(app::kName), "Command plugin:app|name not allowed by ACL"},
      {"plugin:app|version", json::object(), true, std::string(app::kVersion),
       "Command plugin:app|version not allowed by ACL"},
      {"plugin:app|identifier", json::object(), true, std::string(app::kIdentifier),
       "Command plugin:app|identifier not allowed by ACL"},
      {"plugin:tray|new", json::object(), false, "plugin tray not found", "Command plugin:tray|new not allowed by ACL"},
      {"plugin:opener|open_path", {{"path", "/"}}, false, "Command plugin:opener|open_path not allowed by ACL",
       "Command plugin:opener|open_path not allowed by ACL"},
      {"plugin:opener", json::object(), false, "Command plugin:opener not allowed by ACL",
       "Command plugin:opener not allowed by ACL"},
      {"plugin:window|title|x", json::object(), false, "Command plugin:window|title|x not allowed by ACL",
       "Command plugin:window|title|x not allowed by ACL"},
      {"plugin:__kestrel_channel__|fetch", json::object(), false, "channel data not found", "channel data not found"},
  };

  const std::string remote_plain = server_.url("/plain");
  const std::string remote_csp = server_.url("/csp");
  const int status = run_shell(probe_run(), [&](ShellHandle& shell) {
    WebKitWebView* main = shell_view("main");
    ASSERT_NE(main, nullptr);
    // Whether the page can reach the endpoint itself: where it can, the
    // bridge uses it; where the page's policy blocks it, the bridge must
    // have fallen back to the message route.
    const std::string endpoint_probe = R"(
      try {
        const r = await fetch('ipc://localhost/echo', {method: 'POST', body: '{"text":"e"}', headers: {
          'Content-Type': 'application/json', 'Kestrel-Resolve-Id': '1', 'Kestrel-Reject-Id': '2',
          'Kestrel-Invoke-Key': )" + json(std::string(shell.invoke_key())).dump() + R"(}});
        return r.headers.get('Kestrel-Status');
      } catch (e) { return 'blocked'; })";
    struct Page {
      std::string url;
      bool local;
      const char* route;
    };
    const Page pages[] = {{"kestrel://localhost/index.html", true, "endpoint"},
                          {"kestrel://localhost/csp.html", true, "message"},
                          {remote_plain, false, "endpoint"},
                          {remote_csp, false, "message"}};
    for (const auto& page : pages) {
      ASSERT_TRUE(navigate(main, page.url)) << page.url;
      auto reach = run_js(main, endpoint_probe);
      ASSERT_TRUE(reach.ok());
      EXPECT_EQ(*reach, std::string(page.route) == "endpoint" ? "\"ok\"" : "\"blocked\"") << page.url;
      for (const auto& e : table) {
        const json got = call(main, e.command, e.args);
        const json& want = page.local ? e.local : e.remote;
        const bool want_ok = page.local ? e.ok : (e.ok && e.remote == e.local);
        EXPECT_EQ(got, (json{{"ok", want_ok}, {"v", want}}))
            << e.command << " " << e.args.dump() << " on " << page.url << " (" << page.route << " route)";
      }
    }
    // Raw bytes where a keyed argument is read, on both routes.
    const std::string bytes_text =
        "invalid args `text` for command `echo`: command echo expected a value for key text but the IPC call "
        "used a bytes payload";
    for (const char* page : {"kestrel://localhost/index.html", "kestrel://localhost/csp.html"}) {
      ASSERT_TRUE(navigate(main, page));
      auto bytes = run_js(main, "return await window.__KESTREL_BRIDGE__.invoke('echo', new Uint8Array([1, 2]).buffer)"
                                ".then(v => ({ok: true, v}), e => ({ok: false, v: e}));");
      ASSERT_TRUE(bytes.ok());
      EXPECT_EQ(json::parse(*bytes), (json{{"ok", false}, {"v", bytes_text}})) << page;
    }
    // Text that is not valid Unicode is answered, the same on both routes:
    // each lone surrogate reads as U+FFFD, as the web platform reads it.
    for (const char* page : {"kestrel://localhost/index.html", "kestrel://localhost/csp.html"}) {
      ASSERT_TRUE(navigate(main, page));
      auto lone = run_js(main, "return await window.__KESTREL_BRIDGE__.invoke('echo', {text: 'a\\ud800b\\udc00'})"
                               ".then(v => ({ok: true, v}), e => ({ok: false, v: e}));");
      ASSERT_TRUE(lone.ok());
      EXPECT_EQ(json::parse(*lone),
                (json{{"ok", true}, {"v", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"}}))
          << page;
    }
    // The same granted command from window "other" (a local page) is refused.
    WebKitWebView* other = shell_view("other");
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(navigate(other, "kestrel://localhost/index.html"));
    EXPECT_EQ(call(other, "plugin:window|title", json::object()),
              (json{{"ok", false}, {"v", "Command plugin:window|title not allowed by ACL"}}));
    EXPECT_EQ(call(other, "echo", {{"text", "o"}}), (json{{"ok", true}, {"v", "o"}}));
  });
  EXPECT_EQ(status, 0);
}

// On the message route, calls made in one task travel together and each
// gets its own reply, whether it is ready at once or comes from a worker
// later; a later reply never reaches the next document.
TEST_F(BridgeTest, CallsAnsweredAtOnceAndLaterAllSettleOnTheMessageRoute) {
  const int status = run_shell(probe_run(), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_TRUE(navigate(main, "kestrel://localhost/csp.html"));
    for (int round = 0; round < 2; ++round) {  // the second on a renewed standing request
      ASSERT_TRUE(run_js(main, R"(
        const invoke = window.__KESTREL_BRIDGE__.invoke;
        window.settledAtOnce = 0;
        const atOnce = p => p.finally(() => { window.settledAtOnce++; });
        window.mixed = Promise.all([invoke('plugin:probe|later', {n: 1}), atOnce(invoke('echo', {text: 'a'})),
                                    invoke('plugin:probe|later', {n: 2}),
                                    atOnce(invoke('echo', {}).catch(e => 'refused')),
                                    ...Array.from({length: 200},
                                                  (_, i) => atOnce(invoke('echo', {text: String(i)})))]);
        return 0;)").ok());
      // Every call answered at once settles while both later ones are held.
      ASSERT_TRUE(wait_for_js(main, "window.settledAtOnce === 202"));
      ASSERT_EQ(probe_->held(), 2u);
      probe_->release();
      auto mixed = run_js(main, "return await window.mixed;");
      ASSERT_TRUE(mixed.ok()) << mixed.error().message;
      const json got = json::parse(*mixed);
      ASSERT_EQ(got.size(), 204u);
      EXPECT_EQ(got[0], 1);
      EXPECT_EQ(got[1], "a");
      EXPECT_EQ(got[2], 2);
      EXPECT_EQ(got[3], "refused");
      EXPECT_EQ(got[203], "199");
    }
    // A call still waiting when the page goes: its reply, sent once the next
    // page is in, is dropped, and that page's bridge sees nothing of it (a
    // reply it has no callback for would be reported as dropped).
    ASSERT_TRUE(run_js(main, "window.__KESTREL_BRIDGE__.invoke('plugin:probe|later', {n: 3}); return 0;").ok());
    ASSERT_TRUE(spin_until([&] { return probe_->held() == 1; }, 10s));
    ASSERT_TRUE(navigate(main, "kestrel://localhost/csp.html"));
    ASSERT_TRUE(run_js(main, "window.__warned = []; console.warn = (...a) => window.__warned.push(a.join(' ')); "
                             "return 0;").ok());
    ASSERT_EQ(probe_->held(), 1u) << "the reply is still owed when the next page is in";
    probe_->release();
    ASSERT_TRUE(settle_page(main));
    auto warned = run_js(main, "return window.__warned;");
    ASSERT_TRUE(warned.ok());
    EXPECT_EQ(*warned, "[]");
    EXPECT_EQ(call_later(main, 4), (json{{"ok", true}, {"v", 4}}));
  });
  EXPECT_EQ(status, 0);
}

TEST_F(BridgeTest, ScriptsArePresentBeforeThePagesFirstScriptAndAfterReload) {
  const int status = run_shell(probe_run(), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_NE(main, nullptr);
    for (int load = 0; load < 2; ++load) {
      if (load == 0) {
        ASSERT_TRUE(navigate(main, "kestrel://localhost/index.html"));
      } else {
        LoadWatch watch(main);
        webkit_web_view_reload(main);
        ASSERT_TRUE(watch.wait(15s));
      }
      ASSERT_TRUE(wait_for_js(main, "document.readyState === 'complete'"));
      auto saw = run_js(main, "return window.firstPageScriptSaw;");
      ASSERT_TRUE(saw.ok());
      EXPECT_EQ(json::parse(*saw), (json{{"marker", true}, {"bridge", "object"}, {"api", "object"}})) << load;
      auto labels = run_js(main, "return window.__KESTREL_BRIDGE__.metadata;");
      ASSERT_TRUE(labels.ok());
      EXPECT_EQ(json::parse(*labels),
                (json{{"currentWindow", {{"label", "main"}}}, {"currentWebview", {{"label", "main"}}}}));
    }
  });
  EXPECT_EQ(status, 0);
}

TEST_F(BridgeTest, AWrongOrEmptyInvokeKeyGetsNoReplyOnEitherRoute) {
  const int status = run_shell(probe_run(), [&](ShellHandle& shell) {
    WebKitWebView* main = shell_view("main");
    ASSERT_TRUE(navigate(main, "kestrel://localhost/index.html"));
    const std::string good(shell.invoke_key());
    std::string wrong = good;
    wrong.back() = wrong.back() == 'a' ? 'b' : 'a';
    for (const std::string& key : {wrong, std::string(), good.substr(0, 10)}) {
      const std::string k = json(key).dump();
      auto result = run_js(main, R"(
        const endpoint = fetch('ipc://localhost/plugin%3Aprobe%7Chit', {method: 'POST', body: '{}', headers: {
            'Content-Type': 'application/json', 'Kestrel-Resolve-Id': '1', 'Kestrel-Reject-Id': '2',
            'Kestrel-Invoke-Key': )" + k + R"(}}).then(() => 'answered', () => 'failed');
        window.ipc.postMessage(JSON.stringify({command: 'plugin:probe|hit', resolveId: 3, rejectId: 4,
            invokeKey: )" + k + R"(, args: {}, options: {headers: {}}}));
        const timeout = new Promise(r => setTimeout(() => r('no reply'), 1500));
        return await Promise.race([endpoint, timeout]);)");
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ(*result, "\"no reply\"") << "key " << k;
    }
    // The raw calls above were sent before this round trip's answer.
    ASSERT_TRUE(settle_page(main));
    EXPECT_EQ(hits_.load(), 0);
    // The right key through the same raw paths does reach the command.
    EXPECT_EQ(call(main, "plugin:probe|hit", json::object()), (json{{"ok", true}, {"v", 1}}));
  });
  EXPECT_EQ(status, 0);
}

TEST_F(BridgeTest, FramesInsideALocalPageGetNoRightsOfThePage) {
  server_.serve("/frame", HttpResponse{200, "text/html; charset=utf-8", frame_page(), {}});
  const std::string cross_url = server_.url("/frame");
  const int status = run_shell(probe_run(), [&](ShellHandle& shell) {
    WebKitWebView* main = shell_view("main");
    ASSERT_TRUE(navigate(main, "kestrel://localhost/index.html"));
    // Each frame is even given the run's key, and reports what its own
    // script could do with it.
    const std::string key = std::string(shell.invoke_key());
    auto reports = run_js(main, R"(
      const reports = {};
      const all = new Promise(resolve => addEventListener('message', e => {
        reports[e.data.frame] = e.data.seen;
        if (Object.keys(reports).length === 2) resolve(reports);
      }));
      for (const src of ['kestrel://localhost/frame.html', )" + json(cross_url).dump() + R"(]) {
        const f = document.createElement('iframe');
        f.src = src + '#' + encodeURIComponent()" + json(key).dump() + R"();
        document.body.appendChild(f);
      }
      return await all;)", 15s);
    ASSERT_TRUE(reports.ok()) << reports.error().message;
    const json seen = json::parse(*reports);
    const std::string cross_origin = server_.url("");
    EXPECT_EQ(seen["kestrel://localhost"]["ipc"], "undefined");
    EXPECT_EQ(seen["kestrel://localhost"]["handler"], "undefined");
    const json& cross = seen[cross_origin.substr(0, cross_origin.size() - (cross_origin.back() == '/' ? 1 : 0))];
    EXPECT_EQ(cross["ipc"], "undefined");
    EXPECT_EQ(cross["handler"], "undefined");
    EXPECT_EQ(cross["endpoint"], (json{"error", "Command plugin:probe|hit not allowed by ACL"}))
        << "the endpoint takes the frame's own origin";
    ASSERT_TRUE(settle_page(main));  // the frames' calls were sent before their reports
    EXPECT_EQ(hits_.load(), 0) << "no frame reached the command";
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kestrel::e2e
