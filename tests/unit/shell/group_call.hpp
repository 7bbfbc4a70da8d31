#pragma once
// Calling one command group directly, as a page in window `caller` would,
// and reading its one reply as {ok, value}; and the headless shell with two
// windows that the group tests run in.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestrel/app.hpp"
#include "kestrel/null_platform.hpp"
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

// One callback run in a page.
struct PageCallback {
  std::uint32_t handler = 0;
  nlohmann::json value;
};

// What the page makes of the callback texts a web view was sent
// (NullPlatform::WebView::sent), as its route script reads them: "j" and
// "b" texts run one callback, an "e" text one per listener, each with its
// own event id in the value.
inline std::vector<PageCallback> read_callback_texts(const std::vector<std::string>& texts) {
  std::vector<PageCallback> out;
  for (const std::string& text : texts) {
    const std::size_t newline = text.find('\n');
    const std::string head = text.substr(1, newline - 1);
    const auto value = nlohmann::json::parse(text.substr(newline + 1));
    if (text[0] != 'e') {
      out.push_back({static_cast<std::uint32_t>(std::stoul(head)), value});
      continue;
    }
    std::size_t at = 0;
    while (at < head.size()) {
      const std::size_t comma = std::min(head.find(',', at), head.size());
      const std::string pair = head.substr(at, comma - at);
      const std::size_t colon = pair.find(':');
      PageCallback call{static_cast<std::uint32_t>(std::stoul(pair.substr(0, colon))), value};
      call.value["id"] = std::stoul(pair.substr(colon + 1));
      out.push_back(std::move(call));
      at = comma + 1;
    }
  }
  return out;
}

inline nlohmann::json ok(const nlohmann::json& value) { return {{"ok", true}, {"value", value}}; }
inline nlohmann::json fails(const std::string& text) { return {{"ok", false}, {"value", text}}; }

// A context with windows "main" and "tool", both incognito.
inline AppContext two_window_context() {
  AppContext context;
  context.configuration.identifier = "org.example.test";
  for (const char* label : {"main", "tool"}) {
    WindowDefinition def;
    def.label = label;
    def.incognito = true;
    context.configuration.app.windows.push_back(def);
  }
  return context;
}

// Runs a shell of `context` on `platform`; `body` runs once the windows
// exist (an error stops the run), then every window closes and the run
// must end with status 0.
inline void run_null_shell(std::unique_ptr<NullPlatform> platform, AppContext context,
                           const std::function<Result<void>(ShellHandle&)>& body, ImageDecoder decoder = {}) {
  NullPlatform* null = platform.get();
  Assembly assembly(std::move(platform));
  if (decoder) assembly.set_image_decoder(std::move(decoder));
  assembly.set_setup_hook([&](ShellHandle& shell) {
    if (auto r = body(shell); !r) return r;
    null->close_all_windows();
    return Result<void>{};
  });
  auto shell = std::move(assembly).build(std::move(context));
  ASSERT_TRUE(shell.ok()) << shell.error().message;
  EXPECT_EQ((*shell)->run({}), 0);
}

}  // namespace kestrel::group_test
