#pragma once
// The page-to-native message route of window.ipc.postMessage: a page-world
// script defines the frozen window.ipc object, an isolated-world script in
// the top frame forwards what it posts, with the document's URL, to a
// script message handler registered in that world only. Frames cannot
// reach it (a same-origin frame calling parent.ipc.postMessage runs the
// parent's own function, as it could with any parent function), and the
// page cannot forge the URL.
//
// WebKit runs a web view's scripts in the popups it opens as well (the
// related view shares the opener's content in the web process, whatever
// content manager it was given), and their messages would arrive as the
// opener's. So the route of each document stays shut until the backend
// opens it in that document of a web view it made (open_message_route).
// In a popup's documents the backend shuts it for good instead
// (shut_message_route): the page's bridge and window.ipc are there, and
// its calls are refused rather than left waiting.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/route_replies.hpp"
#include "kestrel/platform.hpp"

namespace kestrel::gtk {

// Adds the route's scripts and handler to `manager`; add it before any
// other script so that window.ipc exists when they run. Messages arrive as
// the manager's "script-message-with-reply-received::<kMessageHandlerName>"
// signal (a MessageSignalHandler), a batch at a time, each batch with the
// engine's reply, which goes back to the promise of the isolated world that
// posted it: no script is compiled per reply, and a reply to a document
// that is gone is dropped by the engine.
void install_message_route(WebKitUserContentManager* manager);

inline constexpr const char* kMessageHandlerName = "kestrel";
inline constexpr const char* kMessageSignal = "script-message-with-reply-received::kestrel";
using MessageSignalHandler = gboolean (*)(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);

// Opens the route in the document `view` shows now, under the number
// RouteReplies gave it; call it on every commit and finish of a main-frame
// load. Messages posted before wait for it.
void open_message_route(WebKitWebView* view, std::uint64_t document);

// Shuts the route in the document `view` shows now, in a web view the
// backend did not make: every message posted there, waiting or later, is
// refused through the page's bridge and never reaches native code. Call it
// on every commit and finish of a main-frame load.
void shut_message_route(WebKitWebView* view);

// What one route signal carries: the number of the document that sent it
// (see open_message_route), its URL, then the messages the page posted in
// one task, in order (a lone message comes as one string, the three joined
// by line feeds). An array of the number and the URL alone: the document's
// standing request for late replies.
struct RouteRequest {
  std::uint64_t document = 0;
  std::string page_url;
  std::vector<std::string> messages;
};

// The request a route signal carries, if it has the expected shape.
std::optional<RouteRequest> read_route_request(JSCValue* value);

// Handles one route signal: each message goes to `deliver` with a reply
// that `replies` carries back (see core/route_replies.hpp). A signal of
// another shape is answered undefined, which the route ignores. `deliver`
// may destroy the web view, and `replies` with it.
void receive_route_message(RouteReplies& replies, JSCValue* value, WebKitScriptMessageReply* reply,
                           const std::function<void(PageMessage)>& deliver);

}  // namespace kestrel::gtk
