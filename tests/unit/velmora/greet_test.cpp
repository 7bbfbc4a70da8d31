// The greet command as the application command table sees it.
#include <gtest/gtest.h>

#include "bridge/greet.hpp"

namespace velmora {
namespace {

// Sends commands to handle_app_command() and checks the two things that come back: whether the
// command was taken, and the reply. CapturingRoute stands in the request as its reply route and
// stores what is sent, and call() packs both results into an Outcome for the tests to compare. The
// replies are read as soon as the handler returns, so a handler that answered later would seem to
// have sent nothing.
struct CapturingRoute : kestrel::ReplyRoute {
  std::vector<kestrel::Reply> replies;
  void send(kestrel::Reply reply) override { replies.push_back(std::move(reply)); }
};

struct Outcome {
  bool handled;
  std::optional<kestrel::Reply> reply;
};

Outcome call(std::string command, kestrel::InvokeBody body) {
  kestrel::CommandRequest request;
  request.command = std::move(command);
  request.body = std::move(body);
  // The test keeps its own pointer to the concrete type, because the stored replies are read from
  // it after the call.
  auto route = std::make_shared<CapturingRoute>();
  request.route = route;
  const bool handled = handle_app_command(request);
  // Only the first reply is returned, so a second one has to be caught here.
  EXPECT_LE(route->replies.size(), 1u);
  return {handled, route->replies.empty() ? std::nullopt : std::optional(route->replies.front())};
}

TEST(Greet, Greets) {
  struct Case {
    std::string name;
    std::string expected_json;
  };
  // The expected bodies are JSON text, outer quotes included: a quote or backslash in the name
  // comes back escaped, while accented letters and angle brackets stay as they are.
  const Case cases[] = {
      {"World", R"("Hello, World! You've been greeted from C++!")"},
      {"", R"("Hello, ! You've been greeted from C++!")"},
      {"\"quoted\" \\ back", R"("Hello, \"quoted\" \\ back! You've been greeted from C++!")"},
      {"Ünïcødé ✓", "\"Hello, Ünïcødé ✓! You've been greeted from C++!\""},
      {"<b>x</b>", R"("Hello, <b>x</b>! You've been greeted from C++!")"},
  };
  for (const auto& c : cases) {
    auto outcome = call("greet", nlohmann::json{{"name", c.name}, {"extra", 1}});
    ASSERT_TRUE(outcome.handled);
    ASSERT_TRUE(outcome.reply);
    EXPECT_TRUE(outcome.reply->ok) << c.name;
    EXPECT_EQ(outcome.reply->body, c.expected_json);
  }
}

TEST(Greet, ArgumentErrors) {
  const std::string missing = "invalid args `name` for command `greet`: command greet missing required key name";
  struct Case {
    kestrel::InvokeBody body;
    std::string expected;
  };
  // An object without the exact key, an array and a bare string all count as a missing key. A key
  // that is present with the wrong type gets a message naming the type found.
  const Case cases[] = {
      {nlohmann::json::object(), missing},
      {nlohmann::json{{"Name", "x"}}, missing},
      {nlohmann::json::array({"x"}), missing},
      {nlohmann::json("name"), missing},
      {nlohmann::json{{"name", nullptr}}, "invalid args `name` for command `greet`: invalid type: null, expected a borrowed string"},
      {nlohmann::json{{"name", 5}}, "invalid args `name` for command `greet`: invalid type: integer `5`, expected a borrowed string"},
      {nlohmann::json{{"name", true}}, "invalid args `name` for command `greet`: invalid type: boolean `true`, expected a borrowed string"},
      {nlohmann::json{{"name", nlohmann::json::array()}}, "invalid args `name` for command `greet`: invalid type: sequence, expected a borrowed string"},
      {kestrel::Bytes{1, 2, 3},
       "invalid args `name` for command `greet`: command greet expected a value for key name but the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    auto outcome = call("greet", c.body);
    ASSERT_TRUE(outcome.handled);
    ASSERT_TRUE(outcome.reply);
    EXPECT_FALSE(outcome.reply->ok);
    // An error body is JSON too, so dump() adds the quotes and escapes to the plain message.
    EXPECT_EQ(outcome.reply->body, nlohmann::json(c.expected).dump());
  }
}

TEST(Greet, OtherNamesAreNotThisCommand) {
  // The names differ from greet by case, a trailing blank or an extra letter, so a loose
  // comparison or a prefix match would fail here.
  for (const char* name : {"Greet", "greet ", "greett", "hello", ""}) {
    auto outcome = call(name, nlohmann::json{{"name", "x"}});
    EXPECT_FALSE(outcome.handled) << name;
    EXPECT_FALSE(outcome.reply) << "no reply when not handled: " << name;
  }
}

}  // namespace
}  // namespace velmora
