// The resolver: references expand through groups into command keys and
// plugin scopes, denials are kept beside allows, and every fault comes back
// as a text naming the reference and where it was found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "permission_table/resolver.hpp"
#include "permission_catalogue.hpp"

namespace permission_gen {
namespace {

using testing::catalogue_of;
using testing::local_capability;
using nlohmann::json;

// "thing" has a group naming another plugin's group; "core" names both
// groups, so "other:default" is reached twice.
Catalogue fixture() {
  // The texts become 0.json to 3.json in this order. Inside a group a bare name such as
  // `allow-ping` means the entry's own definition, so `core:other` lists that one twice, once bare
  // and once in full. `bare` has commands but no default group, which one error case needs.
  return catalogue_of({
      R"({"key": "thing", "commands": ["open", "close", "save"],
          "definitions": [
            {"identifier": "opening", "commands": {"allow": ["open", "close"]}},
            {"identifier": "files", "scope": {"allow": [{"path": "$HOME/*"}], "deny": [{"path": "$HOME/.ssh/*"}]}}
          ],
          "default": ["allow-open", "core:other:default"]})",
      R"({"key": "core:other", "commands": ["ping"],
          "definitions": [{"identifier": "hosts", "scope": {"allow": [{"url": "https://*.example"}]}}],
          "default": ["allow-ping", "hosts", "core:other:allow-ping"]})",
      R"({"key": "core", "commands": [], "default": ["thing:default", "core:other:default"]})",
      R"({"key": "bare", "commands": ["run"]})",
  });
}

// A multiset is walked in sorted order and keeps repeats, so expected lists must be sorted and
// must name a key once for each grant.
std::vector<std::string> listed(const std::multiset<std::string>& keys) { return {keys.begin(), keys.end()}; }

// `permissions` goes into a capability as it stands. `allowed` and `denied` hold keys of the form
// plugin:<plugin>|<command>, and are not compared when `error` is set.
struct Case {
  const char* name;
  std::vector<std::string> permissions;
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
  std::string error;  // when not empty, the whole error text
};

TEST(PermissionResolver, ExpandsReferencesOrRefusesThem) {
  // `core:default` leads to `thing:default` and `core:other:default`, and the first leads to the
  // second again, yet ping is granted once because a definition counts once. `thing:allow-open`
  // and `thing:opening` are two definitions, so open appears twice. A deny does not remove the
  // matching allow: both lists keep the key, whichever came first.
  const std::vector<Case> cases = {
      {"a group naming groups, each definition once",
       {"core:default"},
       {"plugin:other|ping", "plugin:thing|open"},
       {},
       ""},
      {"one definition reached by name and through its group", {"thing:default", "thing:allow-open"},
       {"plugin:other|ping", "plugin:thing|open"}, {}, ""},
      {"a key allowed by two definitions is two grants",
       {"thing:allow-open", "thing:opening"},
       {"plugin:thing|close", "plugin:thing|open", "plugin:thing|open"},
       {},
       ""},
      {"a deny after an allow is kept", {"thing:allow-open", "thing:deny-open"}, {"plugin:thing|open"},
       {"plugin:thing|open"}, ""},
      {"a deny before an allow is kept", {"thing:deny-open", "thing:allow-open"}, {"plugin:thing|open"},
       {"plugin:thing|open"}, ""},
      {"a deny beside a group that allows", {"core:default", "thing:deny-open"},
       {"plugin:other|ping", "plugin:thing|open"}, {"plugin:thing|open"}, ""},
      {"an unknown definition", {"thing:allow-opne"}, {}, {}, "capability 'cap': unknown reference 'thing:allow-opne'"},
      {"an unknown entry", {"nothing:default"}, {}, {}, "capability 'cap': unknown reference 'nothing:default'"},
      {"an entry's key without the core prefix", {"other:allow-ping"}, {}, {},
       "capability 'cap': unknown reference 'other:allow-ping'"},
      {"an empty item", {"thing:"}, {}, {}, "capability 'cap': unknown reference 'thing:'"},
      {"no entry named", {"allow-open"}, {}, {}, "capability 'cap': reference 'allow-open' names no catalogue entry"},
      {"a group the entry does not have", {"bare:default"}, {}, {},
       "capability 'cap': unknown reference 'bare:default' (entry has no default group)"},
  };
  const Catalogue catalogue = fixture();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto table = resolve(catalogue, local_capability(c.permissions));
    if (!c.error.empty()) {
      ASSERT_FALSE(table);
      EXPECT_EQ(table.error().message, c.error);
      // A refused capability has no table, so the checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(table) << table.error().message;
    EXPECT_EQ(listed(table->allowed), c.allowed);
    EXPECT_EQ(listed(table->denied), c.denied);
  }
}

