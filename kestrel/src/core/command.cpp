// CommandRequest's reply operations and the argument reader.
#include "kestrel/command.hpp"

#include "core/json_errors.hpp"

namespace kestrel {

void CommandRequest::reply(Reply r) const {
  // exchange sets the flag and returns its old value in one step, so a later reply is dropped
  // silently. The flag is set even when there is no route to send to.
  if (replied->exchange(true)) return;  // one reply per request
  if (route) route->send(std::move(r));
}

void CommandRequest::resolve(const nlohmann::json& value) const {
  // With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler would
  // throw instead.
  reply(Reply{true, Reply::Kind::json, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
}

void CommandRequest::resolve_bytes(Bytes bytes) const {
  reply(Reply{true, Reply::Kind::bytes, std::string(bytes.begin(), bytes.end())});
}

void CommandRequest::reject(const nlohmann::json& value) const {
  reply(Reply{false, Reply::Kind::json, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
}

Error argument_error(std::string_view command, std::string_view key, const std::string& cause) {
  return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + cause};
}

// On success the pointer leads into request.body, so it is valid only while the request lives and
// its body is unchanged. A key whose value is null counts as present.
Result<const nlohmann::json*> argument(const CommandRequest& request, std::string_view command,
                                       std::string_view key) {
  if (key.empty()) {
    return argument_error(
        command, key, "command " + std::string(command) + " has an argument with no name with a non-optional value");
  }
  if (std::holds_alternative<Bytes>(request.body)) {
    return argument_error(command, key,
                          "command " + std::string(command) + " expected a value for key " + std::string(key) +
                              " but the IPC call used a bytes payload");
  }
  const auto& json = std::get<nlohmann::json>(request.body);
  // A body that is JSON but not an object, such as an array, ends in the missing key error below.
  if (json.is_object()) {
    if (auto it = json.find(key); it != json.end()) return &*it;
  }
  return argument_error(command, key, "command " + std::string(command) + " missing required key " + std::string(key));
}

Result<std::string> string_argument(const CommandRequest& request, std::string_view command, std::string_view key) {
  auto value = argument(request, command, key);
  if (!value) return value.error();
  if (!(*value)->is_string()) return argument_error(command, key, invalid_type_text(**value, "a borrowed string"));
  return (*value)->get<std::string>();
}

Result<std::uint32_t> u32_argument(const CommandRequest& request, std::string_view command, std::string_view key) {
  auto value = argument(request, command, key);
  if (!value) return value.error();
  const nlohmann::json& v = **value;
  // Negative numbers and floats such as 5.0 are refused. The range is tested at 64 bits before
  // narrowing, because 4294967296 would otherwise wrap to 0.
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 0xFFFFFFFFu) {
    return argument_error(command, key, invalid_type_text(v, "u32"));
  }
  return static_cast<std::uint32_t>(v.get<std::uint64_t>());
}

Result<std::optional<std::string>> optional_string_argument(const CommandRequest& request,
                                                            std::string_view command, std::string_view key) {
  if (std::holds_alternative<nlohmann::json>(request.body)) {
    const auto& json = std::get<nlohmann::json>(request.body);
    auto it = json.is_object() ? json.find(key) : json.end();
    // A missing key, a null value and a non-object body all count as "not given". A bytes body
    // skips this block and fails in string_argument, as does a value of another type.
    if (!json.is_object() || it == json.end() || it->is_null()) return std::optional<std::string>{};
  }
  auto text = string_argument(request, command, key);
  if (!text) return text.error();
  return std::optional<std::string>(std::move(*text));
}

}  // namespace kestrel
