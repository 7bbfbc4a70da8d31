#pragma once
// Browser-style zoom keys for a web view, which WebKitGTK lacks: Ctrl+plus
// and Ctrl+minus step through the zoom levels, Ctrl+0 resets, and
// Ctrl+wheel steps as well.

#include <webkit2/webkit2.h>

namespace kestrel::gtk {

void enable_zoom_hotkeys(WebKitWebView* view);

}  // namespace kestrel::gtk
