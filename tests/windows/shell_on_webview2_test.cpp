// The Kestrel shell with the test program's context (tests/e2e/app) on the
// Win32 backend, its web engine on the test runtime, under Wine with real
// windows: the private origin and the command endpoint answering requests
// the runtime raises as a page's, the message route judging the runtime's
// source of each message, and the failure page after a failed load or too
// many process failures. Each run ends with every runtime object released.
#include <gtest/gtest.h>

#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dispatcher.hpp"
#include "fake_runtime.hpp"
#include "kestrel/app.hpp"
#include "kestrel/embedded_asset_store.hpp"
#include "platform/win32/webview2/webview2_engine.hpp"
#include "platform/win32/win32_platform.hpp"
#include "shell/failure_page.hpp"
#include "test_app.hpp"
#include "webview2_test_support.hpp"

namespace kestrel::shell_on_webview2 {
// The pages of shell_pages/, packed at build time.
extern const EmbeddedAssetTable pages;
}  // namespace kestrel::shell_on_webview2

namespace kestrel::webview2_fake {
namespace {

using json = nlohmann::json;
using test::pump_for;
using test::pump_until;

const std::string kLocal = "http://kestrel.localhost";
const std::string kRemote = "https://remote.test";
const std::string kFailurePage = kLocal + std::string(kFailurePagePath);
constexpr const char* kPolicy = "default-src 'self'; img-src 'self' data:";

// The test program's commands, and `later`, which the test answers itself.
struct Commands {
  int echoes = 0;
  std::vector<CommandRequest> held;

  AppCommandHandler handler() {
    return [this](CommandRequest& request) {
      if (request.command == "later") {
        held.push_back(request);
        return true;
      }
      if (request.command == "echo") ++echoes;
      return e2e::app::handle_command(request);
    };
  }
};

// A shell of the test program with one window, `main`, at the private
// origin's start page, on a Win32 backend whose engine runs on the fixture's
// test runtime. Afterwards the runtime must have every object back.
class ShellOnTestRuntime : public ::testing::Test {
 protected:
  void TearDown() override {
    pump_for(50);
    EXPECT_EQ(runtime.live_objects(), (std::map<std::string, int>{})) << "runtime objects the shell still holds";
  }

  // Runs the shell and `body` on its UI thread once main's first document
  // has been served and committed; then closes the windows. The run's exit
  // status.
  int run(const std::function<void(ShellHandle&)>& body) {
    Assembly assembly(std::make_unique<win32::Win32Platform>([this](win32::WindowHost& host, EventSink sink) {
      return win32::webview2::make_engine(host, std::move(sink), runtime.loader(),
                                          [this](DWORD pid) { return runtime.end_process(pid); });
    }));
    assembly.set_command_table(commands.handler());
    assembly.set_recovery(recovery);
    assembly.set_web_process_ended_hook([this](const WebProcessEnded& end) { process_ends.push_back(end); });
    // The runtime may have served earlier runs of the same test.
    main_view = runtime.view_count() + 1;
    assembly.set_setup_hook([this, &body](ShellHandle& shell) {
      const bool started = pump_until(
          [this] {
            return runtime.view_count() == main_view &&
                   std::ranges::count(names_of(main_view), "Runtime.Document") == 1;
          },
          10000);
      if (started) {
        pump_for(50);  // the document's content loading and completion
        body(shell);
      } else {
        ADD_FAILURE() << "main's start page was never served";
      }
      shell.platform().window_system().close_all_windows();
      return Result<void>{};
    });
    auto context = e2e::app::make_context();
    if (!context) {
      ADD_FAILURE() << context.error().message;
      return -1;
    }
    WindowDefinition main;
    main.title = "main";
    main.use_https_scheme = https_scheme;
    context->configuration.app.windows.push_back(main);
    context->configuration.app.security.csp = std::string(kPolicy);
    context->assets = std::make_shared<EmbeddedAssetStore>(shell_on_webview2::pages);
    auto shell = std::move(assembly).build(std::move(*context));
    if (!shell) {
      ADD_FAILURE() << "the shell was not built: " << shell.error().message;
      return -1;
    }
    return (*shell)->run({});
  }

  std::vector<std::string> names_of(int view) const {
    std::vector<std::string> names;
    for (const Call& call : runtime.calls_of(view)) names.push_back(call.name);
    return names;
  }

