#pragma once
// The wire form of page calls: turning an endpoint request or a posted
// message into a CommandRequest, and a reply into what each route sends.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "kestrel/command.hpp"
#include "kestrel/platform.hpp"

namespace kestrel {

inline constexpr std::string_view kResolveIdHeader = "Kestrel-Resolve-Id";
inline constexpr std::string_view kRejectIdHeader = "Kestrel-Reject-Id";
inline constexpr std::string_view kInvokeKeyHeader = "Kestrel-Invoke-Key";
inline constexpr std::string_view kStatusHeader = "Kestrel-Status";

// The fields common to both routes; the shell adds labels and the route.
struct ParsedCall {
  std::string command;
  std::uint32_t resolve_id = 0;
  std::uint32_t reject_id = 0;
  InvokeBody body;
  HeaderList headers;
  Url page_url;
  std::string invoke_key;
};

// An endpoint request's line and headers: a call whose body is not read
// yet, or a response to send at once (a preflight answer or a
// transport-level refusal). The key, the ids and the page come from here,
// so a call can be refused before a byte of its body is read.
std::variant<ParsedCall, SchemeResponse> parse_endpoint_head(const SchemeRequest& request);

// Reads and decodes the body of a call parse_endpoint_head gave, by the
// content type in its `headers` and within the limits of core/ipc_limits.hpp: the body, or
// the transport-level refusal to send.
std::variant<InvokeBody, SchemeResponse> read_endpoint_body(RequestBody& body, const HeaderList& headers);

// Both of the above at once, for callers with nothing to decide between
// them.
std::variant<ParsedCall, SchemeResponse> parse_endpoint_request(SchemeRequest request);

// A message that names its reject callback but cannot be carried out: the
// page gets `text` through that callback, as the endpoint route would
// answer the same call, so no call stays pending.
struct MessageRefusal {
  std::uint32_t reject_id = 0;
  std::string text;
};

// A posted message is a call, a refusal to send back, or nothing when it
// names no callback at all (the error says why; nobody can be answered).
// A message over kMaxJsonTextBytes, or nested deeper than kMaxJsonDepth,
// is not read: its reject callback is looked for near its start only.
Result<std::variant<ParsedCall, MessageRefusal>> parse_message(const PageMessage& message);

SchemeResponse endpoint_reply(const Reply& reply, std::string_view origin);

// The script that hands the reply to the page's callback `callback_id`.
std::string message_reply_script(const Reply& reply, std::uint32_t callback_id);

// The same reply as text for a backend that answers each page message
// directly (PageMessage::reply): the kind ('j' JSON, 'b' bytes as a JSON
// array of numbers), the callback id, a line feed, then the value. The
// page's route script reads it and runs the callback.
std::string message_reply_text(const Reply& reply, std::uint32_t callback_id);

// One event for the listeners of one web view, as a callback text of kind
// 'e': the listeners' callback and event ids ("h:i" joined by commas), a
// line feed, then the value {"event", "id": 0, "payload"}, which the page
// reads once per listener and gives each its own event id. `payload` is
// JSON text: the payload is written once however many listen.
struct EventListenerIds {
  std::uint32_t handler = 0;
  std::uint32_t event_id = 0;
};
std::string event_delivery_text(std::span<const EventListenerIds> listeners, std::string_view event,
                                std::string_view payload);

// The value of header `name` (case-insensitive), if present.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name);

}  // namespace kestrel
