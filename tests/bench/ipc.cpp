// `greet` round trips from a page, on each route of the command bridge,
// through Velmora's shell and through the bare engine in the same process:
// a plain custom-scheme handler answering a fetch POST (endpoint route), a
// plain script message handler answering by a script that calls a page
// resolver, and a script message handler with reply, the engine's fastest
// way back (message route). On the endpoint route two more rows split the
// difference: the shell's endpoint fetched by hand with its headers, which
// leaves out the page side of `invoke`, and the bare endpoint fetched with
// the same headers. On the message route three more: the handler with
// reply, the bare engine behind the shell's own isolated-world route
// (window.ipc), which shows what the safe route costs by itself, and the
// shell fed hand-made call messages through window.ipc, which leaves out
// the page side of `invoke` but keeps the dispatcher and the callback
// runner. Each engine runs sequential calls and, separately, many calls in
// flight at once. Needs a display (run it under tests/e2e/xvfb-run.sh).

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/greet.hpp"
#include "context/app_context.hpp"
#include "core/ipc_protocol.hpp"
#include "harness.hpp"
#include "velmora_run.hpp"
#include "kestrel_opener/opener.hpp"
#include "main_loop.hpp"
#include "page_eval.hpp"
#include "platform/gtk/idle_task.hpp"
#include "platform/gtk/message_route.hpp"

