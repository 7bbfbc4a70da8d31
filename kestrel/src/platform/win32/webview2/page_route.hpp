#pragma once
// The native half of the message route's wire format (js/ipc-page.js).
// Each document names itself with a token of its own, drawn at its start:
// its posts carry the token, and what the engine posts back carries the
// token of the document it is meant for, which every other document
// ignores. The runtime posts to whatever document is current when the post
// arrives, so this is what keeps a reply from reaching the wrong one.
//
//   "h" token               the document has started and listens
//   "m" token "\n" message  a string the page gave window.ipc.postMessage
//   token "\n" text         back to the page: a callback text

#include <optional>
#include <string>
#include <string_view>

namespace kestrel::win32::webview2 {

struct RoutePost {
  enum class Kind { hello, message };
  Kind kind = Kind::message;
  std::string token;
  std::string message;  // for Kind::message
};

// What a post of the route script says; nothing for any other post (the
// page may call the runtime's postMessage itself with anything).
std::optional<RoutePost> read_route_post(std::string_view text);

// `text` for the document named `token`.
std::string route_reply(std::string_view token, std::string_view text);

}  // namespace kestrel::win32::webview2
