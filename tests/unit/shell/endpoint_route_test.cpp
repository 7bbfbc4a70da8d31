// The endpoint route decides on a call from its request line and headers
// before it reads the body: a refused call never has its body read, and an
// admitted one has it read within the limit.
#include <gtest/gtest.h>

#include "core/ipc_limits.hpp"
#include "core/ipc_protocol.hpp"
#include "kestrel/app.hpp"
#include "kestrel/null_platform.hpp"
#include "unit/shell/group_call.hpp"

namespace kestrel {
namespace {

using group_test::run_null_shell;
using group_test::two_window_context;

struct Outcome {
  bool body_read = false;
  std::optional<SchemeResponse> response;
};

class EndpointRouteTest : public ::testing::Test {
 protected:
  // Runs a shell whose local pages may call `plugin:event|emit` only;
  // `body` runs once its windows exist.
  void run(const std::function<void()>& body) {
    auto platform = make_null_platform();
    null_ = platform.get();
    AppContext context = two_window_context();
    CommandGrant grant;
    grant.windows.push_back(*Glob::compile("*"));
    context.permissions.allowed["plugin:event|emit"] = {grant};
    run_null_shell(std::move(platform), std::move(context), [&](ShellHandle& shell) {
      shell_ = &shell;
      body();
      return Result<void>{};
    });
  }

  // Posts `command` to the endpoint of web view "main" with a body of
  // `size` bytes, which records whether it was read.
  Outcome post(const std::string& command, std::size_t size, std::string_view key = {},
               std::string content_type = "application/json") {
    Outcome outcome;
    const HeaderList headers{{"Origin", "kestrel://localhost"},
                             {"Content-Type", std::move(content_type)},
                             {"Kestrel-Resolve-Id", "1"},
                             {"Kestrel-Reject-Id", "2"},
                             {"Kestrel-Invoke-Key", std::string(key.empty() ? shell_->invoke_key() : key)}};
    RequestBody body([&outcome, size](std::size_t limit) -> std::optional<std::string> {
      outcome.body_read = true;
      std::string text = R"({"event":"e","payload":")" + std::string(size, 'x') + "\"}";
      if (text.size() > limit) return std::nullopt;
      return text;
    });
    for (auto& scheme : null_->webviews().at("main").spec.schemes) {
      if (scheme.name != "ipc") continue;
      scheme.handler(SchemeRequest{"ipc://localhost/" + command, "POST", headers, std::move(body)},
                     [&outcome](SchemeResponse response) { outcome.response = std::move(response); });
    }
    return outcome;
  }

  NullPlatform* null_ = nullptr;
  ShellHandle* shell_ = nullptr;
};

TEST_F(EndpointRouteTest, ARefusedCallNeverHasItsBodyRead) {
  run([&] {
    struct Case {
      const char* name;
      std::string command;
      std::string key;
      bool read;
      std::optional<std::string> kestrel_status;  // absent: no answer, or a transport refusal
    };
    const Case cases[] = {
        {"admitted", "plugin%3Aevent%7Cemit", "", true, "ok"},
        {"not granted", "plugin%3Aevent%7Clisten", "", false, "error"},
        {"unknown plugin", "plugin%3Anope%7Cx", "", false, "error"},
        {"wrong key", "plugin%3Aevent%7Cemit", "wrong", false, std::nullopt},
    };
    for (const auto& c : cases) {
      Outcome outcome = post(c.command, 10, c.key);
      EXPECT_EQ(outcome.body_read, c.read) << c.name;
      if (!c.kestrel_status) {
        EXPECT_FALSE(outcome.response) << c.name;
        continue;
      }
      ASSERT_TRUE(outcome.response) << c.name;
      EXPECT_EQ(*find_header(outcome.response->headers, "Kestrel-Status"), *c.kestrel_status) << c.name;
    }
  });
}

TEST_F(EndpointRouteTest, AnAdmittedBodyOverItsLimitIsRefusedWithTheLimit) {
  run([&] {
    Outcome outcome = post("plugin%3Aevent%7Cemit", kMaxJsonTextBytes);
    EXPECT_TRUE(outcome.body_read);
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->status, 400);
    EXPECT_EQ(outcome.response->body, body_too_large_text(kMaxJsonTextBytes));
  });
}

}  // namespace
}  // namespace kestrel