namespace {

using namespace kestrel::e2e;
using nlohmann::json;
namespace fs = std::filesystem;

// Short rounds, many of them, alternating between shell and bare: on a
// loaded machine the load shifts within seconds, and short alternating
// rounds let both sides see the same share of it.
constexpr int kCalls = 250;  // per measured sequential round
constexpr int kInFlight = 3000;  // per measured concurrent round
constexpr int kWarmupCalls = 200;
constexpr int kRounds = 21;

const std::string kWant = velmora::greeting_for("x");

// ---- The bare engine: one web view, its own context, nothing on top. ----

constexpr const char* kBarePageScheme = "benchpage";
constexpr const char* kBareCallScheme = "benchbare";
constexpr const char* kBarePage = "<!doctype html><meta charset=\"utf-8\"><title>bare</title><p>bare</p>";

class BareEngine {
 public:
  // With `safe_route`, page messages come through the shell's window.ipc
  // route instead of a page-world handler.
  BareEngine(const fs::path& profile, bool safe_route) {
    manager_ = webkit_website_data_manager_new("base-data-directory", (profile / "data").c_str(),
                                               "base-cache-directory", (profile / "cache").c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager_);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    for (const char* scheme : {kBarePageScheme, kBareCallScheme}) {
      webkit_web_context_register_uri_scheme(context_, scheme, &BareEngine::on_scheme_request, this, nullptr);
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    content_ = webkit_user_content_manager_new();
    if (safe_route) {
      kestrel::gtk::install_message_route(content_);
      const kestrel::gtk::MessageSignalHandler on_route = &BareEngine::on_route_message;
      g_signal_connect(content_, kestrel::gtk::kMessageSignal, G_CALLBACK(on_route), this);
    } else {
      g_signal_connect(content_, "script-message-received::bench", G_CALLBACK(&BareEngine::on_message), this);
      webkit_user_content_manager_register_script_message_handler(content_, "bench");
      const kestrel::gtk::MessageSignalHandler on_reply = &BareEngine::on_message_with_reply;
      g_signal_connect(content_, "script-message-with-reply-received::benchreply", G_CALLBACK(on_reply), this);
      webkit_user_content_manager_register_script_message_handler_with_reply(content_, "benchreply", nullptr);
    }

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "bare");
    gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_, nullptr));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    if (safe_route) {
      g_signal_connect(view_, "load-changed",
                       G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                         if (event != WEBKIT_LOAD_COMMITTED) return;
                         kestrel::gtk::open_message_route(view, static_cast<BareEngine*>(self)->replies_.new_document());
                       }),
                       this);
    }
    gtk_widget_show_all(window_);
  }

  ~BareEngine() {
    gtk_widget_destroy(window_);
    g_object_unref(content_);
    g_object_unref(context_);
    g_object_unref(manager_);
  }

  BareEngine(const BareEngine&) = delete;
  BareEngine& operator=(const BareEngine&) = delete;

  WebKitWebView* view() const { return view_; }
  int preflights() const { return preflights_; }

 private:
  static void respond(WebKitURISchemeRequest* request, int status, const char* type, std::string body,
                      const std::vector<std::pair<const char*, const char*>>& headers) {
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(out, "Content-Type", type);
    for (const auto& [name, value] : headers) soup_message_headers_append(out, name, value);
    webkit_uri_scheme_response_set_http_headers(response, out);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* bare = static_cast<BareEngine*>(self);
    const std::string scheme = webkit_uri_scheme_request_get_scheme(request);
    if (scheme == kBarePageScheme) {
      respond(request, 200, "text/html", kBarePage, {});
      return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const std::vector<std::pair<const char*, const char*>> cors = {
        {"Access-Control-Allow-Origin", "benchpage://localhost"}};
    if (method != nullptr && std::string_view(method) == "OPTIONS") {
      ++bare->preflights_;
      respond(request, 204, "text/plain", "",
              {{"Access-Control-Allow-Origin", "benchpage://localhost"},
               {"Access-Control-Allow-Methods", "POST, OPTIONS"},
               {"Access-Control-Allow-Headers", "*"}});
      return;
    }
    std::string body;
    if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
      char chunk[4096];
      for (gssize got; (got = g_input_stream_read(in, chunk, sizeof chunk, nullptr, nullptr)) > 0;) {
        body.append(chunk, static_cast<std::size_t>(got));
      }
      g_object_unref(in);
    }
    const json args = json::parse(body, nullptr, false);
    if (!args.is_object() || !args["name"].is_string()) {
      respond(request, 400, "text/plain", "bad arguments", cors);
      return;
    }
    respond(request, 200, "application/json", json(velmora::greeting_for(args["name"].get<std::string>())).dump(),
            cors);
  }

  // Answers {id, name}: by running the page's resolver, as a plain handler
  // would, or through the shell's route reply, which the route's page side
  // hands to the page bridge's runCallback (the page setup points it at
  // the resolver).
  void answer(const std::string& text, const std::function<void(std::string)>& route_reply) {
    const json message = json::parse(text, nullptr, false);
    if (!message.is_object() || !message["id"].is_number_unsigned() || !message["name"].is_string()) return;
    const auto id = message["id"].get<std::uint32_t>();
    const std::string greeting = json(velmora::greeting_for(message["name"].get<std::string>())).dump();
    if (route_reply) {
      route_reply(kestrel::message_reply_text(kestrel::Reply{true, kestrel::Reply::Kind::json, greeting}, id));
      return;
    }
    const std::string script = "window.__benchResolve(" + std::to_string(id) + ", " + greeting + ");";
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    static_cast<BareEngine*>(self)->answer(text, nullptr);
    g_free(text);
  }

  // Answers {name} with the greeting as the message's own reply.
  static gboolean on_message_with_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                        gpointer) {
    char* text = jsc_value_to_string(value);
    const json message = json::parse(text, nullptr, false);
    g_free(text);
    if (message.is_object() && message["name"].is_string()) {
      const std::string greeting = velmora::greeting_for(message["name"].get<std::string>());
      JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), greeting.c_str());
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
    }
    return TRUE;
  }

  static gboolean on_route_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer self) {
    auto* bare = static_cast<BareEngine*>(self);
    kestrel::gtk::receive_route_message(bare->replies_, value, reply,
                                        [bare](kestrel::PageMessage message) { bare->answer(message.body, message.reply); });
    return TRUE;
  }

  WebKitWebsiteDataManager* manager_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  kestrel::RouteReplies replies_{kestrel::gtk::add_idle_task};
  int preflights_ = 0;
};

