// The dispatcher's outcomes: invoke key, origin, table lookup, enforcement
// and dispatch, for local and remote pages.
#include <gtest/gtest.h>

#include "core/dispatcher.hpp"

namespace kestrel {
namespace {

// Keeps a list rather than the last reply, so that a request answered twice can be noticed by
// call_from.
struct CapturingRoute : ReplyRoute {
  std::vector<Reply> replies;
  void send(Reply reply) override { replies.push_back(std::move(reply)); }
};

// Knows "title" and records what it was handed.
class WindowPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "window"; }
  // By now the command has lost its "plugin:window|" prefix, so the comparison is with the bare
  // name. Returning false without replying leaves the answer to the dispatcher, which reports
  // "Command nope not found".
  bool handle(CommandRequest& r) override {
    if (r.command != "title") return false;
    seen_grants = r.grants.size();
    r.resolve("plugin window: " + r.command);
    return true;
  }
  std::size_t seen_grants = 0;
};

// Accepts whatever command it is given. It stands behind the exempt command, so a reply from it
// proves that the request passed enforcement without a row in the table.
class ChannelPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "__kestrel_channel__"; }
  bool handle(CommandRequest& r) override {
    r.resolve("channel: " + r.command);
    return true;
  }
};

// The origin keeps its default, which admits local pages but not remote ones. The web-view list
// stays empty, so the window label alone decides the match.
CommandGrant local_main() {
  CommandGrant g;
  g.windows.push_back(*Glob::compile("main"));
  return g;
}

// Wires one DispatchContext to the members below, which are already constructed when the
// constructor body runs. The context points at table, so a test can edit the table after setup and
// its next call is judged by the new rows.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    // Two of these rows lead nowhere on purpose: window does not know "nope", and no plugin is
    // called tray. They separate a refusal by the table from a failed lookup after the table has
    // said yes.
    for (const char* key : {"plugin:window|title", "plugin:window|nope", "plugin:tray|new"}) {
      table.allowed[key] = {local_main()};
    }
    // Has to equal the default key of call and call_from, or requests that don't name a key would
    // get no reply.
    ctx.invoke_key = "k0k0k0k0k0k0k0k0k0k0";
    ctx.origin_rules.private_schemes = schemes;
    ctx.table_mutex = &mutex;
    ctx.table = &table;
    // A null result means that the plugin is unknown, which the dispatcher turns into "plugin tray
    // not found".
    ctx.find_plugin = [this](std::string_view name) -> Plugin* {
      if (name == "window") return &window;
      if (name == "__kestrel_channel__") return &channel;
      return nullptr;
    };
    ctx.app_commands = &app;
    // Given in full, prefix included. No row in the table names it, yet both local and remote
    // pages are expected to get through.
    ctx.exempt_command = "plugin:__kestrel_channel__|fetch";
    // Stores an owned string, since the view need not outlive the callback.
    ctx.diagnostic = [this](std::string_view line) { diagnostics.emplace_back(line); };
  }

  std::optional<Reply> call(std::string command, std::string page, std::string window_label = "main",
                            std::string key = "k0k0k0k0k0k0k0k0k0k0") {
    // The one label serves as window and web-view label, so it is copied for both parameters;
    // moving it into one could leave the other empty.
    return call_from(std::move(command), std::move(page), window_label, window_label, std::move(key));
  }

  // Sends one request through dispatch and returns its reply, or nullopt if none came. The reply
  // is read as soon as dispatch returns, which works because the handlers in this fixture answer
  // before they return.
  std::optional<Reply> call_from(std::string command, std::string page, std::string window_label,
                                 std::string webview_label, std::string key = "k0k0k0k0k0k0k0k0k0k0") {
    CommandRequest r;
    r.command = std::move(command);
    // The result is dereferenced unchecked, so page must be a URL that parses.
    r.page_url = *Url::parse(page);
    r.window_label = std::move(window_label);
    r.webview_label = std::move(webview_label);
    r.invoke_key = std::move(key);
    auto route = std::make_shared<CapturingRoute>();
    // The request gets a shared handle and the local one is kept, because r is moved into dispatch
    // and the replies are read afterwards.
    r.route = route;
    dispatch(std::move(r), ctx);
    EXPECT_LE(route->replies.size(), 1u);
    if (route->replies.empty()) return std::nullopt;
    return route->replies.front();
  }

  std::vector<std::string> schemes{"kestrel", "ipc"};
  PermissionTable table;
  std::mutex mutex;
  WindowPlugin window;
  ChannelPlugin channel;
  // Returning false means that the command is not an app command known here; the dispatcher then
  // answers "Command hello not found".
  AppCommandHandler app = [](CommandRequest& r) {
    if (r.command != "greet") return false;
    r.resolve("greeted");
    return true;
  };
  DispatchContext ctx;
  std::vector<std::string> diagnostics;
};