  // The last request for `uri` the engine answered, of any web view of
  // this run.
  std::shared_ptr<const Exchange> served(const std::string& uri) const {
    std::shared_ptr<const Exchange> found;
    for (int v = main_view; v <= runtime.view_count(); ++v) {
      for (const auto& exchange : runtime.view(v).exchanges()) {
        if (exchange->request.uri == uri && exchange->state == Exchange::State::answered) found = exchange;
      }
    }
    return found;
  }

  // Whether any web view of this run was asked to navigate to `uri`.
  bool navigated_to(const std::string& uri) const {
    for (int v = main_view; v <= runtime.view_count(); ++v) {
      const auto all = runtime.view(v).texts_of("WebView.Navigate");
      if (std::find(all.begin(), all.end(), uri) != all.end()) return true;
    }
    return false;
  }

  FakeRuntime runtime;
  int main_view = 0;  // the number of the run's first web view
  Commands commands;
  RecoveryOptions recovery;
  bool https_scheme = false;  // main's useHttpsScheme
  std::vector<WebProcessEnded> process_ends;
};

std::string sha256_source(const std::string& text) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return "(no SHA-256)";
  UCHAR digest[32];
  const NTSTATUS hashed = BCryptHash(algorithm, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(text.data())),
                                     static_cast<ULONG>(text.size()), digest, sizeof digest);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (hashed != 0) return "(hashing failed)";
  char base64[64];
  DWORD size = sizeof base64;
  if (!CryptBinaryToStringA(digest, sizeof digest, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, base64, &size)) {
    return "(no base64)";
  }
  return "'sha256-" + std::string(base64, size) + "'";
}

// The text of the first inline script element of `html`.
std::string first_inline_script(const std::string& html) {
  const auto open = html.find("<script>");
  const auto close = html.find("</script>", open);
  if (open == std::string::npos || close == std::string::npos) return "(no inline script)";
  return html.substr(open + 8, close - open - 8);
}

// The sources of `directive` in a policy text.
std::vector<std::string> sources_of(const std::string& policy, const std::string& directive) {
  std::vector<std::string> sources;
  std::size_t at = 0;
  while (at < policy.size()) {
    auto end = policy.find(';', at);
    if (end == std::string::npos) end = policy.size();
    std::string piece = policy.substr(at, end - at);
    piece.erase(0, piece.find_first_not_of(' '));
    if (piece.starts_with(directive + " ")) {
      std::size_t word = directive.size() + 1;
      while (word < piece.size()) {
        auto space = piece.find(' ', word);
        if (space == std::string::npos) space = piece.size();
        if (space > word) sources.push_back(piece.substr(word, space - word));
        word = space + 1;
      }
    }
    at = end + 1;
  }
  return sources;
}

bool has(const std::vector<std::string>& all, const std::string& one) {
  return std::find(all.begin(), all.end(), one) != all.end();
}

WebRequest page_request(std::string uri) {
  WebRequest request;
  request.uri = std::move(uri);
  return request;
}

std::shared_ptr<const Exchange> settled(FakeView view, WebRequest request) {
  auto exchange = view.request(std::move(request));
  pump_until([&] { return exchange->state != Exchange::State::waiting; }, 5000);
  return exchange;
}

// A call on the endpoint as a page's bridge sends it.
WebRequest endpoint_call(const std::string& command, const std::string& origin, const std::string& key,
                         const std::string& body) {
  WebRequest request;
  std::string encoded;
  for (unsigned char c : command) {
    static const char hex[] = "0123456789ABCDEF";
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  request.uri = "http://ipc.localhost/" + encoded;
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"},
                     {"Kestrel-Resolve-Id", "11"},
                     {"Kestrel-Reject-Id", "12"},
                     {"Kestrel-Invoke-Key", key},
                     {"Origin", origin}};
  request.body = body;
  request.context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
  return request;
}

