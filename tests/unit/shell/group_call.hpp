#pragma once
// Calling one command group directly, as a page in window `caller` would,
// and reading its one reply as {ok, value}.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestrel/plugin.hpp"

namespace kestrel::group_test {

class Recorder final : public ReplyRoute {
 public:
  void send(Reply reply) override { replies.push_back(std::move(reply)); }
  std::vector<Reply> replies;
};

inline nlohmann::json call_group(Plugin& group, const std::string& command, const nlohmann::json& args,
                                 const std::string& caller = "main") {
  auto recorder = std::make_shared<Recorder>();
  CommandRequest request;
  request.command = command;
  request.body = args;
  request.window_label = caller;
  request.webview_label = caller;
  request.route = recorder;
  if (!group.handle(request)) return "not handled";
  if (recorder->replies.size() != 1) return "replied " + std::to_string(recorder->replies.size()) + " times";
  const Reply& reply = recorder->replies.front();
  return {{"ok", reply.ok}, {"value", nlohmann::json::parse(reply.body)}};
}

inline nlohmann::json ok(const nlohmann::json& value) { return {{"ok", true}, {"value", value}}; }
inline nlohmann::json fails(const std::string& text) { return {{"ok", false}, {"value", text}}; }

}  // namespace kestrel::group_test
