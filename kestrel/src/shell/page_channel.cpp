/*
 * Numbers the values native code sends to a page's callback and reads the channel id a command
 * brings. PageChannels::open yields one shared object per web view and id, whose send counts the
 * parts. The resource table owns that object, while the map here only watches it.
 */
#include "shell/page_channel.hpp"

#include <iterator>

#include "core/ipc_protocol.hpp"
#include "core/json_errors.hpp"

namespace kestrel {

std::string channel_message_text(std::uint32_t id, std::uint32_t index, const nlohmann::json& message) {
  const nlohmann::json part{{"index", index}, {"message", message}};
  // Text that is not valid UTF-8 gets replacement characters here, where a plain dump would throw.
  return message_reply_text(Reply{true, Reply::Kind::json, part.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)}, id);
}

Result<std::optional<std::uint32_t>> channel_argument(const CommandRequest& request, std::string_view key) {
  if (const auto* args = std::get_if<nlohmann::json>(&request.body)) {
    auto it = args->is_object() ? args->find(key) : args->end();
    // Settled before argument() is asked, so a missing or null key is no error.
    if (!args->is_object() || it == args->end() || it->is_null()) return std::optional<std::uint32_t>{};
  }
  auto value = argument(request, request.command, key);
  if (!value) return value.error();
  const nlohmann::json& v = **value;
  if (v.is_object() && v.size() == 1) {
    auto id = v.find(kChannelKey);
    // 4294967295 passes; 4294967296, -1 and 1.5 fall through to the error.
    if (id != v.end() && id->is_number_unsigned() && id->get<std::uint64_t>() <= 0xFFFFFFFFu) {
      return std::optional<std::uint32_t>(static_cast<std::uint32_t>(id->get<std::uint64_t>()));
    }
  }
  return argument_error(request.command, key,
                        invalid_type_text(v, "a channel {\"" + std::string(kChannelKey) + "\": <u32>}"));
}

void PageChannel::send(const nlohmann::json& message) { run_(webview_, channel_message_text(id_, next_index_++, message)); }

std::shared_ptr<PageChannel> PageChannels::open(ResourceTable& table, std::string_view webview, std::uint32_t id) {
  // Forget channels whose documents are gone, so the map stays small.
  for (auto it = open_.begin(); it != open_.end();) it = it->second.expired() ? open_.erase(it) : std::next(it);

  auto key = std::pair(std::string(webview), id);
  // A second object for the same id would start again at index 0.
  if (auto held = open_[key].lock()) return held;
  auto channel = std::make_shared<PageChannel>(run_, std::string(webview), id);
  table.add(webview, channel);
  open_[key] = channel;
  return channel;
}

}  // namespace kestrel
