// Velmora's compiled-in permission table: exactly the granted plugin
// commands, each for local pages in window `main` only, plus the opener's URL
// scope.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/permission_table.hpp"

namespace velmora {
namespace {

// Checks the table that permission_table() returns against a list of commands written out by
// plugin, then the form of each grant, the opener's scope and the exactness of key lookup. The
// list from granted() is turned into keys of the form the table uses, such as plugin:window|title.
// Each test fetches a table for itself. Granting or withdrawing a command means changing both the
// list and the expected total.
struct PluginCommands {
  std::string_view plugin;
  std::vector<std::string_view> commands;
};

// The granted commands, written out by plugin.
const std::vector<PluginCommands>& granted() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid; the string views in it point at literals.
  static const std::vector<PluginCommands> list = {
      {"app", {"bundle_type", "identifier", "kestrel_version", "name", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
        "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
        "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
        "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
        "scale_factor", "theme", "title"}},
  };
  return list;
}

TEST(PermissionTable, AllowsExactlyTheGrantedCommands) {
  std::vector<std::string> expected;
  for (const auto& [plugin, commands] : granted()) {
    for (auto command : commands) expected.push_back("plugin:" + std::string(plugin) + "|" + std::string(command));
  }
  // Guards the list itself against a slip in editing. By plugin, in the order written, it adds up
  // as 5 + 4 + 5 + 22 + 2 + 8 + 1 + 11 + 4 + 26 = 88.
  ASSERT_EQ(expected.size(), 88u);
  // The keys below are collected in the table's own order, so the comparison holds only if the
  // table also runs through them in ascending order.
  std::sort(expected.begin(), expected.end());

  const auto table = permission_table();
  std::vector<std::string> actual;
  for (const auto& [key, grants] : table.allowed) actual.push_back(key);
  // Equality works both ways: a command missing from the table fails, and so does one granted
  // beyond the list.
  EXPECT_EQ(actual, expected);
}

TEST(PermissionTable, EveryGrantIsLocalToWindowMain) {
  const auto table = permission_table();
  for (const auto& [key, grants] : table.allowed) {
    SCOPED_TRACE(key);
    // Fatal, because front() on an empty vector is undefined; the windows list below is guarded in
    // the same way.
    ASSERT_EQ(grants.size(), 1u);
    const auto& grant = grants.front();
    EXPECT_TRUE(std::holds_alternative<kestrel::OriginLocal>(grant.origin));
    ASSERT_EQ(grant.windows.size(), 1u);
    EXPECT_EQ(grant.windows.front().pattern(), "main");
    EXPECT_TRUE(grant.windows.front().matches("main"));
    // The near misses show that the pattern takes the whole label, case included: main2 only
    // begins with it, and mai is only its beginning.
    for (std::string_view other : {"Main", "main2", "mai", "", "secondary"}) {
      EXPECT_FALSE(grant.windows.front().matches(other)) << other;
    }
    EXPECT_TRUE(grant.webviews.empty());
    // No grant points to a scope of its own, in keeping with the empty command_scopes checked in
    // the next test.
    EXPECT_FALSE(grant.scope_id);
  }
}

TEST(PermissionTable, NoDenialsNoCommandScopesAndAppCommandsUnchecked) {
  const auto table = permission_table();
  EXPECT_TRUE(table.denied.empty());
  EXPECT_TRUE(table.command_scopes.empty());
  EXPECT_FALSE(table.check_app_commands);
}

TEST(PermissionTable, OpenerGlobalScopeAllowsDefaultHandlerUrls) {
  const auto table = permission_table();
  ASSERT_EQ(table.global_scopes.size(), 1u);
  const auto it = table.global_scopes.find("opener");
  // Stops the test before the end iterator could be dereferenced below.
  ASSERT_NE(it, table.global_scopes.end());
  // The entries are compared as a vector, so their order counts as well as their content. Each is
  // a JSON object with the single key url.
  const std::vector<nlohmann::json> expected = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(it->second.allow, expected);
  EXPECT_TRUE(it->second.deny.empty());
}

TEST(PermissionTable, KeysMatchOnlyTheirWholeExactText) {
  const auto table = permission_table();
  // Shows that a lookup by string view finds a key that is there. Without it, the loop below would
  // pass on an empty table too.
  ASSERT_TRUE(table.allowed.contains(std::string_view("plugin:window|title")));
  for (std::string_view absent : {
           "plugin:window|set_title",   // window changes are not granted
           "plugin:window|close",
           "plugin:window|create",
           "plugin:app|app_show",
           "plugin:opener|open_path",   // not in the opener's default group
           "plugin:Window|title",       // keys are case-sensitive
           "plugin:opener",             // no command part
           "plugin:opener|open_url|x",  // trailing text is part of the key
           " plugin:window|title",      // nothing is trimmed
           "greet",                     // app commands are not in the table
       }) {
    EXPECT_FALSE(table.allowed.contains(absent)) << absent;
  }
}

}  // namespace
}  // namespace velmora
