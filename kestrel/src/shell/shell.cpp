// Running the shell: the start-up sequence on the ready notification,
// window and web-view creation, and the exit logic.
#include <cstdio>
#include <cstdlib>

#include "kestrel_js/scripts.hpp"
#include "shell/failure_page.hpp"
#include "shell/page_scripts.hpp"
#include "shell/page_recovery.hpp"
#include "shell/routes.hpp"
#include "shell/shell_events.hpp"
#include "shell/shell_state.hpp"
#include "shell/webview_setup.hpp"

namespace kestrel {

namespace {

// Control comes back to the caller after the loop is asked to exit, so a caller in the middle of a
// sequence has to return by itself.
void fatal_stop(EventLoop& loop, const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  loop.exit(kFatalExitStatus);
}

// A variable that is set but empty yields an empty string, not nullopt. The value is copied
// because a later change to the environment may invalidate the pointer getenv() returned.
std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Pages hear a window's events through listeners targeting the window or its
// web view (one label for both), or listening to everything.
EventTarget window_target(const std::string& label) { return EventTarget{EventTarget::Kind::webview_window, label}; }

// Erasing comes first: it yields the label the rest needs, and a second report for the same id
// finds nothing and stops there. With the label out of the table and its listeners dropped, the
// destroyed event can only go to pages of windows that remain.
void on_window_destroyed(Shell::State& s, WindowId id) {
  auto erased = s.windows.erase(id);
  if (!erased) return;
  const std::string label = std::move(*erased);
  s.event_bus.drop_webview(label);
  s.resource_table.drop_webview(label);
  (void)s.event_bus.emit_to(window_target(label), kDestroyedEvent, nullptr);
  // With windows A and B open, destroying A ends here; destroying B goes on to ask about the exit.
  if (!s.windows.empty()) return;
  RunEvent event{RunEventKind::exit_requested, std::nullopt, false};
  s.run_callback(event);
  // The callback gets the event by reference and may set prevent_exit, which keeps the loop
  // running with no window left.
  if (!event.prevent_exit) s.platform_ptr->loop().exit(0);
}

// Releases what the shell holds for the page in web view `label`.
void drop_document(EventBus& events, ResourceTable& resources, const std::string& label) {
  events.drop_webview(label);
  resources.drop_webview(label);
}

// Gives the recovery its whole access to the shell as a set of functions. They capture the state,
// engine and loop by reference and the id and label by value, so the shell state must outlive any
// recovery that can still call them.
std::shared_ptr<PageRecovery> make_recovery(Shell::State& s, WindowId id, const std::string& label,
                                            std::string start_url, std::string failure_page) {
  WebEngine& engine = s.platform_ptr->web_engine();
  EventLoop& loop = s.platform_ptr->loop();
  // The host functions return nothing, so a refused engine call ends as a line on stderr and the
  // recovery does not learn of it from the call.
  auto report_error = [label](const char* what, const Result<void>& r) {
    if (!r) std::fprintf(stderr, "kestrel: cannot %s web view `%s`: %s\n", what, label.c_str(),
                         r.error().message.c_str());
  };
  PageRecovery::Host host{
      [&s, label] { drop_document(s.event_bus, s.resource_table, label); },
      [&engine, id, report_error] { report_error("reload", engine.reload(id)); },
      [&engine, id, report_error] { report_error("end the web process of", engine.end_web_process(id)); },
      [&engine, id, report_error](const std::string& url) { report_error("navigate", engine.load_url(id, url)); },
      [&loop](std::chrono::milliseconds delay, std::function<void()> task) {
        loop.post_delayed(delay, std::move(task));
      },
      [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
      },
      [] { return std::chrono::steady_clock::now(); },
  };
  return std::make_shared<PageRecovery>(label, std::move(start_url), std::move(failure_page), s.settings.recovery,
                                        std::move(host), s.settings.process_ended_hook);
}

// The bridge makes its callback registry with the factory the registry
// script puts on `window`, so that script runs first.
std::string bridge_script(const SecurityPolicy& security) {
  std::string script = std::string(js::callback_registry) + std::string(js::bridge);
  if (!security.freeze_prototype) return script;
  // The freeze is put in front so that it already holds when the registry and bridge scripts run.
  return "Object.freeze(Object.prototype);\n" + script;
}

// Checks that need no native window come first, so a duplicate label, a bad URL or a failed folder
// leaves no window behind. Then come the native window, the table record and, last, the web view.
// An error from any step makes start_up() end the run.
Result<void> create_window(Shell::State& s, const WindowDefinition& def) {
  // Events, replies and held resources are all addressed by label, so two windows must never share
  // one.
  if (s.windows.by_label(def.label) != nullptr) {
    return Error{"a webview with label `" + def.label + "` already exists"};
  }
  WebEngine& engine = s.platform_ptr->web_engine();
  const PlatformConventions conventions = engine.conventions();
  const std::string origin = private_local_origin(conventions.origin_form, def.use_https_scheme);
  auto url = resolve_start_url(def.url, origin);
  if (!url) return url.error();

  const ShellSettings& settings = s.settings;
  const AppConfiguration& config = settings.app_context.configuration;
  // Stays empty for an incognito window, for an engine that does not want folders from the shell,
  // and when no base folder can be found. The spec's folder fields are then left untouched.
  std::optional<ProfileFolders> folders;
  if (conventions.shell_profile_folders && !def.incognito) {
    folders = profile_folders(config.identifier, process_env);
    if (folders) {
      if (auto r = create_profile_folders(*folders); !r) return r;
    }
  }

  // Points into the settings, which stay const for the whole run; null means the app has no
  // default icon.
  const Image* icon =
      settings.app_context.default_window_icon ? &*settings.app_context.default_window_icon : nullptr;
  auto id = s.platform_ptr->window_system().create_window(def, icon);
  if (!id) return id.error();

  const std::string label = def.label;  // one web view per window, same label
  // A bundle of references, copied into both the command endpoint and the message route so that
  // they work on the same shell state.
  const CommandRouteParts command_routes{settings, s.plugins, s.windows, s.routes, engine, s.ui};
  PageScripts parts;
  parts.marker = js::marker;
  parts.transport = transport_script(settings.invoke_key, conventions.os_name, def.use_https_scheme);
  parts.metadata = metadata_script(def.label, label);
  // Held in a local so that the text outlives `parts` until ordered_scripts() has copied it into
  // the spec.
  const std::string bridge = bridge_script(config.app.security);
  parts.bridge = bridge;
  parts.after_bridge = scripts_after_bridge(s.plugins, settings.app_context);

  WebViewSpec spec;
  spec.url = *url;
  spec.app_identifier = config.identifier;
  spec.scripts = ordered_scripts(parts);
  if (folders) {
    spec.data_dir = folders->data;
    spec.cache_dir = folders->cache;
  }
  spec.incognito = def.incognito;
  spec.devtools = def.devtools;
  spec.zoom_hotkeys = def.zoom_hotkeys_enabled;
  spec.javascript_disabled = def.javascript_disabled;
  spec.user_agent = def.user_agent;
  if (def.proxy_url) spec.proxy_url = def.proxy_url->href();
  spec.additional_browser_args = def.additional_browser_args;
  spec.use_https_scheme = def.use_https_scheme;
  spec.background_color = def.background_color;
  spec.transparent = def.transparent;
  spec.schemes.push_back(
      {std::string(kLocalScheme),
       make_asset_handler(settings, s.windows, s.routes.policy_documents, label,
                          window_origin_of(*url, conventions.origin_form, def.use_https_scheme), origin)});
  spec.schemes.push_back({"ipc", make_ipc_handler(command_routes, def.label, label)});
  // Drops are caught only if the window asks for them and the platform can report them.
  spec.catch_file_drops = def.drag_drop_enabled && s.platform_ptr->capabilities().file_drops;
  // In the table before its web view exists: the engine may report on the
  // web view while it is made.
  WindowRecord record{*id, def.label, make_message_handler(command_routes, def.label, label),
                      make_recovery(s, *id, label, *url, origin + std::string(kFailurePagePath))};
  // A null result means the id is taken; no web view is made then, since its events could not be
  // told from the other window's.
  if (s.windows.insert(std::move(record)) == nullptr) {
    return Error{"window id " + std::to_string(*id) + " is already in use"};
  }
  return engine.create_webview(*id, std::move(spec));
}

// What the shell does with one backend event, before the plugins hear it.
struct ShellEventRoute {
  Shell::State& s;
  WindowId id;

