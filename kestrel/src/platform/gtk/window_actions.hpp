#pragma once
// What pages may ask a shell window to do through its drag regions, and
// the web view's inspector.

#include <webkit2/webkit2.h>

#include "kestrel/result.hpp"

namespace kestrel::gtk {

// Remembers, on the web view's toplevel window, the last pointer press the
// web view received: the page asks for a move only after it has seen the
// press, when GTK no longer has it as its current event.
void track_presses(WebKitWebView* view);

// Hands the last press to the window manager as a user move of `window`
// (with GDK's own move loop where there is no manager), if its button is
// still held; a move from a press that is over would follow the pointer
// until the next click.
Result<void> begin_move_from_last_press(GtkWindow* window);

// Maximises `window`, or restores it when maximised.
void toggle_maximized(GtkWindow* window);

// Opens the inspector, or closes it when open; nothing when the web view's
// settings leave developer extras off.
void toggle_inspector(WebKitWebView* view);

}  // namespace kestrel::gtk
