// Running the shell: the start-up sequence on the ready notification,
// window and web-view creation, and the exit logic.
#include <cstdio>
#include <cstdlib>
#include <thread>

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

void fatal_stop(Shell::State& s, const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  s.platform_ptr->exit(kFatalExitStatus);
}

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Pages hear a window's events through listeners targeting the window or its
// web view (one label for both), or listening to everything.
EventTarget window_target(const std::string& label) { return EventTarget{EventTarget::Kind::webview_window, label}; }

void on_window_destroyed(Shell::State& s, const std::string& label) {
  s.windows.erase(label);
  s.recoveries.erase(label);
  s.event_bus.drop_webview(label);
  s.resource_table.drop_webview(label);
  (void)s.event_bus.emit_to(window_target(label), kDestroyedEvent, nullptr);
  if (!s.windows.empty()) return;
  RunEvent event{RunEventKind::exit_requested, std::nullopt, false};
  s.run_callback(event);
  if (!event.prevent_exit) s.platform_ptr->exit(0);
}

// Releases what the shell holds for the page in web view `label`.
void drop_document(Shell::State& s, const std::string& label) {
  s.event_bus.drop_webview(label);
  s.resource_table.drop_webview(label);
}

std::shared_ptr<PageRecovery> make_recovery(Shell::State& s, const std::string& label, std::string start_url,
                                            std::string failure_page) {
  Platform& platform = *s.platform_ptr;
  auto report_error = [label](const char* what, const Result<void>& r) {
    if (!r) std::fprintf(stderr, "kestrel: cannot %s web view `%s`: %s\n", what, label.c_str(),
                         r.error().message.c_str());
  };
  PageRecovery::Host host{
      [&s, label] { drop_document(s, label); },
      [&platform, label, report_error] { report_error("reload", platform.reload(label)); },
      [&platform, label, report_error] { report_error("end the web process of", platform.end_web_process(label)); },
      [&platform, label, report_error](const std::string& url) {
        report_error("navigate", platform.load_url(label, url));
      },
      [&platform](std::chrono::milliseconds delay, std::function<void()> task) {
        platform.post_delayed(delay, std::move(task));
      },
      [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
      },
      [] { return std::chrono::steady_clock::now(); },
  };
  return std::make_shared<PageRecovery>(label, std::move(start_url), std::move(failure_page), s.recovery,
                                        std::move(host), s.process_ended_hook);
}

std::string bridge_script(const SecurityPolicy& security) {
  if (!security.freeze_prototype) return std::string(js::bridge);
  return "Object.freeze(Object.prototype);\n" + std::string(js::bridge);
}

Result<void> create_window(Shell::State& s, const WindowDefinition& def) {
  if (s.windows.contains(def.label)) {
    return Error{"a webview with label `" + def.label + "` already exists"};
  }
  const PlatformConventions conventions = s.platform_ptr->conventions();
  const std::string origin = private_local_origin(conventions.origin_form, def.use_https_scheme);
  auto url = resolve_start_url(def.url, origin);
  if (!url) return url.error();

  const AppConfiguration& config = s.app_context.configuration;
  std::optional<ProfileFolders> folders;
  if (conventions.shell_profile_folders && !def.incognito) {
    folders = profile_folders(config.identifier, process_env);
    if (folders) {
      if (auto r = create_profile_folders(*folders); !r) return r;
    }
  }

  const Image* icon = s.app_context.default_window_icon ? &*s.app_context.default_window_icon : nullptr;
  auto id = s.platform_ptr->create_window(def, icon, [&s, label = def.label] { on_window_destroyed(s, label); });
  if (!id) return id.error();
  s.windows[def.label] = WindowRecord{*id, def.label};
  s.platform_ptr->set_window_event_handler(*id, [&s, label = def.label](const WindowEvent& event) {
    ShellEvent page_event = shell_event_for(event);
    (void)s.event_bus.emit_to(window_target(label), page_event.name, std::move(page_event.payload));
  });

  const std::string label = def.label;  // one web view per window, same label
  PageScripts parts;
  parts.marker = js::marker;
  parts.transport = transport_script(s.invoke_key_text, conventions.os_name);
  parts.metadata = metadata_script(def.label, label);
  const std::string bridge = bridge_script(config.app.security);
  parts.bridge = bridge;
  parts.after_bridge = scripts_after_bridge(s.plugins, s.app_context);

  WebViewSpec spec;
  spec.label = label;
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
  spec.background_color = def.background_color;
  spec.transparent = def.transparent;
  spec.schemes.push_back(
      {std::string(kLocalScheme),
       make_asset_handler(s, label, window_origin_of(*url, conventions.origin_form, def.use_https_scheme), origin)});
  spec.schemes.push_back({"ipc", make_ipc_handler(s, def.label, label)});
  spec.on_message = make_message_handler(s, def.label, label);
  auto recovery = make_recovery(s, label, *url, origin + std::string(kFailurePagePath));
  s.recoveries[label] = recovery;
  // What the old document listened to and held dies with it.
  spec.on_new_document = [&s, label, recovery](const std::string& document_url) {
    drop_document(s, label);
    recovery->committed(document_url);
  };
  spec.on_process_ended = [recovery](const WebProcessEnd& end) { recovery->process_ended(end); };
  spec.on_responsiveness_changed = [recovery](const WebProcessResponsiveness& change) {
    recovery->responsiveness_changed(change);
  };
  spec.on_load_failed = [recovery](const LoadFailure& failure) { recovery->load_failed(failure); };
  spec.catch_file_drops = def.drag_drop_enabled;
  return s.platform_ptr->create_webview(*id, std::move(spec));
}

void start_up(Shell::State& s) {
  if (s.started) return;
  s.started = true;
  RunEvent ready{RunEventKind::ready, std::nullopt, false};
  s.run_callback(ready);
  s.platform_ptr->watch_network([&s] {
    // Copied: a retry may close a window.
    auto recoveries = s.recoveries;
    for (auto& [label, recovery] : recoveries) recovery->network_back();
  });
  for (const auto& def : s.app_context.configuration.app.windows) {
    if (!def.create) continue;
    if (auto r = create_window(s, def); !r) {
      fatal_stop(s, std::string(kSetupFailedPrefix) + r.error().message);
      return;
    }
  }
  if (auto r = s.setup_hook(s); !r) fatal_stop(s, std::string(kSetupFailedPrefix) + r.error().message);
}

}  // namespace

Shell::Shell(std::unique_ptr<State> state) : state_(std::move(state)) {}

Shell::~Shell() { state_->tasks.stop(); }

int Shell::run(RunEventCallback callback) {
  State& s = *state_;
  s.run_callback = callback ? std::move(callback) : [](RunEvent&) {};
  s.ui_thread = std::this_thread::get_id();
  const int status = s.platform_ptr->run([&s] { start_up(s); });
  RunEvent exit_event{RunEventKind::exit, status, false};
  s.run_callback(exit_event);
  s.tasks.stop();
  return status;
}

std::vector<std::string> Shell::plugin_names() const {
  std::vector<std::string> names;
  for (const auto& slot : state_->plugins) names.emplace_back(slot.plugin->name());
  return names;
}

std::vector<std::string> Shell::setup_order() const { return state_->setup_order; }

}  // namespace kestrel
