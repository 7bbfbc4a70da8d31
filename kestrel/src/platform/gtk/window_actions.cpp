#include "platform/gtk/window_actions.hpp"

#include <gdk/gdkwayland.h>

#include <string>

#include "kestrel/platform.hpp"

namespace kestrel::gtk {
namespace {

constexpr const char* kLastPressKey = "kestrel-last-press";

struct Press {
  guint button = 0;
  double root_x = 0;
  double root_y = 0;
  guint32 time = 0;
};

gboolean remember_press(GtkWidget* view, GdkEventButton* event, gpointer) {
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  GtkWidget* top = gtk_widget_get_toplevel(view);
  if (!gtk_widget_is_toplevel(top)) return FALSE;
  auto* press = static_cast<Press*>(g_object_get_data(G_OBJECT(top), kLastPressKey));
  if (press == nullptr) {
    press = new Press;
    g_object_set_data_full(G_OBJECT(top), kLastPressKey, press, [](gpointer p) { delete static_cast<Press*>(p); });
  }
  *press = Press{event->button, event->x_root, event->y_root, event->time};
  return FALSE;  // the page still gets the press
}

bool button_held(GtkWidget* widget, guint button) {
  if (button < 1 || button > 5) return false;  // GDK has no mask for other buttons
  GdkWindow* surface = gtk_widget_get_window(widget);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (surface == nullptr || pointer == nullptr) return false;
  GdkModifierType mask{};
  gdk_window_get_device_position(surface, pointer, nullptr, nullptr, &mask);
  return (mask & (GDK_BUTTON1_MASK << (button - 1))) != 0;
}

// GDK's state of the surface, which the window's state query reads too:
// GTK's own flag (gtk_window_is_maximized) follows only once the state
// event is dispatched, an iteration or more later, and a toggle asked in
// between would maximise a window the query already calls maximised.
bool maximized_now(GtkWindow* window) {
  GtkWidget* widget = GTK_WIDGET(window);
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (surface == nullptr || !gtk_widget_get_realized(widget)) return gtk_window_is_maximized(window);
  return (gdk_window_get_state(surface) & GDK_WINDOW_STATE_MAXIMIZED) != 0;
}

void toggle_now(GtkWindow* window) {
  if (maximized_now(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

// A toggle waiting for the window's next frame.
struct PendingToggle {
  GtkWindow* window;  // held until the toggle runs or the frame clock goes
  gulong handler = 0;
};

void toggle_after_paint(GdkFrameClock* clock, gpointer data) {
  auto* pending = static_cast<PendingToggle*>(data);
  GtkWindow* window = pending->window;
  g_object_ref(window);
  g_signal_handler_disconnect(clock, pending->handler);  // frees `pending`
  toggle_now(window);
  g_object_unref(window);
}

}  // namespace

void track_presses(WebKitWebView* view) {
  g_signal_connect(view, "button-press-event", G_CALLBACK(remember_press), nullptr);
}

Result<void> begin_move_from_last_press(GtkWindow* window) {
  const auto* press = static_cast<const Press*>(g_object_get_data(G_OBJECT(window), kLastPressKey));
  if (press == nullptr || !button_held(GTK_WIDGET(window), press->button)) {
    return make_error(std::string(kNoHeldButtonText));
  }
  gtk_window_begin_move_drag(window, static_cast<gint>(press->button), static_cast<gint>(press->root_x),
                             static_cast<gint>(press->root_y), press->time);
  return {};
}

void toggle_maximized(GtkWindow* window) {
  GtkWidget* widget = GTK_WIDGET(window);
  // An unmapped window draws no frames; its state is the compositor's to
  // set when it is mapped.
  GdkFrameClock* clock = gtk_widget_get_mapped(widget) ? gtk_widget_get_frame_clock(widget) : nullptr;
  if (clock == nullptr || !GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widget))) return toggle_now(window);
  // A Wayland compositor weighs a state request against the state the
  // window has committed, not the one its last configure asked for: a
  // restore asked between a configure that maximised the window and the
  // frame that commits it would be taken for a no-op. GDK commits in the
  // frame clock's after-paint, before this handler runs.
  auto* pending = new PendingToggle{GTK_WINDOW(g_object_ref(window))};
  pending->handler = g_signal_connect_data(
      clock, "after-paint", G_CALLBACK(toggle_after_paint), pending,
      [](gpointer data, GClosure*) {
        auto* done = static_cast<PendingToggle*>(data);
        g_object_unref(done->window);
        delete done;
      },
      GConnectFlags{});
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
}

void toggle_inspector(WebKitWebView* view) {
  if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view))) return;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
}

}  // namespace kestrel::gtk
