/*
 * Turns GDK's monitor and pointer queries into records measured in physical pixels. The monitor
 * lookups differ only in how they pick a GdkMonitor; describe then reads its geometry, work area
 * and scale into a Monitor. Nothing is cached, so each call reflects the layout at that moment.
 * The optional lookups give nullopt when GDK offers no monitor or pointer.
 */
#include "platform/gtk/monitors.hpp"

#include <algorithm>

namespace kestrel::gtk {
namespace {

PhysicalRect physical(const GdkRectangle& r, int scale) {
  // Origin and size are both multiplied: at scale 2, a 1920 by 1080 monitor at x 1920 becomes 3840
  // by 2160 at x 3840. A negative size is raised to 0 before the cast, which would otherwise wrap
  // it to a huge unsigned value.
  return {{r.x * scale, r.y * scale},
          {static_cast<std::uint32_t>(std::max(0, r.width * scale)),
           static_cast<std::uint32_t>(std::max(0, r.height * scale))}};
}

Monitor describe(GdkMonitor* monitor) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry;
  GdkRectangle workarea;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &workarea);
  Monitor out;
  // An empty model counts as no model, so the name keeps its default.
  if (const char* model = gdk_monitor_get_model(monitor); model != nullptr && *model != '\0') out.name = model;
  out.bounds = physical(geometry, scale);
  out.work_area = physical(workarea, scale);
  out.scale_factor = scale;
  return out;
}

}  // namespace

std::vector<Monitor> display_monitors(GdkDisplay* display) {
  std::vector<Monitor> monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) monitors.push_back(describe(monitor));
  }
  return monitors;
}

std::optional<Monitor> display_primary_monitor(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::nullopt;
  return describe(monitor);
}

std::optional<Monitor> monitor_of_window(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = nullptr;
  // The GdkWindow exists only once the widget is realized, so its absence selects the lookup by
  // position.
  if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window))) {
    monitor = gdk_display_get_monitor_at_window(display, surface);
  } else {
    int x = 0;
    int y = 0;
    gtk_window_get_position(window, &x, &y);
    monitor = gdk_display_get_monitor_at_point(display, x, y);
  }
  if (monitor == nullptr) return std::nullopt;
  return describe(monitor);
}

std::optional<DesktopPoint> pointer_position(GdkDisplay* display) {
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::nullopt;
  double x = 0;
  double y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  // The scale of the monitor under the pointer.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, static_cast<int>(x), static_cast<int>(y));
  // With no monitor at that point the scale is 1 and GDK's coordinates pass through unchanged.
  const int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
  // The fraction is cut only for the monitor lookup: 100.5 at scale 2 gives 201.
  return DesktopPoint{x * scale, y * scale};
}

}  // namespace kestrel::gtk