constexpr const char* kLocal = "kestrel://localhost/index.html";
constexpr const char* kRemote = "https://app.velmora.example/#/square";

TEST_F(DispatcherTest, OutcomeTable) {
  struct Case {
    const char* command;
    const char* page;
    const char* window;
    bool ok;
    const char* body;  // JSON text of the reply
  };
  // The tray rows show the order of the steps: a local page passes the table and then fails at the
  // plugin lookup, while a remote page is stopped by the table first. The table is searched with
  // the whole command text, so "plugin:window|title|x" is refused even though splitting it would
  // give window and title. App commands skip the table here, and names are not trimmed: "greet "
  // keeps its space in the error.
  const Case cases[] = {
      {"greet", kLocal, "main", true, R"("greeted")"},
      {"greet", kRemote, "main", true, R"("greeted")"},
      {"greet", kRemote, "other", true, R"("greeted")"},
      {"hello", kLocal, "main", false, R"("Command hello not found")"},
      {"hello", kRemote, "main", false, R"("Command hello not found")"},
      {"greet ", kLocal, "main", false, R"("Command greet  not found")"},
      {"plugin:window|title", kLocal, "main", true, R"("plugin window: title")"},
      {"plugin:window|title", kRemote, "main", false, R"("Command plugin:window|title not allowed by ACL")"},
      {"plugin:window|title", kLocal, "second", false, R"("Command plugin:window|title not allowed by ACL")"},
      {"plugin:window|title", "ipc://localhost/x", "main", true, R"("plugin window: title")"},
      {"plugin:Window|title", kLocal, "main", false, R"("Command plugin:Window|title not allowed by ACL")"},
      {"plugin:window|title|x", kLocal, "main", false, R"("Command plugin:window|title|x not allowed by ACL")"},
      {"plugin:window|nope", kLocal, "main", false, R"("Command nope not found")"},
      {"plugin:tray|new", kLocal, "main", false, R"("plugin tray not found")"},
      {"plugin:tray|new", kRemote, "main", false, R"("Command plugin:tray|new not allowed by ACL")"},
      {"plugin:opener", kLocal, "main", false, R"("Command plugin:opener not allowed by ACL")"},
      {"plugin:opener|open_path", kLocal, "main", false, R"("Command plugin:opener|open_path not allowed by ACL")"},
      {"plugin:__kestrel_channel__|fetch", kLocal, "main", true, R"("channel: fetch")"},
      {"plugin:__kestrel_channel__|fetch", kRemote, "main", true, R"("channel: fetch")"},
      // Look-alikes of the private origin are remote.
      {"plugin:window|title", "http://kestrel.localhost/", "main", false,
       R"("Command plugin:window|title not allowed by ACL")"},
      {"plugin:window|title", "kestrel://localhost.example/", "main", false,
       R"("Command plugin:window|title not allowed by ACL")"},
      {"plugin:window|title", "http://localhost/", "main", false, R"("Command plugin:window|title not allowed by ACL")"},
  };
  for (const auto& c : cases) {
    auto reply = call(c.command, c.page, c.window);
    ASSERT_TRUE(reply) << c.command << " from " << c.page;
    EXPECT_EQ(reply->ok, c.ok) << c.command << " from " << c.page << " in " << c.window;
    EXPECT_EQ(reply->body, c.body) << c.command << " from " << c.page << " in " << c.window;
  }
  // Refusals and failed lookups are told to the page in the reply; they leave no diagnostic line.
  EXPECT_TRUE(diagnostics.empty());
}

TEST_F(DispatcherTest, GrantsTravelWithTheRequest) {
  ASSERT_TRUE(call("plugin:window|title", kLocal));
  // The single grant is the one that the fixture's constructor put in the row for this command.
  EXPECT_EQ(window.seen_grants, 1u);
}

TEST_F(DispatcherTest, ADeniedRowWinsOverAnAllowedOne) {
  // The denied row holds the same grant as the allowed one, so nothing but the precedence of
  // denial can explain the refusal.
  table.denied["plugin:window|title"] = {local_main()};
  auto reply = call("plugin:window|title", kLocal);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, R"("Command plugin:window|title not allowed by ACL")");
}