TEST_F(ShellOnTestRuntime, ThePrivateOriginServesTheFrontEndUnderItsPolicy) {
  struct Case {
    std::string path;
    int status;
    const char* content_type;
    const char* shows;  // the text the body holds
    bool document;      // an HTML document of the front end, under its policy
  };
  const Case cases[] = {
      {"/", 200, "text/html", "start page", true},
      {"/index.html", 200, "text/html", "start page", true},
      {"/about", 200, "text/html", "about page", true},                   // + ".html"
      {"/docs/", 200, "text/html", "docs page", true},                    // + "/index.html"
      {"/no/such/page?q=1#top", 200, "text/html", "start page", true},    // the start page, last
      {"/main.js", 200, "text/javascript", "mainScriptRan", false},
      {"/__kestrel/failure.html", 404, "text/plain", "not found", false},  // nothing to report
      {"/__kestrel/other.html", 404, "text/plain", "not found", false},
  };
  // The window's private origin in either form it may ask for.
  for (const bool https : {false, true}) {
    SCOPED_TRACE(https ? "https" : "http");
    https_scheme = https;
    const std::string origin = https ? "https://kestrel.localhost" : kLocal;
    const int status = run([&](ShellHandle& shell) {
      FakeView view = runtime.view(main_view);
      EXPECT_EQ(view.texts_of("WebView.Navigate"), (std::vector<std::string>{origin + "/"}));
      const auto start = served(origin + "/");
      ASSERT_NE(start, nullptr) << "the start page's own request";
      EXPECT_EQ(start->response.status, 200);

      const auto script = settled(view, page_request(origin + "/main.js"));
      ASSERT_EQ(script->state, Exchange::State::answered);
      for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto exchange = settled(view, page_request(origin + c.path));
        ASSERT_EQ(exchange->state, Exchange::State::answered);
        const WebResponse& response = exchange->response;
        EXPECT_EQ(response.status, c.status);
        EXPECT_TRUE(header_value(response.headers, "Content-Type").value_or("").starts_with(c.content_type))
            << header_value(response.headers, "Content-Type").value_or("(none)");
        EXPECT_NE(response.body.find(c.shows), std::string::npos) << response.body;
        const auto policy = header_value(response.headers, "Content-Security-Policy");
        if (!c.document) {
          // The shell's own pages keep their strict policy; a script has none.
          const std::optional<std::string> expected =
              c.status == 404 ? std::optional<std::string>(kFailurePagePolicy) : std::nullopt;
          EXPECT_EQ(policy, expected);
          continue;
        }
        EXPECT_EQ(header_value(response.headers, "Access-Control-Allow-Origin"), origin);
        ASSERT_TRUE(policy);
        EXPECT_EQ(sources_of(*policy, "default-src"), (std::vector<std::string>{"'self'"})) << *policy;
        EXPECT_EQ(sources_of(*policy, "img-src"), (std::vector<std::string>{"'self'", "data:"})) << *policy;
        // Every script of the front end may run, its inline ones by their
        // hashes, and nothing else.
        const auto scripts = sources_of(*policy, "script-src");
        EXPECT_TRUE(has(scripts, "'self'")) << *policy;
        EXPECT_TRUE(has(scripts, sha256_source(script->response.body))) << *policy;
        if (std::string(c.shows) == "start page") {
          EXPECT_TRUE(has(scripts, sha256_source(first_inline_script(response.body)))) << *policy;
        }
        EXPECT_FALSE(has(scripts, "'unsafe-inline'")) << *policy;
      }

      // Its pages call commands on the endpoint of the same form.
      WebRequest call = endpoint_call("echo", origin, std::string(shell.invoke_key()), R"({"text":"same form"})");
      if (https) call.uri.replace(0, 4, "https");
      const auto answer = settled(view, call);
      ASSERT_EQ(answer->state, Exchange::State::answered);
      EXPECT_EQ(header_value(answer->response.headers, "Kestrel-Status"), "ok");
      EXPECT_EQ(answer->response.body, R"("same form")");
    });
    EXPECT_EQ(status, 0);
  }
}

