/*
 * Follows each popup through two stages. on_create makes a web view and keeps it in pending_ until
 * WebKit reports it ready; on_ready_to_show then wraps it in a window, which windows_ tracks until
 * it is destroyed. A popup is thus in one set at a time, and the set it is in decides how on_close
 * and destroy_all take it down.
 */
#include "platform/gtk/popup_windows.hpp"

#include <vector>

#include "platform/gtk/message_route.hpp"

namespace kestrel::gtk {
namespace {

constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;

// A popup speaks for no web view of the shell: its calls are refused.
void shut_route_on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // Every document loaded in the popup passes through both events, so a navigation shuts the route
  // again for the new document.
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) shut_message_route(view);
}

}  // namespace

PopupWindows::~PopupWindows() { destroy_all(); }

void PopupWindows::serve(WebKitWebView* view) {
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
}

void PopupWindows::destroy_all() {
  // The handlers go first, so destroying the view cannot call back into this object. A pending
  // view sits in no container; ref_sink takes a reference that keeps it valid through the destroy
  // call.
  for (WebKitWebView* view : std::vector(pending_.begin(), pending_.end())) {
    g_signal_handlers_disconnect_by_data(view, this);
    g_object_ref_sink(view);
    gtk_widget_destroy(GTK_WIDGET(view));
    g_object_unref(view);
  }
  pending_.clear();
  // Iterates over a copy, because each destroy runs on_window_destroy, which erases from windows_
  // and would invalidate the loop's iterator.
  for (GtkWidget* window : std::vector(windows_.begin(), windows_.end())) gtk_widget_destroy(window);
  windows_.clear();
}

GtkWidget* PopupWindows::on_create(WebKitWebView* opener, WebKitNavigationAction*, gpointer self) {
  auto* popups = static_cast<PopupWindows*>(self);
  // An empty content manager of its own. WebKit must get a related view
  // here; it still injects the opener's scripts while the popup shares the
  // opener's web process, but not after the popup moves to another one.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener,
                                            "user-content-manager", content, nullptr));
  // The view holds its own reference to the content manager, so the local one is released.
  g_object_unref(content);
  popups->pending_.insert(view);
  g_signal_connect(view, "ready-to-show", G_CALLBACK(on_ready_to_show), self);
  g_signal_connect(view, "close", G_CALLBACK(on_close), self);
  g_signal_connect(view, "load-changed", G_CALLBACK(shut_route_on_load), nullptr);
  // Connects "create" on the popup too, so popups can open further popups.
  popups->serve(view);
  return GTK_WIDGET(view);  // floating; the popup window takes it
}

void PopupWindows::on_ready_to_show(WebKitWebView* view, gpointer self) {
  auto* popups = static_cast<PopupWindows*>(self);
  // Only a view still pending gets a window, so a repeated signal cannot wrap it twice.
  if (popups->pending_.erase(view) == 0) return;
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Each dimension falls back alone: a requested width of 500 with no height opens at 500 by 600.
  gtk_window_set_default_size(GTK_WINDOW(window), geometry.width > 0 ? geometry.width : kDefaultWidth,
                              geometry.height > 0 ? geometry.height : kDefaultHeight);
  g_object_bind_property(view, "title", window, "title", G_BINDING_SYNC_CREATE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  popups->windows_.insert(window);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), self);
  gtk_widget_show_all(window);
}

void PopupWindows::on_close(WebKitWebView* view, gpointer self) {
  auto* popups = static_cast<PopupWindows*>(self);
  // A page can close its popup before it was ever shown; there is no window yet, so the view
  // itself is destroyed.
  if (popups->pending_.erase(view) != 0) {
    g_signal_handlers_disconnect_by_data(view, self);
    g_object_ref_sink(view);
    gtk_widget_destroy(GTK_WIDGET(view));
    g_object_unref(view);
    return;
  }
  // For a widget outside any window GTK returns the topmost widget it finds, so the result is
  // destroyed only if it is one of our popup windows.
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (popups->windows_.count(window) != 0) gtk_widget_destroy(window);
}

void PopupWindows::on_window_destroy(GtkWidget* window, gpointer self) {
  static_cast<PopupWindows*>(self)->windows_.erase(window);
}

}  // namespace kestrel::gtk
