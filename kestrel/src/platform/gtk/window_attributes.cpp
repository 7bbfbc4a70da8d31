#include "platform/gtk/window_attributes.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <variant>

namespace kestrel::gtk {
namespace {

int to_pixels(double logical) {
  return static_cast<int>(std::lround(std::clamp(logical, 1.0, double{G_MAXSHORT})));
}

struct Placement {
  int width = 0;
  int height = 0;
  std::optional<GdkPoint> position;
};

Placement placement_of(const WindowDefinition& def) {
  Placement p{to_pixels(def.width), to_pixels(def.height), std::nullopt};
  if (def.x && def.y) {
    p.position = GdkPoint{static_cast<int>(std::lround(*def.x)), static_cast<int>(std::lround(*def.y))};
  }
  return p;
}

std::optional<GdkRectangle> work_area(GtkWidget* window, const std::optional<GdkPoint>& near) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkMonitor* monitor = near ? gdk_display_get_monitor_at_point(display, near->x, near->y)
                             : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// Shrinks the window, and moves a given position, so that it stays inside
// the monitor's work area less the margin.
void keep_inside(Placement& p, const PreventOverflow& rule, GtkWidget* window) {
  OverflowMargin margin;
  if (const bool* on = std::get_if<bool>(&rule)) {
    if (!*on) return;
  } else {
    margin = std::get<OverflowMargin>(rule);
  }
  const auto area = work_area(window, p.position);
  if (!area) return;
  const int max_width = std::max(1, area->width - static_cast<int>(margin.width));
  const int max_height = std::max(1, area->height - static_cast<int>(margin.height));
  p.width = std::min(p.width, max_width);
  p.height = std::min(p.height, max_height);
  if (p.position) {
    p.position->x = std::clamp(p.position->x, area->x, area->x + max_width - p.width);
    p.position->y = std::clamp(p.position->y, area->y, area->y + max_height - p.height);
  }
}

// The definition's bounds of the client area; 0 where none is given.
struct SizeBounds {
  int min_width = 0;
  int min_height = 0;
  int max_width = 0;
  int max_height = 0;
  GtkRequisition decorations{0, 0};  // what the hints last added for them
};

// GTK bounds the window's whole allocation, which on a client-side
// decorated window (Wayland) also holds the title bar and the invisible
// shadow around it: the hints add those to the client area's bounds.
void apply_size_bounds(GtkWindow* window, const SizeBounds& bounds) {
  GdkGeometry geometry{};
  int hints = 0;
  const GtkRequisition& extra = bounds.decorations;
  if (bounds.min_width != 0 || bounds.min_height != 0) {
    // -1 lets GTK use the content's own minimum on the side not given.
    geometry.min_width = bounds.min_width != 0 ? bounds.min_width + extra.width : -1;
    geometry.min_height = bounds.min_height != 0 ? bounds.min_height + extra.height : -1;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (bounds.max_width != 0 || bounds.max_height != 0) {
    geometry.max_width = bounds.max_width != 0 ? bounds.max_width + extra.width : G_MAXSHORT;
    geometry.max_height = bounds.max_height != 0 ? bounds.max_height + extra.height : G_MAXSHORT;
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
}

// The decorations are known once GTK has laid the window out: their size
// is the window's allocation less its content's. When it changes (the
// first layout, maximised or fullscreen without a shadow or title bar) the
// hints are set again; without decorations in the allocation (X11, where
// the window manager draws the frame) they never change.
void follow_decorations(GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
  auto* bounds = static_cast<SizeBounds*>(data);
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(widget));
  if (content == nullptr || !gtk_widget_get_visible(content)) return;
  GtkAllocation inside;
  gtk_widget_get_allocation(content, &inside);
  const GtkRequisition extra{std::max(0, allocation->width - inside.width),
                             std::max(0, allocation->height - inside.height)};
  if (extra.width == bounds->decorations.width && extra.height == bounds->decorations.height) return;
  bounds->decorations = extra;
  apply_size_bounds(GTK_WINDOW(widget), *bounds);
}

void set_size_bounds(GtkWindow* window, const WindowDefinition& def) {
  if (!def.min_width && !def.min_height && !def.max_width && !def.max_height) return;
  auto* bounds = new SizeBounds{def.min_width ? to_pixels(*def.min_width) : 0,
                                def.min_height ? to_pixels(*def.min_height) : 0,
                                def.max_width ? to_pixels(*def.max_width) : 0,
                                def.max_height ? to_pixels(*def.max_height) : 0};
  apply_size_bounds(window, *bounds);
  g_object_set_data_full(G_OBJECT(window), "kestrel-size-bounds", bounds,
                         [](gpointer data) { delete static_cast<SizeBounds*>(data); });
  g_signal_connect_after(window, "size-allocate", G_CALLBACK(follow_decorations), bounds);
}

std::string css_number(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;  // locale-independent
  return std::string(text, end);
}

void set_background(GtkWidget* window, const Color& c) {
  const std::string css = "window { background-color: rgba(" + std::to_string(c.r) + "," +
                          std::to_string(c.g) + "," + std::to_string(c.b) + "," +
                          css_number(c.a / 255.0) + "); }";
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  // A provider added to one widget's style context styles that widget only.
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

Result<void> set_icon(GtkWindow* window, const Image& icon) {
  const auto stride = std::size_t{icon.width} * 4;
  if (icon.width == 0 || icon.height == 0 || icon.width > G_MAXINT / 4 || icon.height > G_MAXINT ||
      icon.rgba.size() < stride * icon.height) {
    return make_error("window icon: " + std::to_string(icon.rgba.size()) + " bytes do not hold " +
                      std::to_string(icon.width) + "x" + std::to_string(icon.height) + " RGBA pixels");
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(icon.width),
                                               static_cast<int>(icon.height),
                                               static_cast<int>(stride), nullptr, nullptr);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
  return {};
}

// What the window manager may offer; only meaningful after realize.
GdkWMFunction window_functions(const WindowDefinition& def) {
  unsigned functions = GDK_FUNC_MOVE;
  if (def.resizable) functions |= GDK_FUNC_RESIZE;
  if (def.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (def.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (def.closable) functions |= GDK_FUNC_CLOSE;
  return static_cast<GdkWMFunction>(functions);
}

void apply_functions_on_realize(GtkWidget* window, gpointer functions) {
  gdk_window_set_functions(gtk_widget_get_window(window),
                           static_cast<GdkWMFunction>(GPOINTER_TO_UINT(functions)));
}

gboolean refuse_close(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

}  // namespace

Result<GtkWidget*> make_window(const WindowDefinition& def, const Image* icon, GtkWindow* owner) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  if (icon != nullptr) {
    if (auto set = set_icon(window, *icon); !set) {
      gtk_widget_destroy(widget);
      return set.error();
    }
  }
  gtk_window_set_title(window, def.title.c_str());

  Placement placement = placement_of(def);
  if (def.prevent_overflow) keep_inside(placement, *def.prevent_overflow, widget);
  // The window's only child is the web view, so the default size is the
  // client area.
  gtk_window_set_default_size(window, placement.width, placement.height);
  set_size_bounds(window, def);
  if (placement.position) {
    gtk_window_move(window, placement.position->x, placement.position->y);
  } else if (def.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }

  gtk_window_set_resizable(window, def.resizable);
  gtk_window_set_deletable(window, def.closable);
  if (!def.closable) g_signal_connect(widget, "delete-event", G_CALLBACK(refuse_close), nullptr);
  const GdkWMFunction functions = window_functions(def);
  g_signal_connect(widget, "realize", G_CALLBACK(apply_functions_on_realize),
                   GUINT_TO_POINTER(static_cast<unsigned>(functions)));
  gtk_window_set_decorated(window, def.decorations);
  gtk_window_set_focus_on_map(window, def.focus);
  gtk_window_set_keep_above(window, def.always_on_top);
  gtk_window_set_keep_below(window, def.always_on_bottom);
  if (def.visible_on_all_workspaces) gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, def.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, def.skip_taskbar);
  if (def.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
      gtk_widget_set_visual(widget, visual);
    }
    gtk_widget_set_app_paintable(widget, TRUE);
  }
  if (def.background_color) set_background(widget, *def.background_color);
  if (def.theme) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 *def.theme == Theme::dark ? TRUE : FALSE, nullptr);
  }
  if (def.window_classname) {
    // The only GTK 3 call that sets WM_CLASS; it must precede realize.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(window, def.window_classname->c_str(), def.window_classname->c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  if (owner != nullptr) gtk_window_set_transient_for(window, owner);
  if (def.maximized) gtk_window_maximize(window);
  if (def.fullscreen) gtk_window_fullscreen(window);
  return widget;
}

void present_window(GtkWidget* window, const WindowDefinition& def) {
  if (!def.visible) return;
  gtk_widget_show(window);
  if (def.focus) gtk_window_present(GTK_WINDOW(window));
}

}  // namespace kestrel::gtk