// ---- The page-side loops. Each returns {ms, bad} for `n` sequential calls. ----

std::string timed_loop(const std::string& setup, const std::string& one_call, int n) {
  return setup + "\nconst want = " + json(kWant).dump() + ";\nlet bad = 0;\nconst t0 = performance.now();\n" +
         "for (let i = 0; i < " + std::to_string(n) + "; i++) {\n  const v = " + one_call +
         ";\n  if (v !== want) bad++;\n}\nreturn {ms: performance.now() - t0, bad};";
}

// All `n` calls started at once; done when the last has answered.
std::string timed_flight(const std::string& setup, const std::string& one_call, int n) {
  return setup + "\nconst want = " + json(kWant).dump() + ";\nconst t0 = performance.now();\n" +
         "const vs = await Promise.all(Array.from({length: " + std::to_string(n) + "}, async () => " + one_call +
         "));\nreturn {ms: performance.now() - t0, bad: vs.filter(v => v !== want).length};";
}

constexpr const char* kShellCall = "await window.__KESTREL_BRIDGE__.invoke('greet', {name: 'x'})";

constexpr const char* kBareFetchCall =
    "await (await fetch('benchbare://localhost/greet', {method: 'POST', body: JSON.stringify({name: 'x'}), "
    "headers: {'Content-Type': 'application/json'}})).json()";

constexpr const char* kBareMessageSetup =
    "const pending = new Map();\n"
    "let seq = 0;\n"
    "window.__benchResolve = (id, v) => { const r = pending.get(id); pending.delete(id); r(v); };";
constexpr const char* kBareMessageCall =
    "await new Promise(resolve => { const id = ++seq; pending.set(id, resolve); "
    "window.webkit.messageHandlers.bench.postMessage(JSON.stringify({id, name: 'x'})); })";
constexpr const char* kBareReplyCall =
    "await window.webkit.messageHandlers.benchreply.postMessage(JSON.stringify({name: 'x'}))";
constexpr const char* kBareRouteSetup =
    "const pending = new Map();\n"
    "let seq = 0;\n"
    "window.__KESTREL_BRIDGE__ = {runCallback: (id, v) => { const r = pending.get(id); pending.delete(id); r(v); }};";
constexpr const char* kBareRouteCall =
    "await new Promise(resolve => { const id = ++seq; pending.set(id, resolve); "
    "window.ipc.postMessage(JSON.stringify({id, name: 'x'})); })";

// A call message as the bridge would post it, with one callback for the
// reply (the reject id is never answered for greet).
std::string raw_message_setup(std::string_view invoke_key) {
  return "const bridge = window.__KESTREL_BRIDGE__;\nconst head = '{\"command\":\"greet\",\"invokeKey\":' + " +
         json(json(std::string(invoke_key)).dump()).dump() + ";";
}
constexpr const char* kRawMessageCall =
    "await new Promise(resolve => { const id = bridge.registerCallback(resolve, true); "
    "window.ipc.postMessage(head + ',\"resolveId\":' + id + ',\"rejectId\":' + ((id ^ 1) >>> 0) + "
    "',\"args\":{\"name\":\"x\"}}'); })";

// A POST with the shell's own request headers, read as JSON, without the
// page side of `invoke`: against the shell's endpoint it leaves out the
// bridge's callbacks and the reading of the reply's headers; against the
// bare endpoint, which ignores the headers, it shows what carrying them
// costs the engine.
std::string key_setup(std::string_view invoke_key) {
  return "const key = " + json(std::string(invoke_key)).dump() + ";";
}
std::string fetch_with_our_headers(std::string_view url) {
  return "await (await fetch('" + std::string(url) +
         "', {method: 'POST', body: JSON.stringify({name: 'x'}), headers: {'content-type': 'application/json', "
         "'kestrel-resolve-id': '1', 'kestrel-reject-id': '2', 'kestrel-invoke-key': key}})).json()";
}

