#pragma once
// What a backend can do, declared up front so that the shell never learns
// it by failure, and the one text the shell answers with when asked for
// something the backend cannot do, the same on every backend.

#include <string>
#include <string_view>

namespace kestrel {

struct Capabilities {
  bool web_views = false;          // the web engine can create web views
  bool window_position = false;    // windows have a desktop position to read (not Wayland)
  bool cursor_position = false;    // the pointer's position on the desktop can be read
  bool window_dragging = false;    // start_dragging hands a press to the window manager
  bool menus = false;              // menu bars and popup menus
  bool inspector = false;          // the web views' inspector
  bool process_control = false;    // end_web_process
  bool file_drops = false;         // catching files dragged from the desktop
  bool network_watching = false;   // NetworkReachable events
  friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

// The refusal for a command that needs what the backend lacks; `feature`
// names it as the docs do ("menus", "the window position", ...).
inline std::string unsupported_text(std::string_view feature) {
  return "not supported on this platform: " + std::string(feature);
}

}  // namespace kestrel
