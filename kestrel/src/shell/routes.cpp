// The handlers every web view gets. Calls from either route become a
// CommandRequest whose reply route marshals back to the UI thread.
#include "shell/routes.hpp"

#include <algorithm>
#include <cstdio>

#include "core/asset_serving.hpp"
#include "core/dispatcher.hpp"
#include "core/ipc_protocol.hpp"
#include "core/os_random.hpp"
#include "shell/builtin_plugins.hpp"
#include "shell/failure_page.hpp"
#include "shell/webview_setup.hpp"

namespace kestrel {

namespace {

class EndpointRoute final : public ReplyRoute {
 public:
  EndpointRoute(const UiThread& ui, SchemeResponder respond, std::string origin)
      : ui_(ui), respond_(std::move(respond)), origin_(std::move(origin)) {}
  void send(Reply reply) override { answer(endpoint_reply(reply, origin_)); }
  // Answers with `response` as it is: a transport-level refusal.
  void answer(SchemeResponse response) {
    ui_.run([respond = std::move(respond_), response = std::move(response)]() mutable {
      respond(std::move(response));
    });
  }

 private:
  const UiThread& ui_;
  SchemeResponder respond_;
  std::string origin_;
};

// Answers through the message's own reply where the backend gives one: it
// reaches only the document that posted the message and costs no script
// compilation. Otherwise by a script run in the web view's page.
class MessageRoute final : public ReplyRoute {
 public:
  MessageRoute(const CommandRouteParts& parts, std::string webview, std::function<void(std::string)> answer,
               std::uint32_t resolve_id, std::uint32_t reject_id)
      : windows_(parts.windows),
        engine_(parts.engine),
        ui_(parts.ui),
        webview_(std::move(webview)),
        answer_(std::move(answer)),
        resolve_id_(resolve_id),
        reject_id_(reject_id) {}
  void send(Reply reply) override {
    const std::uint32_t id = reply.ok ? resolve_id_ : reject_id_;
    if (answer_) {
      ui_.run([answer = std::move(answer_), text = message_reply_text(reply, id)]() mutable {
        answer(std::move(text));
      });
      return;
    }
    ui_.run([&windows = windows_, &engine = engine_, webview = webview_,
             script = message_reply_script(reply, id)]() mutable {
      // The window may have gone while the command ran.
      if (auto window = windows.id_of(webview)) engine.evaluate_script(*window, std::move(script));
    });
  }

