#include "platform/gtk/gtk_platform.hpp"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <utility>
#include <vector>

#include "platform/gtk/idle_task.hpp"
#include "platform/gtk/load_failures.hpp"
#include "platform/gtk/message_route.hpp"
#include "platform/gtk/scheme_exchange.hpp"
#include "platform/gtk/webview_factory.hpp"
#include "platform/gtk/window_actions.hpp"
#include "platform/gtk/window_attributes.hpp"

namespace kestrel::gtk {
namespace {

struct WindowTag {
  GtkPlatform* platform;
  WindowId id;
};

}  // namespace

GtkPlatform::GtkPlatform()
    : profiles_(&GtkPlatform::on_scheme_request, this),
      menus_(MenuHost{
          [this](WindowId id) { return gtk_window_of(id); },
          [this](WindowId id) { return view_of_window(id); },
          [this](WindowId id) -> GtkBox* {
            GtkWindow* window = gtk_window_of(id);
            GtkWidget* content = window != nullptr ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
            return content != nullptr && GTK_IS_BOX(content) ? GTK_BOX(content) : nullptr;
          },
          [this] { close_all_windows(); },
      }) {}

GtkPlatform::~GtkPlatform() {
  if (sigterm_source_ != 0) g_source_remove(sigterm_source_);
  if (sigint_source_ != 0) g_source_remove(sigint_source_);
  for (guint source : std::exchange(delayed_sources_, {})) g_source_remove(source);
  if (network_handler_ != 0) g_signal_handler_disconnect(g_network_monitor_get_default(), network_handler_);
  while (!webviews_.empty()) forget_webview(webviews_.begin());
  auto windows = std::exchange(windows_, {});
  for (auto& [id, window] : windows) {
    g_signal_handler_disconnect(window.widget, window.destroy_handler);
    gtk_widget_destroy(window.widget);
  }
  popups_.destroy_all();
}

void GtkPlatform::declare_schemes(std::span<const std::string> names) { profiles_.declare_schemes(names); }

Result<void> GtkPlatform::init() {
  if (initialized_) return {};
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return make_error(std::string("failed to initialize GTK: cannot open display") +
                      (display != nullptr && *display != '\0' ? std::string(" ") + display : ""));
  }
  // Closing the windows flushes the web profile and ends the loop the
  // normal way, through the shell's exit logic.
  sigterm_source_ = g_unix_signal_add(SIGTERM, &GtkPlatform::on_quit_signal, this);
  sigint_source_ = g_unix_signal_add(SIGINT, &GtkPlatform::on_quit_signal, this);
  initialized_ = true;
  return {};
}

gboolean GtkPlatform::on_quit_signal(gpointer self) {
  auto* platform = static_cast<GtkPlatform*>(self);
  // With no window left nothing else would end the loop.
  if (platform->windows_.empty()) {
    platform->exit(0);
  } else {
    platform->close_all_windows();
  }
  return G_SOURCE_CONTINUE;
}

int GtkPlatform::run(std::function<void()> on_ready) {
  // An exit() before run() ends it at once, without on_ready.
  if (!quit_) {
    add_idle_task(std::move(on_ready));
    while (!quit_) g_main_context_iteration(nullptr, TRUE);
  }
  quit_ = false;
  return exit_status_;
}

void GtkPlatform::exit(int status) {
  // The first code stands: the exit(0) of the last window closing must not
  // hide an earlier start-up failure's 101.
  if (!quit_) exit_status_ = status;
  quit_ = true;
  g_main_context_wakeup(nullptr);
}

void GtkPlatform::post(std::function<void()> task) {
  // A task still queued when this backend goes is dropped unrun: what it
  // reaches went with the backend, and the loop may go on serving another.
  add_idle_task([alive = std::weak_ptr<void>(alive_), task = std::move(task)] {
    if (!alive.expired()) task();
  });
}

Result<WindowId> GtkPlatform::create_window(const WindowDefinition& def, const Image* icon,
                                            std::function<void()> on_destroyed) {
  GtkWindow* owner = nullptr;
  if (def.parent) {
    for (const auto& [id, window] : windows_) {
      if (window.label == *def.parent) owner = GTK_WINDOW(window.widget);
    }
  }
  auto made = make_window(def, icon, owner);
  if (!made) return made.error();
  const WindowId id = next_window_++;
  ShellWindow& window = windows_[id];
  window.widget = *made;
  window.label = def.label;
  window.on_destroyed = std::move(on_destroyed);
  window.hints = WindowHints{def.maximizable, def.minimizable};
  // Before the window shows, so that where it is first shown counts.
  window.events = std::make_unique<WindowEvents>(GTK_WINDOW(window.widget),
                                                 [this, id](const WindowEvent& event) { report(id, event); });
  window.destroy_handler = g_signal_connect_data(
      window.widget, "destroy",
      G_CALLBACK(+[](GtkWidget*, gpointer tag) {
        auto* t = static_cast<WindowTag*>(tag);
        t->platform->window_destroyed(t->id);
      }),
      new WindowTag{this, id}, [](gpointer tag, GClosure*) { delete static_cast<WindowTag*>(tag); },
      GConnectFlags{});
  present_window(window.widget, def);
  return id;
}

