#pragma once
// Reads a shell window's state from GTK and GDK, in physical pixels.
//
// Inner position and size are the window's own GDK surface (the client
// area the web view fills); outer ones its frame extents as the window
// manager reports them (the same as inner without a manager). Flags come
// from GDK's window state (fullscreen, minimised, maximised, keep above),
// GTK's getters (focus: the toplevel is active; decorated, resizable,
// closable: deletable; visible; enabled: sensitive) and, for maximizable and
// minimizable, which GTK 3 can set only as window manager hints and never
// reads back, from what the definition asked for.
//
// Theme: GTK 3 has one colour scheme per process: dark when the
// "prefer dark theme" setting is on or the theme's name says dark
// ("Adwaita-dark", "Adwaita:dark").

#include <gtk/gtk.h>

#include <optional>

#include "kestrel/platform.hpp"

namespace kestrel::gtk {

// What the definition asked for that GTK does not keep.
struct WindowHints {
  bool maximizable = true;
  bool minimizable = true;
};

WindowState read_window_state(GtkWindow* window, const WindowHints& hints);

// `widget`'s rectangle, relative to the top-left of its toplevel's client
// area.
PhysicalRect bounds_in_window(GtkWidget* widget);

Theme effective_theme(GtkSettings* settings);

}  // namespace kestrel::gtk
