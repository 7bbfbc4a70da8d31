#pragma once
// Monitors and the pointer, read from GDK. GDK measures in application
// pixels; these convert to physical pixels with each monitor's scale
// factor.
//
// A monitor's name is its model as GDK reports it, which on X11 is the
// RandR output (connector) name, e.g. "HDMI-1"; absent when GDK has none.

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "kestrel/platform.hpp"

namespace kestrel::gtk {

std::vector<Monitor> display_monitors(GdkDisplay* display);

// The monitor the system names primary; when it names none (an X server
// without a RandR primary output), the first monitor, which is where
// windows without a position open.
std::optional<Monitor> display_primary_monitor(GdkDisplay* display);

// The monitor holding the largest part of `window`; for a window not yet
// shown, the monitor under its requested position.
std::optional<Monitor> monitor_of_window(GtkWindow* window);

std::optional<DesktopPoint> pointer_position(GdkDisplay* display);

}  // namespace kestrel::gtk
