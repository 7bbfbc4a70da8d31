#pragma once
// The wire form of page calls: turning an endpoint request or a posted
// message into a CommandRequest, and a reply into what each route sends.

#include <optional>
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

// An endpoint request is either a call, or a response to send at once
// (a preflight answer or a transport-level refusal).
std::variant<ParsedCall, SchemeResponse> parse_endpoint_request(const SchemeRequest& request);

// A message that names its reject callback but cannot be carried out: the
// page gets `text` through that callback, as the endpoint route would
// answer the same call, so no call stays pending.
struct MessageRefusal {
  std::uint32_t reject_id = 0;
  std::string text;
};

// A posted message is a call, a refusal to send back, or nothing when it
// names no callback at all (the error says why; nobody can be answered).
Result<std::variant<ParsedCall, MessageRefusal>> parse_message(const PageMessage& message);

SchemeResponse endpoint_reply(const Reply& reply, std::string_view origin);

// The script that hands the reply to the page's callback `callback_id`.
std::string message_reply_script(const Reply& reply, std::uint32_t callback_id);

// The same reply as text for a backend that answers each page message
// directly (PageMessage::reply): the kind ('j' JSON, 'b' bytes as a JSON
// array of numbers), the callback id, a line feed, then the value. The
// page's route script reads it and runs the callback.
std::string message_reply_text(const Reply& reply, std::uint32_t callback_id);

// The value of header `name` (case-insensitive), if present.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name);

}  // namespace kestrel
