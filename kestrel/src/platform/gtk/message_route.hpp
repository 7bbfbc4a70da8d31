#pragma once
// The page-to-native message route of window.ipc.postMessage: a page-world
// script defines the frozen window.ipc object, an isolated-world script in
// the top frame forwards what it posts, with the document's URL, to a
// script message handler registered in that world only. Frames cannot
// reach it (a same-origin frame calling parent.ipc.postMessage runs the
// parent's own function, as it could with any parent function), and the
// page cannot forge the URL.

#include <webkit2/webkit2.h>

#include <optional>

#include "kestrel/platform.hpp"

namespace kestrel::gtk {

// Adds the route's scripts and handler to `manager`; add it before any
// other script so that window.ipc exists when they run. Messages arrive as
// the manager's "script-message-received::<kMessageHandlerName>" signal.
void install_message_route(WebKitUserContentManager* manager);

inline constexpr const char* kMessageHandlerName = "kestrel";
inline constexpr const char* kMessageSignal = "script-message-received::kestrel";

// The message a route signal carries, if it has the expected shape.
std::optional<PageMessage> read_page_message(WebKitJavascriptResult* result);

}  // namespace kestrel::gtk
