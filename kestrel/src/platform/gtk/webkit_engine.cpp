/*
 * Keeps one entry per window that has a web view and carries the shell's commands to that view by
 * window id. create_webview obtains a context from the profiles, builds the view, connects its
 * signals and only then starts loading. The signal handlers receive raw pointers to the entry, so
 * forget_webview has to disconnect them before it drops the entry. That happens when the window
 * goes, when the view is destroyed or when the engine ends, whichever comes first.
 */
#include "platform/gtk/webkit_engine.hpp"

#include <utility>

#include "platform/gtk/message_route.hpp"
#include "platform/gtk/webview_factory.hpp"
#include "platform/gtk/window_actions.hpp"
#include "platform/gtk/window_queries.hpp"

namespace kestrel::gtk {
namespace {

bool holds_web_view(GtkBox* box) {
  bool found = false;
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* child = children; child != nullptr; child = child->next) found = found || WEBKIT_IS_WEB_VIEW(child->data);
  // The list is the caller's to free, but the widgets in it are not.
  g_list_free(children);
  return found;
}

}  // namespace

WebKitEngine::WebKitEngine(const BackendEvents& events, WindowHost& windows)
    : events_(events), windows_(windows), profiles_(&WebKitEngine::on_scheme_request, this) {
  windows_.on_window_gone([this](WindowId window) {
    // The entry may already be gone, as the view's own "destroy" signal forgets it too.
    if (auto found = webviews_.find(window); found != webviews_.end()) forget_webview(found);
  });
}

WebKitEngine::~WebKitEngine() {
  // The callback captures this, so it is removed before anything it uses is torn down.
  windows_.on_window_gone(nullptr);
  while (!webviews_.empty()) forget_webview(webviews_.begin());
  popups_.destroy_all();
}

void WebKitEngine::declare_schemes(std::span<const std::string> names) { profiles_.declare_schemes(names); }

Result<void> WebKitEngine::create_webview(WindowId window, WebViewSpec spec) {
  GtkBox* box = windows_.content_box(window);
  if (box == nullptr) return make_error("no window " + std::to_string(window));
  // The box is searched as well as the map, which catches a web view in the window that has no
  // entry here.
  if (webviews_.count(window) != 0 || holds_web_view(box)) {
    return make_error("window " + std::to_string(window) + " already has a web view");
  }
  std::vector<std::string> scheme_names;
  for (const auto& scheme : spec.schemes) scheme_names.push_back(scheme.name);
  // Done before any widget is made, so a profile that cannot be set up leaves the window as it
  // was.
  auto context = profiles_.context_for(
      ProfileOptions{spec.data_dir, spec.cache_dir, spec.incognito, spec.proxy_url}, scheme_names);
  if (!context) return context.error();

  // Shared, so that a pending scheme answer can hold a weak pointer and notice that the web view
  // is gone.
  auto entry = std::make_shared<WebView>();
  entry->window = window;
  entry->events = &events_;
  entry->content = make_content_manager(spec);
  entry->view = make_web_view(context->get(), entry->content.get(), spec);
  // The handlers are moved out of the spec; the names were copied above, before the context needed
  // them.
  for (auto& scheme : spec.schemes) entry->schemes.emplace(scheme.name, std::move(scheme.handler));
  connect_signals(*entry, spec.catch_file_drops);
  popups_.serve(entry->view);
  track_presses(entry->view);
  webviews_.emplace(window, entry);

  GtkWidget* view = GTK_WIDGET(entry->view);
  // At the end of the box, below any menu bar (menus.hpp).
  gtk_box_pack_end(box, view, TRUE, TRUE, 0);
  gtk_widget_show(view);
  gtk_widget_grab_focus(view);
  // Loading comes last: the first commit must find its handler connected, and on_scheme_request
  // finds the scheme handlers through webviews_.
  webkit_web_view_load_uri(entry->view, spec.url.c_str());
  return {};
}