TEST_F(ShellOnTestRuntime, TheEndpointAnswersCallsAndRefusesWhatThePageMayNotDo) {
  enum class Key { right, forged, empty };
  struct Case {
    const char* name;
    std::string command;
    std::string origin;
    Key sent;
    std::string body;
    std::optional<int> status;  // none: the request stays open, unanswered
    const char* kestrel_status;
    std::string reply;
  };
  const std::string version = "plugin:app|version";
  const Case cases[] = {
      {"an application command", "echo", kLocal, Key::right, R"({"text":"hi there"})", 200, "ok", R"("hi there")"},
      {"a built-in group's command", version, kLocal, Key::right, "{}", 200, "ok", R"("0.3.1")"},
      {"a remote page may not call it", version, kRemote, Key::right, "{}", 200, "error",
       json(not_allowed_text(version)).dump()},
      {"a forged key gets no answer", "echo", kLocal, Key::forged, R"({"text":"forged"})", std::nullopt, nullptr, ""},
      {"an empty key gets no answer", "echo", kLocal, Key::empty, R"({"text":"empty"})", std::nullopt, nullptr, ""},
  };
  const int status = run([&](ShellHandle& shell) {
    FakeView view = runtime.view(main_view);
    const std::string key(shell.invoke_key());
    ASSERT_FALSE(key.empty());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string sent_key = c.sent == Key::right ? key : c.sent == Key::forged ? key + "x" : "";
      const int echoes = commands.echoes;
      auto exchange = view.request(endpoint_call(c.command, c.origin, sent_key, c.body));
      if (!c.status) {
        pump_for(300);
        EXPECT_EQ(exchange->state, Exchange::State::waiting) << "a wrong key is answered by nothing";
        EXPECT_TRUE(exchange->deferred) << "the request is held open, not left to the network";
        EXPECT_EQ(commands.echoes, echoes) << "the command ran";
        continue;
      }
      ASSERT_TRUE(pump_until([&] { return exchange->state != Exchange::State::waiting; }, 5000));
      ASSERT_EQ(exchange->state, Exchange::State::answered);
      const WebResponse& response = exchange->response;
      EXPECT_EQ(response.status, *c.status);
      EXPECT_EQ(header_value(response.headers, "Kestrel-Status"), c.kestrel_status);
      EXPECT_EQ(header_value(response.headers, "Content-Type"), "application/json");
      EXPECT_EQ(header_value(response.headers, "Access-Control-Allow-Origin"), c.origin);
      EXPECT_EQ(header_value(response.headers, "Access-Control-Expose-Headers"), "Kestrel-Status");
      EXPECT_EQ(response.body, c.reply);
    }

    // What the page's fetch sends before its call, and a request that is no
    // call at all: answered by the endpoint itself, no command run.
    struct Transport {
      const char* method;
      int status;
      std::vector<std::pair<std::string, std::string>> headers;
      std::string body;
    };
    const Transport transports[] = {
        {"OPTIONS", 204,
         {{"Access-Control-Allow-Origin", kLocal},
          {"Access-Control-Allow-Methods", "POST, OPTIONS"},
          {"Access-Control-Allow-Headers", "*"},
          {"Access-Control-Expose-Headers", "Kestrel-Status"}},
         ""},
        {"GET", 405, {{"Content-Type", "text/plain"}}, "only POST and OPTIONS are allowed"},
    };
    for (const Transport& t : transports) {
      SCOPED_TRACE(t.method);
      const int echoes = commands.echoes;
      WebRequest request = endpoint_call("echo", kLocal, key, "");
      request.method = t.method;
      const auto exchange = settled(view, request);
      ASSERT_EQ(exchange->state, Exchange::State::answered);
      EXPECT_EQ(exchange->response.status, t.status);
      for (const auto& [name, value] : t.headers) EXPECT_EQ(header_value(exchange->response.headers, name), value);
      EXPECT_EQ(header_value(exchange->response.headers, "Kestrel-Status"), std::nullopt);
      EXPECT_EQ(exchange->response.body, t.body);
      EXPECT_EQ(commands.echoes, echoes);
    }
  });
  EXPECT_EQ(status, 0);
}

// The page's side of the message route, as the route script speaks it.
std::string hello(const std::string& token) { return "h" + token; }
std::string posted(const std::string& token, const json& message) { return "m" + token + "\n" + message.dump(); }
json call(const std::string& command, std::uint32_t resolve, const std::string& key, json args = json::object()) {
  return {{"command", command},
          {"resolveId", resolve},
          {"rejectId", resolve + 1},
          {"invokeKey", key},
          {"args", std::move(args)},
          {"options", {{"headers", json::object()}}}};
}

