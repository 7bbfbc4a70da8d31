/*
 * Turns calls from a page into one ParsedCall, whichever of two routes they took, and writes
 * replies and events back as text. On the endpoint route the headers are judged first and the body
 * is read afterwards; on the message route everything sits in one JSON text. Endpoint faults
 * become HTTP-style responses, while message faults go to the page's reject callback, or become a
 * plain error when no such callback can be found. The invoke key is only copied into the call, not
 * compared here.
 */
#include "core/ipc_protocol.hpp"

#include "core/ipc_limits.hpp"
#include "core/page_json.hpp"
#include "core/url_percent.hpp"

#include <algorithm>
#include <charconv>

namespace kestrel {

namespace {

// Refusal texts both routes give for the same fault.
constexpr std::string_view kInvalidJsonText = "request body is not valid JSON";
constexpr std::string_view kUnknownContentTypeText = "unknown content type";

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: tolower is undefined for negative char values other than EOF.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The media type of a Content-Type value, lower-cased, without parameters.
std::string media_type(std::string_view value) {
  // Without a ";" find gives npos and substr takes the whole value. " Application/JSON;
  // charset=utf-8" ends as "application/json".
  std::string type(trim(value.substr(0, value.find(';'))));
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
  return type;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  std::uint32_t value = 0;
  if (text.empty()) return std::nullopt;
  // from_chars takes no leading space or plus sign and reports overflow, so 4294967295 passes and
  // 4294967296 fails. The pointer test refuses trailing text such as "12x".
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// The command is the URL's path after the host, URL-decoded.
std::string command_from_uri(std::string_view uri) {
  auto scheme_end = uri.find("://");
  std::string_view rest = scheme_end == std::string_view::npos ? uri : uri.substr(scheme_end + 3);
  auto slash = rest.find('/');
  std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  path = path.substr(0, path.find_first_of("?#"));
  return url_detail::percent_decode(path);
}

SchemeResponse refusal(int status, std::string text, std::string_view origin) {
  SchemeResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain"}};
  // Without this header the browser keeps a cross-origin page from reading the refusal text, so an
  // origin is passed wherever one is known.
  if (!origin.empty()) r.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  r.body = std::move(text);
  return r;
}

Result<std::uint32_t> id_header(const HeaderList& headers, std::string_view name) {
  auto value = find_header(headers, name);
  if (!value) return Error{"missing " + std::string(name) + " header"};
  auto id = parse_u32(trim(*value));
  if (!id) return Error{std::string(name) + " header value must be a numeric string"};
  return *id;
}

// The string alternative carries a refusal text, not a body. The content type decides which size
// limit applies before any reading starts.
std::variant<InvokeBody, std::string> body_for(std::string_view content_type, RequestBody& body) {
  const std::string type = media_type(content_type);
  if (type == "application/json") {
    auto text = body.read(kMaxJsonTextBytes);
    if (!text) return body_too_large_text(kMaxJsonTextBytes);
    auto json = read_page_json(*text);
    if (auto* fault = std::get_if<PageJsonFault>(&json)) {
      return *fault == PageJsonFault::too_deep ? "request body is " + json_too_deep_text() : std::string(kInvalidJsonText);
    }
    return InvokeBody{std::move(std::get<nlohmann::json>(json))};
  }
  if (type == "application/octet-stream") {
    auto bytes = body.read(kMaxRawBodyBytes);
    if (!bytes) return body_too_large_text(kMaxRawBodyBytes);
    return InvokeBody{Bytes(bytes->begin(), bytes->end())};
  }
  return std::string(kUnknownContentTypeText);
}

// Lets the head be refused before its body is read. The types here must stay the same as those
// body_for handles.
bool known_content_type(std::string_view content_type) {
  const std::string type = media_type(content_type);
  return type == "application/json" || type == "application/octet-stream";
}

}  // namespace

// Names compare without regard to case and the first match wins. The view points into the list, so
// the list must outlive it; an empty value is still a found header.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

// Judges everything but the body, which stays empty in the returned call until read_endpoint_body
// supplies it. The checks run in a fixed order, so a request with several faults is told of the
// first.
std::variant<ParsedCall, SchemeResponse> parse_endpoint_head(const SchemeRequest& request) {
  const auto origin_header = find_header(request.headers, "Origin");
  const std::string_view echo_origin = origin_header ? *origin_header : std::string_view{};

  // A CORS preflight carries no ids or key, so it is answered before any of them is required.
  if (iequals(request.method, "OPTIONS")) {
    SchemeResponse r;
    r.status = 204;
    r.headers = {{"Access-Control-Allow-Origin", echo_origin.empty() ? "*" : std::string(echo_origin)},
                 {"Access-Control-Allow-Methods", "POST, OPTIONS"},
                 {"Access-Control-Allow-Headers", "*"},
                 {"Access-Control-Expose-Headers", std::string(kStatusHeader)}};
    return r;
  }
  if (!iequals(request.method, "POST")) return refusal(405, "only POST and OPTIONS are allowed", echo_origin);

  // These two refusals echo no origin, as there is none or it is not a valid URL.
  if (!origin_header) return refusal(400, "missing Origin header", {});
  auto page_url = Url::parse(*origin_header);
  if (!page_url) return refusal(400, "Origin header is not a valid URL", {});

  auto resolve_id = id_header(request.headers, kResolveIdHeader);
  if (!resolve_id) return refusal(400, resolve_id.error().message, echo_origin);
  auto reject_id = id_header(request.headers, kRejectIdHeader);
  if (!reject_id) return refusal(400, reject_id.error().message, echo_origin);
  auto key = find_header(request.headers, kInvokeKeyHeader);
  if (!key) return refusal(400, "missing " + std::string(kInvokeKeyHeader) + " header", echo_origin);
  if (!known_content_type(find_header(request.headers, "Content-Type").value_or(""))) {
    return refusal(400, std::string(kUnknownContentTypeText), echo_origin);
  }

  return ParsedCall{command_from_uri(request.uri), *resolve_id, *reject_id, InvokeBody{},
                    request.headers,               std::move(*page_url), std::string(*key)};
}

// Goes with parse_endpoint_head and expects the same headers: the content type picks the reader,
// and the origin is echoed in a refusal. Reading consumes the body, hence the non-const reference.
std::variant<InvokeBody, SchemeResponse> read_endpoint_body(RequestBody& body, const HeaderList& headers) {
  auto read = body_for(find_header(headers, "Content-Type").value_or(""), body);
  if (auto* text = std::get_if<std::string>(&read)) {
    return refusal(400, std::move(*text), find_header(headers, "Origin").value_or(""));
  }
  return std::move(std::get<InvokeBody>(read));
}

std::variant<ParsedCall, SchemeResponse> parse_endpoint_request(SchemeRequest request) {
  auto head = parse_endpoint_head(request);
  if (auto* call = std::get_if<ParsedCall>(&head)) {
    auto body = read_endpoint_body(request.body, call->headers);
    if (auto* response = std::get_if<SchemeResponse>(&body)) return std::move(*response);
    call->body = std::move(std::get<InvokeBody>(body));
  }
  // Holds either the call, now with its body, or the refusal that parse_endpoint_head gave.
  return head;
}

// Has three outcomes: a call, a refusal addressed to a reject callback, or an error when no
// callback id can be read. The reject id is therefore looked up before the other fields.
Result<std::variant<ParsedCall, MessageRefusal>> parse_message(const PageMessage& message) {
  using Parsed = std::variant<ParsedCall, MessageRefusal>;
  // Too large or too deep to read: answered when its reject callback can
  // be found near the start, where the page's transport writes it.
  auto refuse_unread = [&](std::string text) -> Result<Parsed> {
    auto reject_id = peek_top_level_u32(message.body, "rejectId");
    if (!reject_id) return Error{std::move(text)};
    return Parsed{MessageRefusal{*reject_id, std::move(text)}};
  };
  // Measured before parsing, so an oversized text never becomes a JSON tree.
  if (message.body.size() > kMaxJsonTextBytes) return refuse_unread(message_too_large_text());
  auto read = read_page_json(message.body);
  if (auto* fault = std::get_if<PageJsonFault>(&read)) {
    if (*fault == PageJsonFault::too_deep) return refuse_unread("message is " + json_too_deep_text());
    return Error{"message is not a JSON object"};
  }
  auto& json = std::get<nlohmann::json>(read);
  if (!json.is_object()) return Error{"message is not a JSON object"};

  auto text_field = [&](const char* name) -> std::string* {
    auto it = json.find(name);
    // Returns a pointer into the tree, not a copy, so the string can be moved out later.
    return it != json.end() && it->is_string() ? &it->get_ref<std::string&>() : nullptr;
  };
  auto id_field = [&](const char* name) -> std::optional<std::uint32_t> {
    auto it = json.find(name);
    // Negative numbers, fractions and numeric strings fail here; the next test refuses values that
    // would lose bits when narrowed to 32.
    if (it == json.end() || !it->is_number_unsigned()) return std::nullopt;
    const auto v = it->get<std::uint64_t>();
    if (v > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  };
  const auto reject_id = id_field("rejectId");
  if (!reject_id) return Error{"message names no reject callback"};
  // From here on the page can be told what is wrong.
  auto refuse = [&](std::string text) -> Result<Parsed> { return Parsed{MessageRefusal{*reject_id, std::move(text)}}; };

  // The URL comes from the message's own field and not from its JSON, so nothing written in the
  // body can change it.
  auto page_url = Url::parse(message.page_url);
  if (!page_url) return refuse("message from a page without a valid URL");
  std::string* command = text_field("command");
  std::string* key = text_field("invokeKey");
  const auto resolve_id = id_field("resolveId");
  // All three are tested before any is dereferenced. If just the key is absent, the text reads
  // "message lacks the fields of a call: invokeKey".
  if (!command || !key || !resolve_id) {
    // Named, so that a page (or a log of its rejections) can tell which.
    std::string text = "message lacks the fields of a call:";
    if (!command) text += " command";
    if (!resolve_id) text += " resolveId";
    if (!key) text += " invokeKey";
    return refuse(std::move(text));
  }

  // The parsed message is ours to take apart: its strings and the argument
  // tree move into the call instead of being copied.
  ParsedCall call{std::move(*command), *resolve_id, *reject_id, nlohmann::json::object(), {}, std::move(*page_url),
                  std::move(*key)};
  if (auto options = json.find("options"); options != json.end() && options->is_object()) {
    if (auto headers = options->find("headers"); headers != options->end() && headers->is_object()) {
      for (const auto& [name, value] : headers->items()) {
        // Headers with non-string values are skipped and do not fail the call.
        if (value.is_string()) call.headers.emplace_back(name, value.get<std::string>());
      }
    }
  }
  auto found_args = json.find("args");
  // A call without args gets an empty object, the same as a command sent with no arguments.
  nlohmann::json args = found_args != json.end() ? std::move(*found_args) : nlohmann::json::object();
  // A missing content type means JSON on this route, whereas the endpoint route refuses it.
  const auto type = media_type(find_header(call.headers, "Content-Type").value_or("application/json"));
  if (type == "application/octet-stream") {
    if (!args.is_array()) return refuse("bytes payload is not an array");
    Bytes bytes;
    bytes.reserve(args.size());
    for (const auto& b : args) {
      // The range is tested before narrowing, so 256 is refused instead of wrapping to 0; -1 and
      // 1.5 fail the type test.
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return refuse("bytes payload holds a non-byte");
      bytes.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    call.body = std::move(bytes);
  } else if (type == "application/json") {
    call.body = std::move(args);
  } else {
    return refuse(std::string(kUnknownContentTypeText));
  }
  return Parsed{std::move(call)};
}

// The status is 200 even for a failed command; the outcome travels in kStatusHeader. That header
// has to be exposed, or a cross-origin page script could not read it.
SchemeResponse endpoint_reply(const Reply& reply, std::string_view origin) {
  SchemeResponse r;
  r.status = 200;
  r.headers = {
      {"Content-Type", reply.kind == Reply::Kind::json ? "application/json" : "application/octet-stream"},
      {std::string(kStatusHeader), reply.ok ? "ok" : "error"},
      {"Access-Control-Allow-Origin", std::string(origin)},
      {"Access-Control-Expose-Headers", std::string(kStatusHeader)},
  };
  r.body = reply.body;
  return r;
}

namespace {

// A byte string as a JSON array of numbers: "[1,2,255]".
std::string byte_array_text(std::string_view bytes) {
  std::string out = "[";
  // Room for three digits and a comma per byte plus the brackets: two bytes reserve 10, and
  // "[255,255]" takes 9.
  out.reserve(bytes.size() * 4 + 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    // Without the cast, a byte above 127 would print as a negative number where char is signed.
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return out + ']';
}

}  // namespace

// The first line holds a kind letter and the callback id, the rest the value: bytes 1 and 2 for
// callback 7 give "b7", a newline and "[1,2]". A JSON body is inserted as it stands, so it must
// already be valid JSON.
std::string message_reply_text(const Reply& reply, std::uint32_t callback_id) {
  const bool json = reply.kind == Reply::Kind::json;
  return (json ? "j" : "b") + std::to_string(callback_id) + '\n' + (json ? reply.body : byte_array_text(reply.body));
}

// Listeners 3:10 and 4:11 give the first line "e3:10,4:11", followed by one event object they all
// share. The payload is inserted unchanged and must be JSON text.
std::string event_delivery_text(std::span<const EventListenerIds> listeners, std::string_view event,
                                std::string_view payload) {
  std::string text = "e";
  for (const EventListenerIds& l : listeners) {
    // The text starts as "e", so a length above 1 means a listener was already written and a comma
    // is due.
    if (text.size() > 1) text += ',';
    text += std::to_string(l.handler) + ':' + std::to_string(l.event_id);
  }
  // dump quotes and escapes the name; the replace handler substitutes invalid UTF-8, where the
  // default would throw.
  const std::string name = nlohmann::json(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text.reserve(text.size() + name.size() + payload.size() + 32);
  return text + "\n{\"event\":" + name + ",\"id\":0,\"payload\":" + std::string(payload) + '}';
}

// Writes the reply as a script to run in the page. JSON goes in directly as an expression, while
// bytes are rebuilt into an ArrayBuffer: 1 and 2 become "new Uint8Array([1,2]).buffer".
std::string message_reply_script(const Reply& reply, std::uint32_t callback_id) {
  const std::string value =
      reply.kind == Reply::Kind::json ? reply.body : "new Uint8Array(" + byte_array_text(reply.body) + ").buffer";
  // The bare global name saves a property lookup through the window proxy
  // on every reply; the marker script makes it a non-configurable property
  // of the window, which no page declaration can shadow.
  return "__KESTREL_BRIDGE__.runCallback(" + std::to_string(callback_id) + ", " + value + ");";
}

}  // namespace kestrel
