#pragma once
// One page call as native code receives it, and the way its single reply
// goes back to the page.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestrel/permissions.hpp"
#include "kestrel/platform.hpp"
#include "kestrel/result.hpp"
#include "kestrel/url.hpp"

namespace kestrel {

using Bytes = std::vector<std::uint8_t>;

// A call's arguments: parsed JSON (normally an object) or raw bytes.
using InvokeBody = std::variant<nlohmann::json, Bytes>;

// The one reply of a call. A JSON body is serialised JSON text.
struct Reply {
  enum class Kind { json, bytes };
  bool ok = true;
  Kind kind = Kind::json;
  std::string body;
};

// Delivers the reply to the page. The shell's routes marshal to the UI
// thread themselves, so send() may be called from any thread.
class ReplyRoute {
 public:
  virtual ~ReplyRoute() = default;
  virtual void send(Reply reply) = 0;
};

struct CommandRequest {
  std::string command;  // for plugins: the bare command name
  std::uint32_t resolve_id = 0;
  std::uint32_t reject_id = 0;
  InvokeBody body = nlohmann::json::object();
  HeaderList headers;
  Url page_url;
  std::string window_label;
  std::string webview_label;
  std::string invoke_key;
  std::vector<CommandGrant> grants;  // the grants that let the call through

  // Reply operations: the first call wins, later ones are ignored, so a
  // page never sees two replies.
  void resolve(const nlohmann::json& value) const;
  void resolve_bytes(Bytes bytes) const;
  void reject(const nlohmann::json& value) const;
  void reply(Reply reply) const;

  std::shared_ptr<ReplyRoute> route;
  std::shared_ptr<std::atomic<bool>> replied = std::make_shared<std::atomic<bool>>(false);
};

// The page text for a bad argument: "invalid args `key` for command
// `command`: <cause>".
Error argument_error(std::string_view command, std::string_view key, const std::string& cause);

// Reads the argument `key` of command `command`. Errors are the full page
// text "invalid args `key` for command `command`: <cause>".
Result<const nlohmann::json*> argument(const CommandRequest& request, std::string_view command,
                                       std::string_view key);
Result<std::string> string_argument(const CommandRequest& request, std::string_view command,
                                    std::string_view key);
// An unsigned 32-bit number (ids, rids, handler callbacks).
Result<std::uint32_t> u32_argument(const CommandRequest& request, std::string_view command, std::string_view key);
// An optional text argument: absent or null gives nullopt.
Result<std::optional<std::string>> optional_string_argument(const CommandRequest& request,
                                                            std::string_view command,
                                                            std::string_view key);

// The application's own command table: true when it took the request (and
// will reply), false when it does not know the command (and did not reply).
using AppCommandHandler = std::function<bool(CommandRequest&)>;

}  // namespace kestrel
