#pragma once
// What the desktop says about windows, monitors and the pointer, in
// physical pixels and desktop coordinates.
//
// A window's inner rectangle is its client area, its outer one the frame
// rectangle the system reports (on newer systems this includes the
// invisible resize border). Its scale is its monitor's density over 96.
// The user's theme is the one chosen for applications.

#include <windows.h>

#include <optional>
#include <vector>

#include "kestrel/platform.hpp"

namespace kestrel::win32 {

// What the window's styles do not tell, as the backend keeps it.
struct WindowFacts {
  bool closable = true;
  bool fullscreen = false;
  bool decorated = true;  // as defined: a full-screen window's frame is only put away
  Theme theme = Theme::light;  // a theme the definition forces, else the user's
};

WindowState read_window_state(HWND window, const WindowFacts& facts);

// In the order the system lists them.
std::vector<Monitor> display_monitors();
std::optional<Monitor> primary_display_monitor();
// The monitor that holds the largest part of the window.
Monitor monitor_of_window(HWND window);

std::optional<DesktopPoint> pointer_position();

Theme app_theme();

}  // namespace kestrel::win32
