// Velmora as it wires the shell, in the real web view: its identity and
// `greet` through the bridge, its permission table, and the opener it
// registers (the plugin's namespace on the global page API object, its
// commands granted to local pages of window main), from a local page and
// from a remote one.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "bridge/greet.hpp"
#include "harness.hpp"
#include "http_server.hpp"
#include "page_eval.hpp"
#include "velmora_run.hpp"

namespace kestrel::e2e {
namespace {

using nlohmann::json;

json call(WebKitWebView* view, const std::string& command, const json& args) {
  auto result = run_js(view, "return await window.__KESTREL_BRIDGE__.invoke(" + json(command).dump() + ", " +
                                 args.dump() + ").then(v => ({ok: true, v}), e => ({ok: false, v: e}));");
  if (!result) return json{{"error", result.error().message}};
  return json::parse(*result);
}

json refused(const std::string& command) {
  return json{{"ok", false}, {"v", "Command " + command + " not allowed by ACL"}};
}

TEST(VelmoraWiringTest, GreetIdentityPermissionTableAndOpenerFromLocalAndRemotePages) {
  ScopedProfile profile("velmora-wiring");
  LoopbackHttpServer server;
  server.serve("/remote", HttpResponse{200, "text/html; charset=utf-8", "<!doctype html><title>remote</title>", {}});
  struct Row {
    std::string command;
    json args;
    json local;
    json remote;
  };
  const json missing_name = {
      {"ok", false}, {"v", "invalid args `name` for command `greet`: command greet missing required key name"}};
  const json null_name = {
      {"ok", false}, {"v", "invalid args `name` for command `greet`: invalid type: null, expected a borrowed string"}};
  const Row rows[] = {
      // greet is an application command: every page may call it.
      {"greet", {{"name", "World"}}, {{"ok", true}, {"v", velmora::greeting_for("World")}},
       {{"ok", true}, {"v", velmora::greeting_for("World")}}},
      {"greet", {{"name", "\"q\" \\ é ✓ <b>"}}, {{"ok", true}, {"v", velmora::greeting_for("\"q\" \\ é ✓ <b>")}},
       {{"ok", true}, {"v", velmora::greeting_for("\"q\" \\ é ✓ <b>")}}},
      {"greet", {{"name", nullptr}}, null_name, null_name},
      {"greet", json::object(), missing_name, missing_name},
      {"plugin:app|name", json::object(), {{"ok", true}, {"v", "Velmora"}}, refused("plugin:app|name")},
      {"plugin:app|version", json::object(), {{"ok", true}, {"v", "1.0.2"}}, refused("plugin:app|version")},
      {"plugin:app|identifier", json::object(), {{"ok", true}, {"v", "com.velmora"}}, refused("plugin:app|identifier")},
      // The opener is registered and its default set granted: the scope
      // refuses what it does not list (nothing is opened).
      {"plugin:opener|open_url", {{"url", "file:///etc/passwd"}},
       {{"ok", false}, {"v", "Not allowed to open url file:///etc/passwd"}}, refused("plugin:opener|open_url")},
      {"plugin:opener|open_path", {{"path", "/"}}, refused("plugin:opener|open_path"),
       refused("plugin:opener|open_path")},
      // Granted, but this program registers no tray plugin.
      {"plugin:tray|new", json::object(), {{"ok", false}, {"v", "plugin tray not found"}}, refused("plugin:tray|new")},
  };
  const int status = run_shell(velmora_test_run({"main"}), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_NE(main, nullptr);
    for (const bool local : {true, false}) {
      ASSERT_TRUE(navigate(main, local ? "kestrel://localhost/index.html" : server.url("/remote")));
      // Kestrel's namespaces first, the opener's after them.
      auto names = run_js(main, "return Object.keys(window.__KESTREL__).slice(-2);");
      ASSERT_TRUE(names.ok()) << names.error().message;
      EXPECT_EQ(json::parse(*names), json({"tray", "opener"}));
      for (const auto& row : rows) {
        EXPECT_EQ(call(main, row.command, row.args), local ? row.local : row.remote)
            << row.command << " " << row.args.dump() << (local ? " on the local page" : " on the remote page");
      }
    }
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kestrel::e2e