void GtkPlatform::window_destroyed(WindowId id) {
  auto found = windows_.find(id);
  if (found == windows_.end()) return;
  auto on_destroyed = std::move(found->second.on_destroyed);
  windows_.erase(found);
  for (auto it = webviews_.begin(); it != webviews_.end();) {
    auto next = std::next(it);
    if (it->second->window == id) forget_webview(it);
    it = next;
  }
  if (on_destroyed) on_destroyed();
}

void GtkPlatform::report(WindowId id, const WindowEvent& event) {
  auto found = windows_.find(id);
  if (found == windows_.end() || !found->second.on_event) return;
  auto handle = found->second.on_event;  // the handler may close the window
  handle(event);
}

Result<void> GtkPlatform::create_webview(WindowId window, WebViewSpec spec) {
  auto host = windows_.find(window);
  if (host == windows_.end()) return make_error("no window " + std::to_string(window));
  if (webviews_.count(spec.label) != 0) {
    return make_error("a web view labelled `" + spec.label + "` already exists");
  }
  if (gtk_bin_get_child(GTK_BIN(host->second.widget)) != nullptr) {
    return make_error("window `" + host->second.label + "` already has a web view");
  }
  std::vector<std::string> scheme_names;
  for (const auto& scheme : spec.schemes) scheme_names.push_back(scheme.name);
  auto context = profiles_.context_for(
      ProfileOptions{spec.data_dir, spec.cache_dir, spec.incognito, spec.proxy_url}, scheme_names);
  if (!context) return context.error();

  auto entry = std::make_shared<WebView>();
  entry->label = spec.label;
  entry->window = window;
  entry->content = make_content_manager(spec);
  entry->view = make_web_view(context->get(), entry->content.get(), spec);
  for (auto& scheme : spec.schemes) entry->schemes.emplace(scheme.name, std::move(scheme.handler));
  entry->on_message = std::move(spec.on_message);
  entry->on_new_document = std::move(spec.on_new_document);
  entry->on_process_ended = std::move(spec.on_process_ended);
  entry->on_responsiveness_changed = std::move(spec.on_responsiveness_changed);
  entry->on_load_failed = std::move(spec.on_load_failed);
  const MessageSignalHandler on_message = &GtkPlatform::on_script_message;
  entry->message_handler = g_signal_connect(entry->content.get(), kMessageSignal, G_CALLBACK(on_message), entry.get());
  g_signal_connect(entry->view, "destroy", G_CALLBACK(on_view_destroy), this);
  entry->view_handlers = {
      g_signal_connect(entry->view, "load-changed", G_CALLBACK(on_load_changed), entry.get()),
      g_signal_connect(entry->view, "load-failed", G_CALLBACK(on_load_failed), entry.get()),
      g_signal_connect(entry->view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), entry.get()),
      g_signal_connect(entry->view, "web-process-terminated", G_CALLBACK(on_process_terminated), entry.get()),
      g_signal_connect(entry->view, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness_notify),
                       entry.get()),
  };
  if (spec.catch_file_drops) {
    entry->file_drops = std::make_unique<FileDropCatcher>(
        entry->view, [this, window](const FileDrag& drag) { report(window, drag); });
  }
  popups_.serve(entry->view);
  track_presses(entry->view);

  GtkWidget* view = GTK_WIDGET(entry->view);
  webviews_.emplace(spec.label, entry);
  // In a box, so that a menu bar can go above it (menus.hpp).
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(content), view, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(host->second.widget), content);
  gtk_widget_show(content);
  gtk_widget_show(view);
  gtk_widget_grab_focus(view);
  webkit_web_view_load_uri(entry->view, spec.url.c_str());
  return {};
}

void GtkPlatform::forget_webview(std::map<std::string, std::shared_ptr<WebView>, std::less<>>::iterator it) {
  WebView& entry = *it->second;
  g_signal_handler_disconnect(entry.content.get(), entry.message_handler);
  for (gulong handler : entry.view_handlers) {
    if (g_signal_handler_is_connected(entry.view, handler)) g_signal_handler_disconnect(entry.view, handler);
  }
  entry.file_drops.reset();
  g_signal_handlers_disconnect_by_func(entry.view, reinterpret_cast<gpointer>(&on_view_destroy), this);
  webviews_.erase(it);
}

