#pragma once
// Builds a WebKitWebView from a web view spec.
//
// Mapped: the page scripts (each a top-frame, document-start user script,
// in order, after the message route's own), devtools (developer extras;
// absent means off), zoomHotkeysEnabled (zoom_hotkeys.hpp),
// javascriptDisabled (the page's own scripts, inline handlers and
// javascript: URLs are off; the shell's injected scripts and
// evaluate_script keep working, as the shell's bridge needs them),
// userAgent, backgroundColor and transparent (the view's background),
// incognito, proxyUrl and the profile folders (web_profile.hpp).
//
// Not mapped: additionalBrowserArgs (WebKitGTK takes no browser
// arguments), browserExtensionsEnabled, allowLinkPreview and
// backgroundThrottling (no WebKitGTK setting). dragDropEnabled arrives as
// WebViewSpec::catch_file_drops, which the platform serves with a
// FileDropCatcher on the finished view (file_drop.hpp).

#include <webkit2/webkit2.h>

#include "kestrel/platform.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kestrel::gtk {

// The message route first, then `spec.scripts` in order.
GObjectPtr<WebKitUserContentManager> make_content_manager(const WebViewSpec& spec);

// A new (floating) web view in `context` with `content` and the settings of
// `spec`; it loads nothing yet.
WebKitWebView* make_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                             const WebViewSpec& spec);

}  // namespace kestrel::gtk
