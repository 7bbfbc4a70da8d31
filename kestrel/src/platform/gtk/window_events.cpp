/*
 * Turns GTK signals on one window and its settings into backend events. The constructor records
 * the current state and then connects the handlers; each handler for a state change compares a new
 * reading with the recorded one, stores the new value and only then reports it. Size and position
 * share one comparison, used by both the configure and the scale handler. A close request has no
 * recorded state and is passed on as it comes.
 */
#include "platform/gtk/window_events.hpp"

#include <utility>

#include "platform/gtk/window_queries.hpp"

namespace kestrel::gtk {
namespace {

void disconnect_all(gpointer instance, const std::vector<gulong>& handlers) {
  // A destroyed widget has dropped its handlers already.
  for (gulong handler : handlers) {
    // GLib logs a warning when asked to disconnect a handler that is no longer connected, hence
    // the check.
    if (g_signal_handler_is_connected(instance, handler)) g_signal_handler_disconnect(instance, handler);
  }
}

}  // namespace

WindowEvents::WindowEvents(GtkWindow* window, Report report)
    : window_(retain(window)),
      settings_(retain(gtk_widget_get_settings(GTK_WIDGET(window)))),
      report_(std::move(report)) {
  // This reading is the baseline for later comparisons, so it is taken before any handler is
  // connected.
  const WindowState state = read_window_state(window, WindowHints{});
  size_ = state.inner.size;
  position_ = state.outer.position;
  scale_ = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  focused_ = state.focused;
  theme_ = state.theme;

  window_handlers_ = {
      g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this),
      g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active), this),
      g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale), this),
      // Connected after the definition's own refusal of a close
      // (window_attributes.cpp), which stops the emission before this one.
      g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this),
  };
  settings_handlers_ = {
      g_signal_connect(settings_.get(), "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme), this),
      g_signal_connect(settings_.get(), "notify::gtk-theme-name", G_CALLBACK(on_theme), this),
  };
}

// The handlers hold a plain pointer to this object, so they must be gone before its members are.
WindowEvents::~WindowEvents() {
  disconnect_all(window_.get(), window_handlers_);
  disconnect_all(settings_.get(), settings_handlers_);
}

void WindowEvents::deliver(std::vector<BackendEventKind> events) const {
  if (events.empty()) return;
  auto report = report_;
  for (auto& event : events) report(std::move(event));
}

// Stores each new value as it queues the event, so a second call with nothing changed in between
// adds nothing to `first`.
std::vector<BackendEventKind> WindowEvents::changes(std::vector<BackendEventKind> first) {
  const WindowState state = read_window_state(window_.get(), WindowHints{});
  if (state.inner.size != size_) {
    size_ = state.inner.size;
    first.emplace_back(WindowResized{size_});
  }
  if (state.outer.position != position_) {
    position_ = state.outer.position;
    first.emplace_back(WindowMoved{position_});
  }
  return first;
}

gboolean WindowEvents::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  auto* events = static_cast<WindowEvents*>(self);
  events->deliver(events->changes());
  // Returning TRUE would stop the emission before GTK's own configure handling.
  return FALSE;
}

void WindowEvents::on_active(GObject*, GParamSpec*, gpointer self) {
  auto* events = static_cast<WindowEvents*>(self);
  const bool focused = gtk_window_is_active(events->window_.get());
  // A property notification can arrive without a new value, so the value itself decides.
  if (focused == events->focused_) return;
  events->focused_ = focused;
  events->deliver({WindowFocusChanged{focused}});
}

void WindowEvents::on_scale(GObject*, GParamSpec*, gpointer self) {
  auto* events = static_cast<WindowEvents*>(self);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(events->window_.get()));
  if (scale == events->scale_) return;
  events->scale_ = scale;
  const WindowState state = read_window_state(events->window_.get(), WindowHints{});
  // The scale event goes out ahead of any resize or move found in the same reading.
  events->deliver(events->changes({WindowScaleChanged{double(scale), state.inner.size}}));
}

void WindowEvents::on_theme(GObject*, GParamSpec*, gpointer self) {
  auto* events = static_cast<WindowEvents*>(self);
  const Theme theme = effective_theme(events->settings_.get());
  // Both settings signals end here; a new theme name that leaves the effective theme light, for
  // instance, reports nothing.
  if (theme == events->theme_) return;
  events->theme_ = theme;
  events->deliver({WindowThemeChanged{theme}});
}

gboolean WindowEvents::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<WindowEvents*>(self)->deliver({WindowCloseRequested{}});
  return FALSE;  // GTK goes on to destroy the window
}

}  // namespace kestrel::gtk