void GtkPlatform::on_view_destroy(GtkWidget* view, gpointer self) {
  auto* platform = static_cast<GtkPlatform*>(self);
  for (auto it = platform->webviews_.begin(); it != platform->webviews_.end(); ++it) {
    if (GTK_WIDGET(it->second->view) == view) {
      platform->forget_webview(it);
      return;
    }
  }
}

void GtkPlatform::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer webview) {
  auto* entry = static_cast<WebView*>(webview);
  // The route opens on commit, and again when the load finishes in case the
  // first call reached the page before the document's own scripts had run.
  if (event == WEBKIT_LOAD_FINISHED) open_message_route(view, entry->replies.document());
  if (event != WEBKIT_LOAD_COMMITTED) return;
  open_message_route(view, entry->replies.new_document());
  if (!entry->on_new_document) return;
  auto notify = entry->on_new_document;  // the callback may destroy the web view
  const char* uri = webkit_web_view_get_uri(view);
  notify(uri != nullptr ? uri : "");
}

bool GtkPlatform::report_load_failure(WebView& entry, const LoadFailure& failure) {
  if (!entry.on_load_failed) return false;
  auto notify = entry.on_load_failed;  // the callback may destroy the web view
  notify(failure);
  return true;
}

gboolean GtkPlatform::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer webview) {
  const auto kind = load_failure_kind(error);
  if (!kind) return FALSE;  // not a failure: the engine carries on as usual
  LoadFailure failure{uri != nullptr ? uri : "", *kind, error != nullptr ? error->message : ""};
  // Handled: the engine's own error page is not loaded.
  return report_load_failure(*static_cast<WebView*>(webview), failure) ? TRUE : FALSE;
}

gboolean GtkPlatform::on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags errors,
                                    gpointer webview) {
  // Never an exception for the certificate: the load stays failed.
  LoadFailure failure{uri != nullptr ? uri : "", LoadFailureKind::insecure,
                      "the certificate is not trusted (TLS certificate flags " + std::to_string(errors) + ")"};
  return report_load_failure(*static_cast<WebView*>(webview), failure) ? TRUE : FALSE;
}

void GtkPlatform::on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer webview) {
  auto* entry = static_cast<WebView*>(webview);
  // Whatever the dead document was owed is dropped here, before a reload
  // could give the web view a document those answers would reach; an end
  // the program asked for (end_web_process) too.
  entry->replies.new_document();
  ++entry->process_generation;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // the program asked for it: not reported
  if (!entry->on_process_ended) return;
  const char* uri = webkit_web_view_get_uri(view);
  WebProcessEnd end{reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? WebProcessEndReason::memory_limit
                                                                       : WebProcessEndReason::crashed,
                    uri != nullptr ? uri : ""};
  auto notify = entry->on_process_ended;  // the callback may destroy the web view
  notify(end);
}

void GtkPlatform::on_responsiveness_notify(WebKitWebView* view, GParamSpec*, gpointer webview) {
  auto* entry = static_cast<WebView*>(webview);
  if (!entry->on_responsiveness_changed) return;
  const char* uri = webkit_web_view_get_uri(view);
  WebProcessResponsiveness change{webkit_web_view_get_is_web_process_responsive(view) != FALSE,
                                  uri != nullptr ? uri : ""};
  auto notify = entry->on_responsiveness_changed;  // the callback may destroy the web view
  notify(change);
}

std::shared_ptr<GtkPlatform::WebView> GtkPlatform::webview_of(WebKitWebView* view) const {
  for (const auto& [label, entry] : webviews_) {
    if (entry->view == view) return entry;
  }
  return nullptr;
}

void GtkPlatform::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* platform = static_cast<GtkPlatform*>(self);
  const std::string scheme = webkit_uri_scheme_request_get_scheme(request);
  auto entry = platform->webview_of(webkit_uri_scheme_request_get_web_view(request));
  // Copied: the handler may destroy the web view.
  SchemeHandler handle;
  if (entry) {
    if (auto found = entry->schemes.find(scheme); found != entry->schemes.end()) handle = found->second;
  }
  if (!handle) {
    fail_scheme_request(request, "no handler for the " + scheme + " scheme in this web view");
    return;
  }
  // The answer may come later: the request stays referenced until then,
  // and is dropped unanswered if the web view is gone by that time.
  struct Pending {
    GObjectPtr<WebKitURISchemeRequest> request;
    std::weak_ptr<WebView> owner;
    std::uint64_t process_generation = 0;
  };
  auto pending = std::make_shared<Pending>(Pending{retain(request), entry, entry->process_generation});
  SchemeResponder respond = [pending](SchemeResponse response) {
    auto held = std::move(pending->request);
    auto owner = pending->owner.lock();
    // Answered before, the view is gone, or the process that asked has ended.
    if (!held || !owner || owner->process_generation != pending->process_generation) return;
    finish_scheme_request(held.get(), std::move(response));
  };
  handle(read_scheme_request(request), std::move(respond));
}