TEST(PermissionResolver, ScopeDefinitionsBecomeTheirPluginsGlobalScope) {
  const Catalogue catalogue = fixture();
  // Reached directly, through a group, and twice.
  auto table = resolve(catalogue, local_capability({"thing:files", "core:default", "thing:files"}));
  ASSERT_TRUE(table) << table.error().message;

  // Two plugins have scope entries; those without any get no empty record.
  ASSERT_EQ(table->global_scopes.size(), 2u);
  const ScopeLists& files = table->global_scopes.at("thing");
  // One entry although `thing:files` is named twice: as with commands, a definition counts once,
  // so its scope is not repeated.
  EXPECT_EQ(files.allow, (std::vector<json>{{{"path", "$HOME/*"}}}));
  EXPECT_EQ(files.deny, (std::vector<json>{{{"path", "$HOME/.ssh/*"}}}));
  // Filed under the plugin name `other`, not under the catalogue key `core:other`.
  const ScopeLists& hosts = table->global_scopes.at("other");
  EXPECT_EQ(hosts.allow, (std::vector<json>{{{"url", "https://*.example"}}}));
  EXPECT_TRUE(hosts.deny.empty());
  // Scope definitions grant no command.
  EXPECT_EQ(listed(table->allowed), (std::vector<std::string>{"plugin:other|ping", "plugin:thing|open"}));
  // An allow- and a deny- definition for each of the 5 commands, and the 3
  // the files define.
  EXPECT_EQ(table->definition_count, 13u);
}

TEST(PermissionResolver, ScopesOfOnePluginJoinInTheOrderReached) {
  const Catalogue catalogue = catalogue_of({
      R"({"key": "net", "commands": [],
          "definitions": [
            {"identifier": "a", "scope": {"allow": [{"url": "https://a.example/*"}]}},
            {"identifier": "b", "scope": {"allow": [{"url": "https://b.example/*"}], "deny": [{"url": "https://b.example/x"}]}}
          ]})",
  });
  // Names `b` before `a`, the reverse of the file, so the expected list can tell the order of
  // references from the order of definitions.
  auto table = resolve(catalogue, local_capability({"net:b", "net:a"}));
  ASSERT_TRUE(table) << table.error().message;
  const ScopeLists& net = table->global_scopes.at("net");
  // The entries of `b` come first, as it was reached first; both definitions add to one list for
  // the plugin `net`.
  EXPECT_EQ(net.allow, (std::vector<json>{{{"url", "https://b.example/*"}}, {{"url", "https://a.example/*"}}}));
  EXPECT_EQ(net.deny, (std::vector<json>{{{"url", "https://b.example/x"}}}));
}

TEST(PermissionResolver, RefusesCyclesAndFaultsInGroupsNobodyReaches) {
  // Default groups are checked before the capability's own references. The second case shows it:
  // entry `a` has no commands, so `a:allow-x` is unknown there, yet the cycle is what gets
  // reported. In the first case the message names `b`, whose group leads back to `a`.
  const struct {
    const char* name;
    std::vector<std::string_view> catalogue;
    std::string error;
  } cases[] = {
      {"a cycle through two entries",
       {R"({"key": "a", "commands": ["x"], "default": ["allow-x", "b:default"]})",
        R"({"key": "b", "commands": ["y"], "default": ["a:default"]})"},
       "b (1.json): default group: reference cycle a:default -> b:default -> a:default"},
      {"a group naming itself",
       {R"({"key": "a", "commands": [], "default": ["default"]})"},
       "a (0.json): default group: reference cycle a:default -> a:default"},
      {"a typo in a group the capability does not reach",
       {R"({"key": "a", "commands": ["x"], "default": ["allow-x"]})",
        R"({"key": "unused", "commands": ["y"], "default": ["allow-z"]})"},
       "unused (1.json): default group: unknown reference 'allow-z'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same reference in each case, and it names no group, so a fault in a group is found
    // without the capability reaching it.
    auto table = resolve(catalogue_of(c.catalogue), local_capability({"a:allow-x"}));
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error().message, c.error);
  }
}

TEST(PermissionResolver, GrantsOnlyToLocalPages) {
  const Catalogue catalogue = fixture();
  Capability remote = local_capability({"thing:allow-open"});
  // `local` is still true here: a remote pattern refuses the whole capability, and the local half
  // is not granted by itself.
  remote.remote_urls = {"https://app.example/*"};
  auto refused = resolve(catalogue, remote);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "capability 'cap' (cap.json): remote URL patterns are not supported");

  remote.local = false;
  refused = resolve(catalogue, remote);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "capability 'cap' (cap.json): remote URL patterns are not supported");

  Capability nowhere = local_capability({"thing:allow-open"});
  // No remote patterns either, so the capability would apply nowhere. That is refused with a text
  // of its own and does not give an empty table.
  nowhere.local = false;
  refused = resolve(catalogue, nowhere);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "capability 'cap' (cap.json): grants to no pages (neither local nor remote)");
}

}  // namespace
}  // namespace permission_gen
