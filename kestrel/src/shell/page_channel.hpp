#pragma once
// Feeding a page's `core.Channel` from native code. A channel travels in
// command arguments as {"__kestrelChannel__": <callback id>}; each message
// goes to the page's callback `id` as {"index": n, "message": value}, n
// counting 0, 1, 2, ... per channel, which is how the page puts parts back
// in order. It travels as a callback text (WebEngine::send_to_page), bound
// to the document the shell knows of and read by the page with JSON.parse.
//
// A channel belongs to the document that made it. It is kept in its web
// view's resource table (under an id the page is never told), so it goes
// when that web view commits a new document or closes; whoever feeds it
// holds it weakly and finds it gone then, and nothing more reaches the page.
//
// UI thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "kestrel/command.hpp"
#include "kestrel/resources.hpp"

namespace kestrel {

inline constexpr std::string_view kChannelKey = "__kestrelChannel__";

// Hands a callback text to the page of a web view (WebEngine::send_to_page).
using PageSender = std::function<void(std::string_view webview, std::string text)>;

// The callback text that hands `message` to the page's channel `id` as part
// `index`.
std::string channel_message_text(std::uint32_t id, std::uint32_t index, const nlohmann::json& message);

// The channel argument `key` of a command: absent or null gives nullopt;
// anything but {"__kestrelChannel__": <u32>} is the usual argument error.
Result<std::optional<std::uint32_t>> channel_argument(const CommandRequest& request, std::string_view key);

class PageChannel final : public Resource {
 public:
  PageChannel(PageSender run, std::string webview, std::uint32_t id)
      : run_(std::move(run)), webview_(std::move(webview)), id_(id) {}

  // Sends `message` as the channel's next part.
  void send(const nlohmann::json& message);

  const std::string& webview() const { return webview_; }
  std::uint32_t id() const { return id_; }

 private:
  PageSender run_;
  std::string webview_;
  std::uint32_t id_;
  std::uint32_t next_index_ = 0;
};

// The channels pages have handed over, one object per channel, so that
// everything sent through one channel id of a document counts one index.
class PageChannels {
 public:
  explicit PageChannels(PageSender run) : run_(std::move(run)) {}

  // Channel `id` of the current document of `webview`: the one opened
  // before while that document lives, else a new one kept in `table`.
  std::shared_ptr<PageChannel> open(ResourceTable& table, std::string_view webview, std::uint32_t id);

 private:
  PageSender run_;
  std::map<std::pair<std::string, std::uint32_t>, std::weak_ptr<PageChannel>> open_;
};

}  // namespace kestrel
