#pragma once
// Turns a window definition into a GtkWindow's attributes.
//
// Mapped: title, client size (width x height logical px), min/max client
// size, position (only when both x and y are given; wins over `center`),
// center, preventOverflow (size, and a given position, kept inside the
// monitor's work area less the margin), resizable, maximizable,
// minimizable and closable (Motif window functions, which the window
// manager may or may not honour; a window that is not closable also
// refuses the manager's close request), decorations, visible, focus (focus
// on map), maximized, fullscreen, alwaysOnTop/alwaysOnBottom (keep
// above/below), visibleOnAllWorkspaces (sticky), skipTaskbar (taskbar and
// pager hints), transparent (RGBA visual, app-paintable), backgroundColor
// (the window's CSS background), parent (transient for the shell window
// with that label; an unknown label sets no owner), windowClassname
// (WM_CLASS name and class, set before the window is realized), theme and
// the icon.
//
// theme: GTK has no per-window theme; a window that names one sets the
// process-wide "prefer dark theme" setting (the last one wins).
//
// Not mapped, having no X11/GTK meaning: contentProtected, shadow (the
// window manager draws it), titleBarStyle, hiddenTitle,
// trafficLightPosition, tabbingIdentifier, acceptFirstMouse,
// disableInputAccessoryView, windowEffects. Web view fields are applied by
// the web view (see webview_factory.hpp).

#include <gtk/gtk.h>

#include "kestrel/platform.hpp"
#include "kestrel/result.hpp"
#include "kestrel/window_definition.hpp"

namespace kestrel::gtk {

// A new top-level window with the attributes of `def`, not shown yet.
// `icon` bytes are borrowed, not copied: they must outlive the window.
Result<GtkWidget*> make_window(const WindowDefinition& def, const Image* icon, GtkWindow* owner);

// Shows `window` unless `def` asks for a hidden one.
void present_window(GtkWidget* window, const WindowDefinition& def);

}  // namespace kestrel::gtk