gboolean GtkPlatform::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                        gpointer webview) {
  auto* entry = static_cast<WebView*>(webview);
  if (!entry->on_message) return FALSE;  // answered undefined
  const auto deliver = entry->on_message;  // the callback may destroy the web view
  receive_route_message(entry->replies, value, reply, deliver);
  return TRUE;  // the reply is ours: answered now, later, or with undefined when dropped
}

// Through the message route, as a late reply travels: bound to the
// document the shell knows of, parsed by the page with JSON.parse.
void GtkPlatform::send_to_page(std::string_view webview_label, std::string text) {
  auto found = webviews_.find(webview_label);
  if (found != webviews_.end()) found->second->replies.push(std::move(text));
}

void GtkPlatform::evaluate_script(std::string_view webview_label, std::string script) {
  auto found = webviews_.find(webview_label);
  if (found == webviews_.end()) return;
  webkit_web_view_evaluate_javascript(found->second->view, script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

Result<void> GtkPlatform::load_url(std::string_view webview_label, const std::string& url) {
  auto found = webviews_.find(webview_label);
  if (found == webviews_.end()) return make_error("no web view labelled `" + std::string(webview_label) + "`");
  webkit_web_view_load_uri(found->second->view, url.c_str());
  return {};
}

Result<void> GtkPlatform::reload(std::string_view webview_label) {
  auto found = webviews_.find(webview_label);
  if (found == webviews_.end()) return make_error("no web view labelled `" + std::string(webview_label) + "`");
  webkit_web_view_reload(found->second->view);
  return {};
}

Result<void> GtkPlatform::end_web_process(std::string_view webview_label) {
  auto found = webviews_.find(webview_label);
  if (found == webviews_.end()) return make_error("no web view labelled `" + std::string(webview_label) + "`");
  // Reported by the engine as ended by the program (on_process_terminated).
  webkit_web_view_terminate_web_process(found->second->view);
  return {};
}

void GtkPlatform::post_delayed(std::chrono::milliseconds delay, std::function<void()> task) {
  struct Delayed {
    GtkPlatform* platform;
    std::function<void()> task;
    guint source = 0;
  };
  auto* delayed = new Delayed{this, std::move(task)};
  const auto ms = static_cast<guint>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, G_MAXUINT));
  delayed->source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      +[](gpointer data) -> gboolean {
        auto* d = static_cast<Delayed*>(data);
        d->platform->delayed_sources_.erase(d->source);
        auto run = std::move(d->task);
        run();
        return G_SOURCE_REMOVE;
      },
      delayed, +[](gpointer data) { delete static_cast<Delayed*>(data); });
  delayed_sources_.insert(delayed->source);
}

void GtkPlatform::watch_network(std::function<void()> on_back) {
  on_network_back_ = std::move(on_back);
  if (network_handler_ != 0) return;
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  network_available_ = g_network_monitor_get_network_available(monitor) != FALSE;
  network_handler_ = g_signal_connect(monitor, "network-changed", G_CALLBACK(on_network_changed), this);
}

void GtkPlatform::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
  auto* platform = static_cast<GtkPlatform*>(self);
  // The monitor reports every change of route; only the way back counts.
  const bool back = available != FALSE && !platform->network_available_;
  platform->network_available_ = available != FALSE;
  if (back && platform->on_network_back_) {
    auto notify = platform->on_network_back_;
    notify();
  }
}

void GtkPlatform::close_all_windows() {
  std::vector<WindowId> ids;
  for (const auto& [id, window] : windows_) ids.push_back(id);
  for (WindowId id : ids) {
    // An earlier window's on_destroyed may have closed this one already.
    if (auto found = windows_.find(id); found != windows_.end()) gtk_widget_destroy(found->second.widget);
  }
}

void GtkPlatform::set_window_event_handler(WindowId window, WindowEventHandler handler) {
  if (auto found = windows_.find(window); found != windows_.end()) found->second.on_event = std::move(handler);
}

std::optional<std::string> GtkPlatform::window_title(WindowId window) const {
  auto found = windows_.find(window);
  if (found == windows_.end()) return std::nullopt;
  const char* title = gtk_window_get_title(GTK_WINDOW(found->second.widget));
  return std::string(title != nullptr ? title : "");
}

}  // namespace kestrel::gtk

namespace kestrel {

std::unique_ptr<Platform> make_gtk_platform() { return std::make_unique<gtk::GtkPlatform>(); }

}  // namespace kestrel