TEST_F(ShellOnTestRuntime, TheMessageRouteJudgesEachMessageByTheRuntimesSource) {
  const std::string page = kLocal + "/";
  const std::string remote_page = kRemote + "/page";
  const std::string version = "plugin:app|version";
  const int status = run([&](ShellHandle& shell) {
    FakeView view = runtime.view(main_view);
    const std::string key(shell.invoke_key());
    const std::string token = "00112233aabbccdd";
    view.message_from(page, hello(token));
    auto replies = [&] { return view.texts_of("WebView.PostWebMessageAsString"); };

    struct Case {
      const char* name;
      std::string source;
      json message;
      std::optional<std::string> reply;  // to the document, after its token; none: no reply
    };
    const Case cases[] = {
        {"an application command", page, call("echo", 1, key, {{"text", "hi"}}), "j1\n\"hi\""},
        {"a built-in group's command", page, call(version, 3, key), "j3\n\"0.3.1\""},
        {"the same from a remote source", remote_page, call(version, 5, key),
         "j6\n" + json(not_allowed_text(version)).dump()},
        {"the shell's own failure page", kFailurePage, call(version, 15, key),
         "j16\n" + json(not_allowed_text(version)).dump()},
        {"a forged key", page, call("echo", 7, key + "x", {{"text", "forged"}}), std::nullopt},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const auto before = replies().size();
      view.message_from(c.source, posted(token, c.message));
      if (!c.reply) {
        pump_for(300);
        EXPECT_EQ(replies().size(), before);
        continue;
      }
      ASSERT_TRUE(pump_until([&] { return replies().size() > before; }, 5000));
      EXPECT_EQ(replies().back(), token + "\n" + *c.reply);
    }

    // A reply made later reaches the document that asked while it is
    // still there...
    view.message_from(page, posted(token, call("later", 9, key)));
    ASSERT_TRUE(pump_until([&] { return commands.held.size() == 1; }));
    commands.held.back().resolve("in time");
    ASSERT_TRUE(pump_until([&] { return replies().back() == token + "\nj9\n\"in time\""; }));

    // ...and is dropped once another document has replaced it, even when
    // the new one has said hello.
    view.message_from(page, posted(token, call("later", 11, key)));
    ASSERT_TRUE(pump_until([&] { return commands.held.size() == 2; }));
    const auto before = replies().size();
    view.navigate_from_page(kLocal + "/about");
    ASSERT_TRUE(pump_until([&] { return std::ranges::count(names_of(1), "Runtime.Document") == 2; }));
    pump_for(50);
    const std::string next = "ffeeddccbbaa9988";
    view.message_from(kLocal + "/about", hello(next));
    pump_for(50);
    commands.held.back().resolve("too late");
    pump_for(300);
    EXPECT_EQ(replies().size(), before) << replies().back();
    // The new document's own calls are answered under its token.
    view.message_from(kLocal + "/about", posted(next, call("echo", 13, key, {{"text", "again"}})));
    ASSERT_TRUE(pump_until([&] { return replies().size() > before; }));
    EXPECT_EQ(replies().back(), next + "\nj13\n\"again\"");
  });
  EXPECT_EQ(status, 0);
}

TEST_F(ShellOnTestRuntime, AFailedMainFrameLoadShowsTheFailurePage) {
  struct Case {
    const char* name;
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    const char* kind;  // the failure page's; null: no failure page
    bool retried;      // the address is loaded again by itself
  };
  const Case cases[] = {
      {"host not found", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, "host-not-found", true},
      {"connection refused", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, "connection-refused", true},
      {"certificate expired", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, "insecure", false},
      {"cancelled", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, nullptr, false},
  };
  recovery.first_retry = std::chrono::milliseconds(400);
  const std::string address = "https://unreachable.test/app";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int status = run([&](ShellHandle&) {
      FakeView view = runtime.view(main_view);
      view.fail_next_navigation(c.status);
      view.navigate_from_page(address);
      if (c.kind == nullptr) {
        pump_for(800);
        EXPECT_FALSE(navigated_to(kFailurePage));
        EXPECT_FALSE(navigated_to(address));
        return;
      }
      ASSERT_TRUE(pump_until([&] { return served(kFailurePage) != nullptr; }, 5000)) << "no failure page";
      EXPECT_EQ(view.texts_of("WebView.Navigate").back(), kFailurePage);
      const WebResponse& page = served(kFailurePage)->response;
      EXPECT_EQ(page.status, 200);
      EXPECT_EQ(header_value(page.headers, "Content-Security-Policy"), std::string(kFailurePagePolicy));
      EXPECT_NE(page.body.find("data-failure=\"" + std::string(c.kind) + "\""), std::string::npos) << page.body;
      EXPECT_NE(page.body.find(address), std::string::npos) << page.body;
      EXPECT_EQ(pump_until([&] { return navigated_to(address); }, 2000), c.retried);
    });
    EXPECT_EQ(status, 0);
  }
}