struct Engine {
  const char* name;
  WebKitWebView* view;
  std::string setup;
  std::string call;
};

enum class Mode { sequential, in_flight };

// Calls per second for one round, or a negative value after a failure.
double round_rate(const Engine& engine, Mode mode, int n) {
  const std::string script = mode == Mode::sequential ? timed_loop(engine.setup, engine.call, n)
                                                      : timed_flight(engine.setup, engine.call, n);
  auto result = run_js(engine.view, script, 120s);
  if (!result) {
    std::fprintf(stderr, "ipc_bench: %s: %s\n", engine.name, result.error().message.c_str());
    return -1;
  }
  const json r = json::parse(*result);
  if (r["bad"] != 0) {
    std::fprintf(stderr, "ipc_bench: %s: %s of %d replies were not the greeting\n", engine.name,
                 r["bad"].dump().c_str(), n);
    return -1;
  }
  return n / (r["ms"].get<double>() / 1000.0);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// What a raw POST to the shell's endpoint sees from the current page:
// "ok" where the endpoint route is usable, "blocked" where the page's policy
// forces the bridge onto the message route.
std::string endpoint_reach(WebKitWebView* view, std::string_view invoke_key) {
  auto reach = run_js(view, R"(
    try {
      const r = await fetch('ipc://localhost/greet', {method: 'POST', body: '{"name":"e"}', headers: {
        'Content-Type': 'application/json', 'Kestrel-Resolve-Id': '1', 'Kestrel-Reject-Id': '2',
        'Kestrel-Invoke-Key': )" + json(std::string(invoke_key)).dump() + R"(}});
      return r.headers.get('Kestrel-Status');
    } catch (e) { return 'blocked'; })");
  return reach ? json::parse(*reach).get<std::string>() : "error: " + reach.error().message;
}

ShellRun velmora_run() { return kestrel::e2e::velmora_test_run({"main"}); }

struct Route {
  const char* name;
  const char* shell_page;
  const char* expected_reach;  // what the raw probe must see on the shell's page
  const char* bare_setup;
  const char* bare_call;
  bool with_safe_route;  // also measure the bare engine behind the shell's route
};

struct Measured {
  std::string route;
  Mode mode;
  std::string engine;
  std::vector<double> rates;  // calls/s of each round
};

const char* mode_name(Mode mode) { return mode == Mode::sequential ? "sequential" : "in flight"; }

}  // namespace

