// The handlers every web view gets. Calls from either route become a
// CommandRequest whose reply route marshals back to the UI thread.
#include "shell/routes.hpp"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "core/asset_serving.hpp"
#include "core/dispatcher.hpp"
#include "core/ipc_protocol.hpp"
#include "core/os_random.hpp"
#include "shell/builtin_plugins.hpp"
#include "shell/failure_page.hpp"
#include "shell/webview_setup.hpp"

namespace kestrel {

namespace {

// Runs `task` now when called on the UI thread (a command that replies
// while it is dispatched), else queues it there: a queued hop costs a
// main-loop iteration on every call.
void on_ui_thread(Shell::State& shell, std::function<void()> task) {
  if (std::this_thread::get_id() == shell.ui_thread) {
    task();
  } else {
    shell.platform_ptr->loop().post(std::move(task));
  }
}

class EndpointRoute final : public ReplyRoute {
 public:
  EndpointRoute(Shell::State& shell, SchemeResponder respond, std::string origin)
      : shell_(shell), respond_(std::move(respond)), origin_(std::move(origin)) {}
  void send(Reply reply) override { answer(endpoint_reply(reply, origin_)); }
  // Answers with `response` as it is: a transport-level refusal.
  void answer(SchemeResponse response) {
    on_ui_thread(shell_, [respond = std::move(respond_), response = std::move(response)]() mutable {
      respond(std::move(response));
    });
  }

 private:
  Shell::State& shell_;
  SchemeResponder respond_;
  std::string origin_;
};

// Answers through the message's own reply where the backend gives one: it
// reaches only the document that posted the message and costs no script
// compilation. Otherwise by a script run in the web view's page.
class MessageRoute final : public ReplyRoute {
 public:
  MessageRoute(Shell::State& shell, std::string webview, std::function<void(std::string)> answer,
               std::uint32_t resolve_id, std::uint32_t reject_id)
      : shell_(shell),
        webview_(std::move(webview)),
        answer_(std::move(answer)),
        resolve_id_(resolve_id),
        reject_id_(reject_id) {}
  void send(Reply reply) override {
    const std::uint32_t id = reply.ok ? resolve_id_ : reject_id_;
    if (answer_) {
      on_ui_thread(shell_, [answer = std::move(answer_), text = message_reply_text(reply, id)]() mutable {
        answer(std::move(text));
      });
      return;
    }
    on_ui_thread(shell_, [&shell = shell_, webview = webview_, script = message_reply_script(reply, id)]() mutable {
      // The window may have gone while the command ran.
      if (auto window = shell.window_id(webview)) shell.platform_ptr->web_engine().evaluate_script(*window, std::move(script));
    });
  }

