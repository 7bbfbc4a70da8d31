/*
 * Fetches window properties from the X server and decodes them into one XHints value. A shared
 * lambda does the query and frees the buffer, while a callback per property interprets the items.
 * An absent property leaves its field at the default. The widget must already be realized on an
 * X11 display, since the lookup needs its GDK window.
 */
#include "x11_hints.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>

namespace kestrel::e2e {

unsigned long x_window_id(GtkWidget* window) { return GDK_WINDOW_XID(gtk_widget_get_window(window)); }

XHints read_x_hints(GtkWidget* window) {
  Display* display = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(window));
  const Window xid = x_window_id(window);
  auto read = [&](const char* name, auto&& use) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, xid, XInternAtom(display, name, False), 0, 1024, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
      use(data, count);
      XFree(data);
    }
  };
  XHints hints;
  read("_NET_WM_STATE", [&](unsigned char* data, unsigned long count) {
    for (unsigned long i = 0; i < count; ++i) {
      // Xlib returns format 32 items as an array of longs, so indexing by Atom also holds where
      // long is 64 bits.
      char* atom = XGetAtomName(display, reinterpret_cast<Atom*>(data)[i]);
      hints.state.emplace_back(atom);
      XFree(atom);
    }
  });
  std::sort(hints.state.begin(), hints.state.end());
  read("_MOTIF_WM_HINTS", [&](unsigned char* data, unsigned long count) {
    const long* motif = reinterpret_cast<long*>(data);  // flags, functions, decorations, ...
    // Flag bits say which fields count: flags 2 with decorations 0 yields decorations 0 and leaves
    // functions unset.
    if (count >= 3 && (motif[0] & 1) != 0) hints.functions = motif[1];
    if (count >= 3 && (motif[0] & 2) != 0) hints.decorations = motif[2];
  });
  read("WM_CLASS", [&](unsigned char* data, unsigned long count) {
    hints.wm_class.assign(reinterpret_cast<char*>(data), count);
  });
  read("WM_TRANSIENT_FOR", [&](unsigned char* data, unsigned long count) {
    if (count == 1) hints.transient_for = reinterpret_cast<Window*>(data)[0];
  });
  return hints;
}

}  // namespace kestrel::e2e