int main() {
  const fs::path home = fs::temp_directory_path() / ("kestrel-ipc-bench-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);

  const Route routes[] = {
      {"endpoint", "kestrel://localhost/index.html", "ok", "", kBareFetchCall, false},
      {"message", "kestrel://localhost/csp.html", "blocked", kBareMessageSetup, kBareMessageCall, true},
  };
  bool ok = true;
  std::vector<Measured> results;
  int preflights = 0;

  const int status = run_shell(velmora_run(), [&](kestrel::ShellHandle& shell) {
    WebKitWebView* shell_webview = shell_view("main");
    if (shell_webview == nullptr) {
      std::fprintf(stderr, "ipc_bench: no shell window\n");
      ok = false;
      return;
    }
    BareEngine bare(home / "bare", false);
    BareEngine routed(home / "routed", true);
    for (const Route& route : routes) {
      const std::string bare_page = std::string(kBarePageScheme) + "://localhost/" + route.name + ".html";
      std::vector<Engine> engines = {{"shell", shell_webview, "", kShellCall},
                                     {"bare", bare.view(), route.bare_setup, route.bare_call}};
      if (!route.with_safe_route) {
        const std::string key = key_setup(shell.invoke_key());
        engines.push_back({"shell, raw fetch", shell_webview, key, fetch_with_our_headers("ipc://localhost/greet")});
        engines.push_back({"bare, our headers", bare.view(), key,
                           fetch_with_our_headers(std::string(kBareCallScheme) + "://localhost/greet")});
      } else {
        engines.push_back({"bare, with reply", bare.view(), "", kBareReplyCall});
        engines.push_back({"bare + safe route", routed.view(), kBareRouteSetup, kBareRouteCall});
        engines.push_back({"shell, raw message", shell_webview, raw_message_setup(shell.invoke_key()), kRawMessageCall});
      }
      if (!navigate(shell_webview, route.shell_page) || !navigate(bare.view(), bare_page) ||
          (route.with_safe_route && !navigate(routed.view(), bare_page))) {
        std::fprintf(stderr, "ipc_bench: a page did not load for the %s route\n", route.name);
        ok = false;
        return;
      }
      const std::string reach = endpoint_reach(shell_webview, shell.invoke_key());
      if (reach != route.expected_reach) {
        std::fprintf(stderr, "ipc_bench: raw endpoint probe on %s saw \"%s\", not \"%s\"\n", route.shell_page,
                     reach.c_str(), route.expected_reach);
        ok = false;
        return;
      }
      for (const Mode mode : {Mode::sequential, Mode::in_flight}) {
        const int n = mode == Mode::sequential ? kCalls : kInFlight;
        std::vector<std::vector<double>> rates(engines.size());
        // Warm-up: the engine's JIT, and on the message route the bridge's
        // one failed POST before it switches over.
        for (const Engine& e : engines) {
          if (round_rate(e, mode, mode == Mode::sequential ? kWarmupCalls : kInFlight) < 0) {
            ok = false;
            return;
          }
        }
        for (int round = 0; round < kRounds; ++round) {
          for (std::size_t i = 0; i < engines.size(); ++i) {
            const double rate = round_rate(engines[i], mode, n);
            if (rate < 0) {
              ok = false;
              return;
            }
            rates[i].push_back(rate);
          }
        }
        for (std::size_t i = 0; i < engines.size(); ++i) results.push_back({route.name, mode, engines[i].name, rates[i]});
      }
    }
    preflights = bare.preflights();
  });
  fs::remove_all(home);
  if (!ok || status != 0) return 1;

  std::printf("IPC round trips: %d sequential greet calls per round, or %d in flight at once, %d rounds\n"
              "alternating between engines; median calls/s, and the ratios to the bare engine's plain handler\n"
              "and, on the message route, to its handler with reply, in the same route and mode\n",
              kCalls, kInFlight, kRounds);
  std::printf("%-9s %-10s %-19s %8s %8s %8s   %s\n", "route", "mode", "engine", "calls/s", "vs bare", "vs reply",
              "range");
  const auto median_of = [&](const Measured& r, const char* engine) -> double {
    for (const Measured& m : results) {
      if (m.route == r.route && m.mode == r.mode && m.engine == engine) return median(m.rates);
    }
    return 0;
  };
  for (const Measured& r : results) {
    const double rate = median(r.rates);
    const double with_reply = median_of(r, "bare, with reply");
    std::printf("%-9s %-10s %-19s %8.0f %8.2f ", r.route.c_str(), mode_name(r.mode), r.engine.c_str(), rate,
                rate / median_of(r, "bare"));
    if (with_reply > 0) {
      std::printf("%8.2f", rate / with_reply);
    } else {
      std::printf("%8s", "");
    }
    std::printf("   %.0f-%.0f\n", *std::min_element(r.rates.begin(), r.rates.end()),
                *std::max_element(r.rates.begin(), r.rates.end()));
  }
  // Neither side should pay for preflights; if the engine starts sending
  // them, the bare numbers include them too.
  std::printf("CORS preflights answered by the bare endpoint: %d\n", preflights);
  return 0;
}