// Window patterns are matched against the window label and web-view patterns
// against the web-view label, never the other way round.
TEST_F(DispatcherTest, EachPatternListMatchesItsOwnLabel) {
  // Names no window pattern, so this row can match through the web-view label only.
  CommandGrant by_webview;
  by_webview.webviews.push_back(*Glob::compile("panel"));
  struct Case {
    const char* grant;
    CommandGrant row;
    const char* window;
    const char* webview;
    bool ok;
  };
  // Each row is tried with the labels main and panel in both orders. A matcher that looked in the
  // wrong label, or in either one, would let a swapped case through.
  const Case cases[] = {
      {"window main", local_main(), "main", "panel", true},
      {"window main", local_main(), "panel", "main", false},
      {"web view panel", by_webview, "main", "panel", true},
      {"web view panel", by_webview, "panel", "main", false},
  };
  for (const auto& c : cases) {
    // Replaces the constructor's row, so that c.row is the only grant able to admit the request.
    table.allowed["plugin:window|title"] = {c.row};
    auto reply = call_from("plugin:window|title", kLocal, c.window, c.webview);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->ok, c.ok) << c.grant << ": window " << c.window << ", web view " << c.webview;
  }
}

// A denied row refuses its command to every page of its origin context,
// whatever windows or web views its grants name.
TEST_F(DispatcherTest, ADeniedRowIgnoresWindowAndWebViewLabels) {
  CommandGrant elsewhere;
  elsewhere.windows.push_back(*Glob::compile("other"));
  elsewhere.webviews.push_back(*Glob::compile("other"));
  table.denied["plugin:window|title"] = {elsewhere};
  auto reply = call("plugin:window|title", kLocal, "main");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, R"("Command plugin:window|title not allowed by ACL")");
  // Only the origin context narrows a denied row.
  CommandGrant remote_only = elsewhere;
  // The page has the kestrel scheme and the pattern asks for https, so this denial does not apply
  // and the allowed row from the constructor decides.
  remote_only.origin = OriginRemote{"https://*"};
  table.denied["plugin:window|title"] = {remote_only};
  reply = call("plugin:window|title", kLocal, "main");
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok) << reply->body;
}

TEST_F(DispatcherTest, AppCommandsAreCheckedOnlyWhenTheFlagIsSet) {
  // The table has no row for greet. The same call succeeds in OutcomeTable, so the flag alone
  // turns a missing row into a refusal.
  table.check_app_commands = true;
  auto reply = call("greet", kLocal);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, R"("Command greet not allowed by ACL")");
}

// The shell's own pages live under the private origin but call nothing:
// every command is refused there, the ones any page may call included.
TEST_F(DispatcherTest, CommandlessPagesAreRefusedEverything) {
  // The closing slash matters: "/__kestrel/failure.html" falls under this prefix, but
  // "/__kestrel.html" does not.
  const std::vector<std::string> prefixes{"kestrel://localhost/__kestrel/"};
  ctx.commandless_pages = prefixes;
  // One command for each way of getting through: an app command that is not checked, a plugin
  // command with a grant, and the exempt command. The second call in the loop shows that all three
  // would pass from an ordinary page.
  for (const char* command : {"greet", "plugin:window|title", "plugin:__kestrel_channel__|fetch"}) {
    auto reply = call(command, "kestrel://localhost/__kestrel/failure.html");
    ASSERT_TRUE(reply) << command;
    EXPECT_EQ(reply->body, "\"Command " + std::string(command) + " not allowed by ACL\"");
    // Beside them, the app's own pages keep their rights.
    reply = call(command, "kestrel://localhost/__kestrel.html");
    ASSERT_TRUE(reply) << command;
    EXPECT_TRUE(reply->ok) << command << ": " << reply->body;
  }
}

TEST_F(DispatcherTest, AWrongInvokeKeyGetsNoReplyAndLeavesOneLineWithoutKeys) {
  // The right key has 20 characters. These are an empty key, one that is a character short, one of
  // equal length that differs in its last character, and the right key with one character added,
  // so neither a prefix match nor a length check is enough.
  for (const char* key : {"", "k0k0k0k0k0k0k0k0k0k", "k0k0k0k0k0k0k0k0k0k1", "k0k0k0k0k0k0k0k0k0k0x"}) {
    EXPECT_FALSE(call("greet", kLocal, "main", key)) << '"' << key << '"';
  }
  ASSERT_EQ(diagnostics.size(), 4u);
  // The fragment "k0k0" occurs in the right key and in each non-empty attempt, so finding it would
  // reveal a leak of either the expected or the received key.
  for (const auto& line : diagnostics) EXPECT_EQ(line.find("k0k0"), std::string::npos) << line;
}