 private:
  Shell::State& shell_;
  std::string webview_;
  std::function<void(std::string)> answer_;
  std::uint32_t resolve_id_;
  std::uint32_t reject_id_;
};

// One line on standard error about a page's faulty message; a page can
// send those as fast as it likes, so their lines are rationed.
void page_fault_line(Shell::State& s, std::string_view line) {
  if (auto text = s.page_fault_lines.pass(line, LineBudget::Clock::now())) {
    std::fprintf(stderr, "kestrel: %s\n", text->c_str());
  }
}

// Built once per shell; everything it points at lives as long as the shell.
const DispatchContext& dispatch_context(Shell::State& s) {
  if (s.dispatch_context) return *s.dispatch_context;
  DispatchContext& ctx = s.dispatch_context.emplace();
  ctx.invoke_key = s.invoke_key_text;
  ctx.origin_rules.private_schemes = s.private_schemes;
  ctx.origin_rules.frontend = &s.app_context.configuration.build.frontend_location;
  // Only an engine that answers http(s)://<scheme>.localhost itself makes
  // those hosts safe to count as local.
  ctx.origin_rules.engine_serves_localhost_hosts =
      s.platform_ptr->web_engine().conventions().origin_form == PrivateOriginForm::localhost_subdomain;
  ctx.table_mutex = &s.permissions_mutex;
  ctx.table = &s.app_context.permissions;
  ctx.find_plugin = [&s](std::string_view name) { return s.find_plugin(name); };
  ctx.app_commands = &s.command_table;
  ctx.exempt_command = kChannelFetchCommand;
  const PrivateOriginForm form = s.platform_ptr->web_engine().conventions().origin_form;
  for (bool https : {false, true}) {
    // The custom-scheme form has one origin for both.
    std::string prefix = private_local_origin(form, https) + std::string(kShellPagesPath);
    if (std::find(s.shell_page_prefixes.begin(), s.shell_page_prefixes.end(), prefix) == s.shell_page_prefixes.end()) {
      s.shell_page_prefixes.push_back(std::move(prefix));
    }
  }
  ctx.commandless_pages = s.shell_page_prefixes;
  ctx.diagnostic = [&s](std::string_view line) { page_fault_line(s, line); };
  return ctx;
}

// The shell's own pages under kShellPagesPath: the failure page of web view
// `label` while it has something to report, and its style sheet.
SchemeResponse serve_shell_page(const Shell::State& shell, const std::string& label, std::string_view path,
                                std::string_view local_origin) {
  HeaderList headers{{"Content-Security-Policy", std::string(kFailurePagePolicy)},
                     {"Cache-Control", "no-store"},
                     {"X-Content-Type-Options", "nosniff"}};
  const auto not_found = [&headers] {
    headers.emplace_back("Content-Type", "text/plain");
    return SchemeResponse{404, std::move(headers), "not found"};
  };
  if (path == kFailureStylePath) {
    headers.emplace_back("Content-Type", "text/css");
    return SchemeResponse{200, std::move(headers), std::string(failure_style())};
  }
  auto window = shell.windows.find(label);
  if (path != kFailurePagePath || window == shell.windows.end() || !window->second.recovery ||
      !window->second.recovery->report()) {
    return not_found();
  }
  const FailureReport& report = *window->second.recovery->report();
  const AppConfiguration& config = shell.app_context.configuration;
  const std::string& app_name = config.product_name ? *config.product_name : config.identifier;
  // Only to where a link may lead: a remote page or one of the app's own.
  const bool link = is_remote_address(report.address) || report.address.starts_with(std::string(local_origin) + "/");
  headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  return SchemeResponse{200, std::move(headers), render_failure_page(report, app_name, link)};
}

CommandRequest to_request(ParsedCall call, std::string window_label, std::string webview_label) {
  CommandRequest request;
  request.command = std::move(call.command);
  request.resolve_id = call.resolve_id;
  request.reject_id = call.reject_id;
  request.body = std::move(call.body);
  request.headers = std::move(call.headers);
  request.page_url = std::move(call.page_url);
  request.window_label = std::move(window_label);
  request.webview_label = std::move(webview_label);
  request.invoke_key = std::move(call.invoke_key);
  return request;
}

}  // namespace

std::string window_origin_of(const std::string& start_url, PrivateOriginForm form, bool https) {
  auto url = Url::parse(start_url);
  if (!url) return "null";
  return window_origin_for(*url, form, https);
}

SchemeHandler make_asset_handler(Shell::State& shell, std::string label, std::string window_origin,
                                 std::string local_origin) {
  return [&shell, label = std::move(label), window_origin = std::move(window_origin),
          local_origin = std::move(local_origin)](SchemeRequest request, SchemeResponder respond) {
    if (request.uri.starts_with(local_origin + std::string(kShellPagesPath))) {
      respond(serve_shell_page(shell, label, request.uri.substr(local_origin.size()), local_origin));
      return;
    }
    const auto& assets = shell.app_context.assets;
    if (!assets) {
      respond(SchemeResponse{500, {{"Content-Type", "text/plain"}}, "no assets"});
      return;
    }
    AssetResponse r = serve_local_asset(*assets, shell.app_context.configuration.app.security, request.uri,
                                        local_origin, window_origin, random_u64, &shell.policy_documents);
    respond(SchemeResponse{r.status, std::move(r.headers), std::move(r.body)});
  };
}

SchemeHandler make_ipc_handler(Shell::State& shell, std::string window_label, std::string label) {
  return [&shell, window_label = std::move(window_label), label = std::move(label)](SchemeRequest request,
                                                                                     SchemeResponder respond) {
    auto head = parse_endpoint_head(request);
    if (auto* response = std::get_if<SchemeResponse>(&head)) {
      respond(std::move(*response));
      return;
    }
    auto& call = std::get<ParsedCall>(head);
    std::string origin(find_header(call.headers, "Origin").value_or(""));
    auto route = std::make_shared<EndpointRoute>(shell, std::move(respond), std::move(origin));
    CommandRequest req = to_request(std::move(call), window_label, label);
    req.route = route;
    const DispatchContext& ctx = dispatch_context(shell);
    // The body is the page's to make as large as it likes: only a call that
    // may go on has it read.
    if (!admit(req, ctx)) return;
    auto body = read_endpoint_body(request.body, req.headers);
    if (auto* response = std::get_if<SchemeResponse>(&body)) {
      route->answer(std::move(*response));
      return;
    }
    req.body = std::move(std::get<InvokeBody>(body));
    run_admitted(std::move(req), ctx);
  };
}

std::function<void(PageMessage)> make_message_handler(Shell::State& shell, std::string window_label,
                                                      std::string label) {
  return [&shell, window_label = std::move(window_label), label = std::move(label)](PageMessage message) {
    auto parsed = parse_message(message);
    if (!parsed) {
      // Nothing names a callback, so nobody is waiting for an answer.
      page_fault_line(shell, "ignored a page message: " + parsed.error().message);
      return;
    }
    if (auto* refusal = std::get_if<MessageRefusal>(&*parsed)) {
      MessageRoute(shell, label, std::move(message.reply), 0, refusal->reject_id)
          .send(Reply{false, Reply::Kind::json, nlohmann::json(refusal->text).dump()});
      return;
    }
    auto* call = &std::get<ParsedCall>(*parsed);
    const auto resolve_id = call->resolve_id;
    const auto reject_id = call->reject_id;
    CommandRequest req = to_request(std::move(*call), window_label, label);
    req.route = std::make_shared<MessageRoute>(shell, label, std::move(message.reply), resolve_id, reject_id);
    dispatch(std::move(req), dispatch_context(shell));
  };
}

}  // namespace kestrel