 private:
  const WindowTable& windows_;
  WebEngine& engine_;
  const UiThread& ui_;
  std::string webview_;
  std::function<void(std::string)> answer_;
  std::uint32_t resolve_id_;
  std::uint32_t reject_id_;
};

// One line on standard error about a page's faulty message; a page can
// send those as fast as it likes, so their lines are rationed.
void page_fault_line(RouteState& state, std::string_view line) {
  if (auto text = state.page_fault_lines.pass(line, LineBudget::Clock::now())) {
    std::fprintf(stderr, "kestrel: %s\n", text->c_str());
  }
}

// Built once per shell; everything it points at lives as long as the shell.
const DispatchContext& dispatch_context(const CommandRouteParts& parts) {
  RouteState& state = parts.state;
  if (state.dispatch) return *state.dispatch;
  const ShellSettings& settings = parts.settings;
  DispatchContext& ctx = state.dispatch.emplace();
  ctx.invoke_key = settings.invoke_key;
  ctx.origin_rules.private_schemes = settings.private_schemes;
  ctx.origin_rules.frontend = &settings.app_context.configuration.build.frontend_location;
  const PrivateOriginForm form = parts.engine.conventions().origin_form;
  // Only an engine that answers http(s)://<scheme>.localhost itself makes
  // those hosts safe to count as local.
  ctx.origin_rules.engine_serves_localhost_hosts = form == PrivateOriginForm::localhost_subdomain;
  ctx.table_mutex = &settings.permissions_mutex;
  ctx.table = &settings.app_context.permissions;
  ctx.find_plugin = [&plugins = parts.plugins](std::string_view name) { return plugins.find(name); };
  ctx.app_commands = &settings.command_table;
  ctx.exempt_command = kChannelFetchCommand;
  for (bool https : {false, true}) {
    // The custom-scheme form has one origin for both.
    std::string prefix = private_local_origin(form, https) + std::string(kShellPagesPath);
    if (std::find(state.shell_page_prefixes.begin(), state.shell_page_prefixes.end(), prefix) ==
        state.shell_page_prefixes.end()) {
      state.shell_page_prefixes.push_back(std::move(prefix));
    }
  }
  ctx.commandless_pages = state.shell_page_prefixes;
  ctx.diagnostic = [&state](std::string_view line) { page_fault_line(state, line); };
  return ctx;
}

// The shell's own pages under kShellPagesPath: the failure page of web view
// `label` while it has something to report, and its style sheet.
SchemeResponse serve_shell_page(const ShellSettings& settings, const WindowTable& windows, const std::string& label,
                                std::string_view path, std::string_view local_origin) {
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
  const WindowRecord* window = windows.by_label(label);
  if (path != kFailurePagePath || window == nullptr || !window->recovery || !window->recovery->report()) {
    return not_found();
  }
  const FailureReport& report = *window->recovery->report();
  const AppConfiguration& config = settings.app_context.configuration;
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

SchemeHandler make_asset_handler(const ShellSettings& settings, const WindowTable& windows,
                                 PolicyDocumentCache& policy_documents, std::string label,
                                 std::string window_origin, std::string local_origin) {
  return [&settings, &windows, &policy_documents, label = std::move(label), window_origin = std::move(window_origin),
          local_origin = std::move(local_origin)](SchemeRequest request, SchemeResponder respond) {
    if (request.uri.starts_with(local_origin + std::string(kShellPagesPath))) {
      respond(serve_shell_page(settings, windows, label, request.uri.substr(local_origin.size()), local_origin));
      return;
    }
    const auto& assets = settings.app_context.assets;
    if (!assets) {
      respond(SchemeResponse{500, {{"Content-Type", "text/plain"}}, "no assets"});
      return;
    }
    AssetResponse r = serve_local_asset(*assets, settings.app_context.configuration.app.security, request.uri,
                                        local_origin, window_origin, random_u64, &policy_documents);
    respond(SchemeResponse{r.status, std::move(r.headers), std::move(r.body)});
  };
}

SchemeHandler make_ipc_handler(CommandRouteParts parts, std::string window_label, std::string label) {
  return [parts, window_label = std::move(window_label), label = std::move(label)](SchemeRequest request,
                                                                                     SchemeResponder respond) {
    auto head = parse_endpoint_head(request);
    if (auto* response = std::get_if<SchemeResponse>(&head)) {
      respond(std::move(*response));
      return;
    }
    auto& call = std::get<ParsedCall>(head);
    std::string origin(find_header(call.headers, "Origin").value_or(""));
    auto route = std::make_shared<EndpointRoute>(parts.ui, std::move(respond), std::move(origin));
    CommandRequest req = to_request(std::move(call), window_label, label);
    req.route = route;
    const DispatchContext& ctx = dispatch_context(parts);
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

std::function<void(PageMessage)> make_message_handler(CommandRouteParts parts, std::string window_label,
                                                      std::string label) {
  return [parts, window_label = std::move(window_label), label = std::move(label)](PageMessage message) {
    auto parsed = parse_message(message);
    if (!parsed) {
      // Nothing names a callback, so nobody is waiting for an answer.
      page_fault_line(parts.state, "ignored a page message: " + parsed.error().message);
      return;
    }
    if (auto* refusal = std::get_if<MessageRefusal>(&*parsed)) {
      MessageRoute(parts, label, std::move(message.reply), 0, refusal->reject_id)
          .send(Reply{false, Reply::Kind::json, nlohmann::json(refusal->text).dump()});
      return;
    }
    auto* call = &std::get<ParsedCall>(*parsed);
    const auto resolve_id = call->resolve_id;
    const auto reject_id = call->reject_id;
    CommandRequest req = to_request(std::move(*call), window_label, label);
    req.route = std::make_shared<MessageRoute>(parts, label, std::move(message.reply), resolve_id, reject_id);
    dispatch(std::move(req), dispatch_context(parts));
  };
}

}  // namespace kestrel
