#include "platform/gtk/window_queries.hpp"

#include <gdk/gdkwayland.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace kestrel::gtk {
namespace {

PhysicalSize physical_size(int width, int height, int scale) {
  return {static_cast<std::uint32_t>(std::max(0, width * scale)),
          static_cast<std::uint32_t>(std::max(0, height * scale))};
}

bool ends_with_dark(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (std::string_view suffix : {"-dark", ":dark"}) {
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return true;
    }
  }
  return false;
}

// The part of a client-side decorated window that is seen: the title bar
// and the client area, which are the window's children (the title bar an
// internal one), without the invisible shadow margin around them, which
// only takes the pointer for resizing. Nothing when the window has no
// visible child yet.
std::optional<GtkAllocation> visible_frame(GtkWidget* window) {
  std::optional<GtkAllocation> frame;
  gtk_container_forall(
      GTK_CONTAINER(window),
      [](GtkWidget* child, gpointer data) {
        if (!gtk_widget_get_visible(child)) return;
        GtkAllocation part;
        gtk_widget_get_allocation(child, &part);
        auto& united = *static_cast<std::optional<GtkAllocation>*>(data);
        if (united) {
          gdk_rectangle_union(&*united, &part, &*united);
        } else {
          united = part;
        }
      },
      &frame);
  return frame;
}

}  // namespace

Theme effective_theme(GtkSettings* settings) {
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
  const bool dark = prefer_dark || (theme_name != nullptr && ends_with_dark(theme_name));
  g_free(theme_name);
  return dark ? Theme::dark : Theme::light;
}

WindowState read_window_state(GtkWindow* window, const WindowHints& hints) {
  GtkWidget* widget = GTK_WIDGET(window);
  const int scale = gtk_widget_get_scale_factor(widget);
  WindowState state;
  state.scale_factor = scale;

  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  state.inner.size = physical_size(width, height, scale);
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (surface != nullptr && gtk_widget_get_realized(widget)) {
    int x = 0;
    int y = 0;
    gdk_window_get_origin(surface, &x, &y);
    state.inner.position = {x * scale, y * scale};
    if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widget))) {
      // GTK draws the frame into the window's own surface; the compositor
      // places it and tells no position (0,0 for both).
      const auto frame = visible_frame(widget);
      state.outer = {state.inner.position,
                     frame ? physical_size(frame->width, frame->height, scale) : state.inner.size};
    } else {
      GdkRectangle frame;
      gdk_window_get_frame_extents(surface, &frame);
      state.outer = {{frame.x * scale, frame.y * scale}, physical_size(frame.width, frame.height, scale)};
    }
    const GdkWindowState flags = gdk_window_get_state(surface);
    state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    state.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
    state.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    state.always_on_top = (flags & GDK_WINDOW_STATE_ABOVE) != 0;
  } else {
    // Never shown: where GTK will place it.
    int x = 0;
    int y = 0;
    gtk_window_get_position(window, &x, &y);
    state.inner.position = {x * scale, y * scale};
    state.outer = state.inner;
  }

  state.focused = gtk_window_is_active(window);
  state.decorated = gtk_window_get_decorated(window);
  state.resizable = gtk_window_get_resizable(window);
  state.maximizable = hints.maximizable;
  state.minimizable = hints.minimizable;
  state.closable = gtk_window_get_deletable(window);
  state.visible = gtk_widget_get_visible(widget);
  state.enabled = gtk_widget_is_sensitive(widget);
  state.theme = effective_theme(gtk_widget_get_settings(widget));
  return state;
}

PhysicalRect bounds_in_window(GtkWidget* widget) {
  const int scale = gtk_widget_get_scale_factor(widget);
  int x = 0;
  int y = 0;
  // From the window's child, the client area: the toplevel's own corner is
  // that of the title bar and shadow GTK draws on Wayland.
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  GtkWidget* client = GTK_IS_BIN(top) ? gtk_bin_get_child(GTK_BIN(top)) : nullptr;
  if (client == nullptr) client = top;
  if (client != widget) gtk_widget_translate_coordinates(widget, client, 0, 0, &x, &y);
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  return {{x * scale, y * scale}, physical_size(allocation.width, allocation.height, scale)};
}

}  // namespace kestrel::gtk