TEST_F(ShellOnTestRuntime, ThreeProcessFailuresWithinAMinuteShowTheFailurePage) {
  struct Case {
    const char* name;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    bool new_web_view;  // the runtime takes the controller with the process
  };
  const Case cases[] = {
      {"the renderer", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, false},
      {"the browser", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    process_ends.clear();
    const int status = run([&](ShellHandle&) {
      const int first = main_view;
      for (int end = 1; end <= 3; ++end) {
        SCOPED_TRACE(end);
        FakeView view = runtime.view(runtime.view_count());
        const auto documents = std::ranges::count(names_of(view.index()), "Runtime.Document");
        view.fail_process(c.kind);
        ASSERT_TRUE(pump_until([&] { return process_ends.size() == static_cast<std::size_t>(end); }, 5000));
        EXPECT_EQ(process_ends.back().url, kLocal + "/");
        if (end == 3) break;
        EXPECT_TRUE(process_ends.back().reloading);
        // The page comes back: reloaded in the same web view, or loaded in a
        // new one when the browser process went.
        ASSERT_TRUE(pump_until(
            [&] {
              if (c.new_web_view) {
                return runtime.view_count() == first + end &&
                       std::ranges::count(names_of(first + end), "Runtime.Document") == 1;
              }
              return std::ranges::count(names_of(view.index()), "Runtime.Document") == documents + 1;
            },
            5000))
            << "the page did not come back";
        pump_for(50);
      }
      EXPECT_FALSE(process_ends.back().reloading) << "the third end within a minute";
      ASSERT_TRUE(pump_until([&] { return served(kFailurePage) != nullptr; }, 5000)) << "no failure page";
      const WebResponse& page = served(kFailurePage)->response;
      EXPECT_NE(page.body.find("data-failure=\"crashed\""), std::string::npos) << page.body;
      EXPECT_NE(page.body.find("3 times within a minute"), std::string::npos) << page.body;
      EXPECT_NE(page.body.find(kLocal + "/"), std::string::npos) << "the page to go back to";
      EXPECT_EQ(runtime.view_count(), c.new_web_view ? first + 3 : first);
      // A web view made anew has the page's scripts again, before its page.
      const auto scripts = runtime.view(first).texts_of("WebView.AddScriptToExecuteOnDocumentCreated");
      EXPECT_FALSE(scripts.empty());
      for (int v = first + 1; v <= runtime.view_count(); ++v) {
        EXPECT_EQ(runtime.view(v).texts_of("WebView.AddScriptToExecuteOnDocumentCreated"), scripts) << v;
      }
    });
    EXPECT_EQ(status, 0);
  }
}

// The engine reports the renderer unresponsive; after the grace the shell
// has it ended, counts that one end and reloads the page once.
TEST_F(ShellOnTestRuntime, AHungPageIsEndedAndReloadedOnce) {
  recovery.unresponsive_grace = std::chrono::milliseconds(200);
  const int status = run([&](ShellHandle&) {
    FakeView view = runtime.view(main_view);
    const DWORD renderer = runtime.renderer_of(main_view);
    const auto documents = std::ranges::count(names_of(main_view), "Runtime.Document");
    view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    pump_for(50);
    EXPECT_TRUE(process_ends.empty()) << "ended before the grace";
    ASSERT_TRUE(pump_until([&] { return !process_ends.empty(); }, 5000)) << "never ended";
    EXPECT_EQ(process_ends.front().reason, WebProcessEndReason::unresponsive);
    EXPECT_TRUE(process_ends.front().reloading);
    ASSERT_TRUE(pump_until(
        [&] { return std::ranges::count(names_of(main_view), "Runtime.Document") == documents + 1; }, 5000))
        << "the page did not come back";
    pump_for(200);
    EXPECT_EQ(process_ends.size(), 1u) << "the end the shell asked for, counted again as a crash";
    EXPECT_EQ(std::ranges::count(names_of(main_view), "WebView.Reload"), 1);
    EXPECT_EQ(runtime.view_count(), main_view) << "the same web view";
    std::vector<std::string> ended;
    for (const Call& call : runtime.calls_of(0)) {
      if (call.name == "Process.Terminate") ended.push_back(call.args.front());
    }
    EXPECT_EQ(ended, std::vector<std::string>{std::to_string(renderer)});
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kestrel::webview2_fake