// Judges each page under two sets of rules that differ in the last member alone, which says
// whether private schemes are served as http or https hosts of the form scheme.localhost.
TEST(LocalPage, Rules) {
  const std::vector<std::string> schemes{"kestrel", "ipc"};
  const std::optional<FrontendLocation> folder = FrontendLocation{FrontendFolder{"../src"}};
  const std::optional<FrontendLocation> url = FrontendLocation{*Url::parse("http://127.0.0.1:5173")};
  struct Case {
    const char* page;
    bool on_linux;
    bool where_engine_serves_localhost;  // the Windows form
  };
  const Case cases[] = {
      {"kestrel://localhost/", true, true},
      {"kestrel://localhost/a/b.html?x#y", true, true},
      {"ipc://localhost/greet", true, true},
      {"kestrel://other/", false, false},
      {"asset://localhost/", false, false},
      {"http://kestrel.localhost/", false, true},
      {"https://kestrel.localhost/", false, true},
      {"http://ipc.localhost/", false, true},
      {"http://kestrel.localhost:80/", false, true},  // the default port, dropped by parsing
      {"http://kestrel.localhost:8080/", false, false},
      {"https://ipc.localhost:8443/", false, false},
      {"http://kestrel.localhost.evil.example/", false, false},
      {"http://kestrel.example/", false, false},
      {"http://localhost/", false, false},
      {"https://app.velmora.example/", false, false},
  };
  for (const auto& c : cases) {
    auto page = Url::parse(c.page);
    ASSERT_TRUE(page) << c.page;
    // The rules take the address of folder, which therefore has to stay alive while they are used.
    LocalOriginRules linux_rules{schemes, &folder, false};
    LocalOriginRules windows_rules{schemes, &folder, true};
    EXPECT_EQ(is_local_page(*page, linux_rules), c.on_linux) << c.page;
    EXPECT_EQ(is_local_page(*page, windows_rules), c.where_engine_serves_localhost) << c.page;
  }
  // A front end served from a URL makes that origin (scheme, host, port) local.
  LocalOriginRules dev_rules{schemes, &url, false};
  EXPECT_TRUE(is_local_page(*Url::parse("http://127.0.0.1:5173/x"), dev_rules));
  // Port 5174 against 5173, and https against http on the next line: one differing part of the
  // origin is enough to make the page remote.
  EXPECT_FALSE(is_local_page(*Url::parse("http://127.0.0.1:5174/x"), dev_rules));
  EXPECT_FALSE(is_local_page(*Url::parse("https://127.0.0.1:5173/x"), dev_rules));
}

TEST(PluginCommand, Split) {
  struct Case {
    const char* command;
    // nullopt means that the text lacks the exact, case-sensitive "plugin:" prefix and is treated
    // as an app command.
    std::optional<std::pair<std::string, std::string>> expected;
  };
  // Pieces after the second are dropped: "plugin:window|title|x|y" gives window and title. A
  // command part that is missing and one that is empty both come out as "", so callers can't tell
  // "plugin:opener" from "plugin:opener|".
  const Case cases[] = {
      {"greet", std::nullopt},
      {"plugin:opener|open_url", std::pair<std::string, std::string>{"opener", "open_url"}},
      {"plugin:opener", std::pair<std::string, std::string>{"opener", ""}},
      {"plugin:opener|", std::pair<std::string, std::string>{"opener", ""}},
      {"plugin:window|title|x|y", std::pair<std::string, std::string>{"window", "title"}},
      {"Plugin:opener|open_url", std::nullopt},
  };
  for (const auto& c : cases) {
    auto split = split_plugin_command(c.command);
    // Stops on a mismatch, so c.expected is sure to hold a value whenever split does and can be
    // dereferenced below.
    ASSERT_EQ(split.has_value(), c.expected.has_value()) << c.command;
    if (split) {
      EXPECT_EQ(split->plugin, c.expected->first);
      EXPECT_EQ(split->command, c.expected->second);
    }
  }
}

}  // namespace
}  // namespace kestrel
