#pragma once
// What a window tells the window manager, read back from the X server.
// (Kept apart from the tests: Xlib's macros clash with GoogleTest's names.)

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrel::e2e {

struct XHints {
  std::vector<std::string> state;    // _NET_WM_STATE atom names, sorted
  std::optional<long> functions;     // Motif functions, when hinted
  std::optional<long> decorations;   // Motif decorations, when hinted
  std::string wm_class;              // name and class, each NUL-terminated
  unsigned long transient_for = 0;   // the owner's X window, or 0
};

XHints read_x_hints(GtkWidget* window);

unsigned long x_window_id(GtkWidget* window);

}  // namespace kestrel::e2e