  // Looked up afresh on each use. An event that arrives after its window was erased gets null and
  // is dropped by the steps below.
  WindowRecord* record() const { return s.windows.by_id(id); }
  // Pages hear the window's events under its label.
  void to_pages(const ShellEvent& event) const {
    if (auto* r = record()) (void)s.event_bus.emit_to(window_target(r->label), event.name, event.payload);
  }
  // The record's recovery, held: a step may close the window.
  std::shared_ptr<PageRecovery> recovery() const {
    auto* r = record();
    return r ? r->recovery : nullptr;
  }

  void operator()(const WindowDestroyed&) const { on_window_destroyed(s, id); }
  // Every window is made at start-up, so a web view the engine could not
  // make after all fails the start-up, as a refusal from create_webview()
  // does.
  void operator()(const WebViewCreationFailed& failure) const {
    fatal_stop(s.platform_ptr->loop(), std::string(kSetupFailedPrefix) + failure.reason);
  }
  void operator()(PageMessage& message) const {
    auto* r = record();
    if (r == nullptr || !r->on_message) return;
    // Copied out of the record because handling the message may close the window, which would
    // destroy the stored function while it runs.
    auto handler = r->on_message;
    handler(std::move(message));
  }
  // What the old document listened to and held dies with it.
  void operator()(const DocumentCommitted& commit) const {
    auto* r = record();
    if (r == nullptr) return;
    // The old document's listeners and resources go before the recovery hears of the commit, so
    // nothing it does in response meets leftovers. The label is read from the record while that is
    // still sure to exist.
    drop_document(s.event_bus, s.resource_table, r->label);
    if (auto held = r->recovery) held->committed(commit.url);
  }
  void operator()(const WebProcessEnd& end) const {
    if (auto held = recovery()) held->process_ended(end);
  }
  void operator()(const WebProcessResponsiveness& change) const {
    if (auto held = recovery()) held->responsiveness_changed(change);
  }
  void operator()(const LoadFailure& failure) const {
    if (auto held = recovery()) held->load_failed(failure);
  }
  void operator()(const NetworkReachable&) const {
    // Copied: a retry may close a window.
    for (auto& recovery : s.windows.recoveries()) recovery->network_back();
  }
  // This empty overload is needed: without it the template below would take the event and fail to
  // compile, as shell_event_for() has no form for it.
  void operator()(const MenuActivation&) const {}  // the menu group's
  // Takes the event types without an overload of their own, so a new backend event needs either an
  // overload here or a shell_event_for(). PageMessage reaches its own overload only because the
  // event is visited as non-const.
  template <class WindowChange>
  void operator()(const WindowChange& change) const {
    to_pages(shell_event_for(change));
  }
};

// Runs once, on the loop's ready notification; a repeated notification returns at the flag. The
// app's callback hears `ready` before any window exists, while the setup hook runs last and finds
// every window marked `create` in the table.
void start_up(Shell::State& s) {
  if (s.started) return;
  s.started = true;
  RunEvent ready{RunEventKind::ready, std::nullopt, false};
  s.run_callback(ready);
  if (s.platform_ptr->capabilities().network_watching) s.platform_ptr->desktop_services().watch_network();
  for (const auto& def : s.settings.app_context.configuration.app.windows) {
    if (!def.create) continue;
    // The first failure ends the sequence: if the second of three windows fails, the third is not
    // tried and the setup hook does not run.
    if (auto r = create_window(s, def); !r) {
      fatal_stop(s.platform_ptr->loop(), std::string(kSetupFailedPrefix) + r.error().message);
      return;
    }
  }
  if (auto r = s.settings.setup_hook(s); !r) {
    fatal_stop(s.platform_ptr->loop(), std::string(kSetupFailedPrefix) + r.error().message);
  }
}

}  // namespace

// The shell acts before the plugins, so a plugin told of WindowDestroyed no longer finds that
// window in the table.
void route_backend_event(Shell::State& s, BackendEvent event) {
  std::visit(ShellEventRoute{s, event.window}, event.what);
  s.plugins.for_each([&event](Plugin& plugin) { plugin.on_backend_event(event); });
}

Shell::Shell(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Joins the workers while the state still exists, since their tasks may use it. After a finished
// run() this is a second stop(), which does nothing.
Shell::~Shell() { state_->tasks.stop(); }

// Blocks until the loop exits and returns its status. The order at the end matters: the callback
// hears `exit` first, then stop() runs the tasks still queued and joins the workers.
int Shell::run(RunEventCallback callback) {
  State& s = *state_;
  // An empty callback becomes one that does nothing, so later calls need no test.
  s.run_callback = callback ? std::move(callback) : [](RunEvent&) {};
  // Must come before the loop runs: replies compare against this thread id to decide between
  // running at once and queueing.
  s.ui.claim();
  const int status = s.platform_ptr->loop().run([&s] { start_up(s); });
  RunEvent exit_event{RunEventKind::exit, status, false};
  s.run_callback(exit_event);
  s.tasks.stop();
  return status;
}

std::vector<std::string> Shell::plugin_names() const { return state_->plugins.names(); }

std::vector<std::string> Shell::setup_order() const { return state_->plugins.setup_order(); }

}  // namespace kestrel