void WebKitEngine::connect_signals(WebView& entry, bool catch_file_drops) {
  // Assigning to the typed pointer lets the compiler check the signature, which the G_CALLBACK
  // cast would hide.
  const MessageSignalHandler on_message = &WebKitEngine::on_script_message;
  entry.message_handler = g_signal_connect(entry.content.get(), kMessageSignal, G_CALLBACK(on_message), &entry);
  // Takes the engine rather than the entry, because it searches the map and erases from it; it is
  // therefore kept out of view_handlers and disconnected by function.
  g_signal_connect(entry.view, "destroy", G_CALLBACK(on_view_destroy), this);
  entry.view_handlers = {
      g_signal_connect(entry.view, "load-changed", G_CALLBACK(on_load_changed), &entry),
      g_signal_connect(entry.view, "load-failed", G_CALLBACK(on_load_failed), &entry),
      g_signal_connect(entry.view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), &entry),
      g_signal_connect(entry.view, "web-process-terminated", G_CALLBACK(on_process_terminated), &entry),
      g_signal_connect(entry.view, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness_notify),
                       &entry),
  };
  if (catch_file_drops) {
    // Captures copies of the events pointer and the window id, so the callback does not depend on
    // the entry while sending.
    entry.file_drops = std::make_unique<FileDropCatcher>(
        entry.view, [events = &events_, window = entry.window](const FileDrag& drag) { events->send(window, drag); });
  }
}

void WebKitEngine::forget_webview(WebViews::iterator it) {
  WebView& entry = *it->second;
  g_signal_handler_disconnect(entry.content.get(), entry.message_handler);
  for (gulong handler : entry.view_handlers) {
    // When the view is being destroyed a handler may already be gone, and GObject warns about
    // disconnecting an unknown id.
    if (g_signal_handler_is_connected(entry.view, handler)) g_signal_handler_disconnect(entry.view, handler);
  }
  entry.file_drops.reset();
  g_signal_handlers_disconnect_by_func(entry.view, reinterpret_cast<gpointer>(&on_view_destroy), this);
  // Last, because this may free the entry that the lines above still use.
  webviews_.erase(it);
}

std::shared_ptr<WebKitEngine::WebView> WebKitEngine::webview_of(WebKitWebView* view) const {
  for (const auto& [window, entry] : webviews_) {
    if (entry->view == view) return entry;
  }
  // Reached for a view without an entry, such as a popup; on_scheme_request then fails the
  // request.
  return nullptr;
}

Result<WebKitWebView*> WebKitEngine::view_of(WindowId window) const {
  auto found = webviews_.find(window);
  if (found == webviews_.end()) return make_error("no web view in window " + std::to_string(window));
  return found->second->view;
}

// Through the message route, as a late reply travels: bound to the
// document the shell knows of, parsed by the page with JSON.parse.
void WebKitEngine::send_to_page(WindowId window, std::string text) {
  // Without a web view in the window the text is dropped silently, as there is no result to report
  // it through.
  if (auto found = webviews_.find(window); found != webviews_.end()) found->second->replies.push(std::move(text));
}

void WebKitEngine::evaluate_script(WindowId window, std::string script) {
  auto view = view_of(window);
  if (!view) return;
  // The length is passed explicitly, so the script may contain null bytes. With no callback, its
  // result and any error are discarded.
  webkit_web_view_evaluate_javascript(*view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

Result<void> WebKitEngine::load_url(WindowId window, const std::string& url) {
  auto view = view_of(window);
  if (!view) return view.error();
  // Success means only that the load was started; a failure arrives later as a LoadFailure event.
  webkit_web_view_load_uri(*view, url.c_str());
  return {};
}

Result<void> WebKitEngine::reload(WindowId window) {
  auto view = view_of(window);
  if (!view) return view.error();
  webkit_web_view_reload(*view);
  return {};
}

Result<void> WebKitEngine::end_web_process(WindowId window) {
  // The view and its entry stay. on_process_terminated drops the replies still owed and advances
  // process_generation, but sends no WebProcessEnd for this cause.
  auto view = view_of(window);
  if (!view) return view.error();
  // Reported by the engine as ended by the program (on_process_terminated).
  webkit_web_view_terminate_web_process(*view);
  return {};
}

std::optional<PhysicalRect> WebKitEngine::webview_bounds(WindowId window) const {
  auto view = view_of(window);
  if (!view) return std::nullopt;
  return bounds_in_window(GTK_WIDGET(*view));
}

Result<void> WebKitEngine::toggle_inspector(WindowId window) {
  auto view = view_of(window);
  if (!view) return view.error();
  // Qualified because the member of the same name hides the free function.
  gtk::toggle_inspector(*view);
  return {};
}

}  // namespace kestrel::gtk
