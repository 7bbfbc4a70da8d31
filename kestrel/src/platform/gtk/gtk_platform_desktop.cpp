// GtkPlatform's window queries, monitors, pointer and window actions: each
// finds its window or web view and hands over to window_queries,
// monitors or window_actions.
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/monitors.hpp"
#include "platform/gtk/window_actions.hpp"

namespace kestrel::gtk {

// Null for an id that has no entry, so each caller tests the result before it touches GTK. The
// pointer is borrowed: the caller neither refs nor unrefs it.
GtkWindow* GtkPlatform::gtk_window_of(WindowId id) const {
  auto found = windows_.find(id);
  return found != windows_.end() ? GTK_WINDOW(found->second.widget) : nullptr;
}

std::optional<WindowState> GtkPlatform::window_state(WindowId window) const {
  auto found = windows_.find(window);
  if (found == windows_.end()) return std::nullopt;
  // The stored hints go along with the live window, so the state is put together from both
  // sources.
  return read_window_state(GTK_WINDOW(found->second.widget), found->second.hints);
}

std::optional<PhysicalRect> GtkPlatform::webview_bounds(std::string_view webview_label) const {
  auto found = webviews_.find(webview_label);
  if (found == webviews_.end()) return std::nullopt;
  return bounds_in_window(GTK_WIDGET(found->second->view));
}

// The default display is asked on each call and nothing is kept, so monitors plugged in or removed
// need no bookkeeping here.
std::vector<Monitor> GtkPlatform::monitors() const { return display_monitors(gdk_display_get_default()); }

std::optional<Monitor> GtkPlatform::primary_monitor() const {
  return display_primary_monitor(gdk_display_get_default());
}

std::optional<Monitor> GtkPlatform::window_monitor(WindowId window) const {
  GtkWindow* gtk_window = gtk_window_of(window);
  // An unknown window gives nothing, as in window_state(), rather than falling back to the primary
  // monitor.
  if (gtk_window == nullptr) return std::nullopt;
  return monitor_of_window(gtk_window);
}

std::optional<DesktopPoint> GtkPlatform::cursor_position() const {
  return pointer_position(gdk_display_get_default());
}

Result<void> GtkPlatform::toggle_maximize(WindowId window) {
  GtkWindow* gtk_window = gtk_window_of(window);
  if (gtk_window == nullptr) return make_error("no window " + std::to_string(window));
  toggle_maximized(gtk_window);
  return {};
}

Result<void> GtkPlatform::start_dragging(WindowId window) {
  GtkWindow* gtk_window = gtk_window_of(window);
  if (gtk_window == nullptr) return make_error("no window " + std::to_string(window));
  // Finding the window is not enough here: whether the move could start is for the callee to say,
  // and its result is passed on unchanged.
  return begin_move_from_last_press(gtk_window);
}

Result<void> GtkPlatform::toggle_inspector(std::string_view webview_label) {
  auto found = webviews_.find(webview_label);
  if (found == webviews_.end()) return make_error("no web view `" + std::string(webview_label) + "`");
  // The qualifier is needed: inside this method the plain name finds the member of the same name
  // first, which hides the free function.
  gtk::toggle_inspector(found->second->view);
  return {};
}

}  // namespace kestrel::gtk
