// The reader refuses a malformed capability or catalogue file whole, with a
// text that names the file, the place in it and what is wrong.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "permission_table/reader.hpp"
#include "permission_catalogue.hpp"

namespace permission_gen {
namespace {

// One malformed file and the message it must give. The cases are kept to a single fault where
// possible, so the text shows which check refused it.
struct Malformed {
  const char* text;
  std::string error;  // the whole text, or its start when it ends in "..."
};

// Without the "..." ending the message must match in full. With it, the three dots are cut off and
// the rest must be a prefix: "...glob pattern 'a**': ..." checks everything up to the colon and
// space, and leaves the pattern reader's own wording open.
void expect_error(const kestrel::Error& error, const std::string& expected) {
  if (expected.ends_with("...")) {
    EXPECT_TRUE(error.message.starts_with(expected.substr(0, expected.size() - 3))) << error.message;
  } else {
    EXPECT_EQ(error.message, expected);
  }
}

TEST(PermissionReader, RefusesMalformedCatalogues) {
  // The start of a message shows how far reading got: "c.json:" until the key is accepted, then
  // "thing (c.json):", then "definition 'x':" for faults within a definition. Each listed command
  // already has an allow- and a deny- definition, so writing `deny-open` again is a duplicate even
  // when it says the same. Dashes in such a name stand for underscores: `deny-open-all` is taken
  // to mean command `open_all`. A scope entry counts even when it is an empty object.
  const Malformed cases[] = {
      {R"({"key": "thing", "commands": [)", "c.json: not valid JSON"},
      {R"(["thing"])", "c.json: expected a JSON object"},
      {R"({"key": "thing", "commands": [], "comands": []})", "c.json: unknown key 'comands'"},
      {R"({"commands": []})", "c.json: missing catalogue 'key'"},
      {R"({"key": "Thing", "commands": []})", "c.json: malformed catalogue key 'Thing'"},
      {R"({"key": "core:", "commands": []})", "c.json: malformed catalogue key 'core:'"},
      {R"({"key": "thing"})", "thing (c.json): missing 'commands'"},
      {R"({"key": "thing", "commands": "open"})", "thing (c.json): 'commands' must be a list"},
      {R"({"key": "thing", "commands": ["open", ""]})", "thing (c.json): 'commands' must hold non-empty texts"},
      {R"({"key": "thing", "commands": ["openFile"]})", "thing (c.json): command 'openFile' is not a snake_case name"},
      {R"({"key": "thing", "commands": ["open"], "definitions": {}})", "thing (c.json): 'definitions' must be a list"},
      {R"({"key": "thing", "commands": ["open"], "definitions": ["allow-open"]})",
       "thing (c.json): each definition must be an object"},
      {R"({"key": "thing", "commands": ["open"], "definitions": [{"commands": {"allow": ["open"]}}]})",
       "thing (c.json): a definition needs a non-empty 'identifier'"},
      {R"({"key": "thing", "commands": ["open"], "definitions": [{"identifier": "default"}]})",
       "thing (c.json): definition 'default': identifier may be neither 'default' nor contain ':'"},
      {R"({"key": "thing", "commands": ["open"], "definitions": [{"identifier": "a:b"}]})",
       "thing (c.json): definition 'a:b': identifier may be neither 'default' nor contain ':'"},
      {R"({"key": "thing", "commands": ["open"], "definitions": [{"identifier": "x", "command": {}}]})",
       "thing (c.json): unknown key 'command'"},
      {R"({"key": "thing", "commands": ["open"], "definitions": [{"identifier": "x", "commands": {"alow": []}}]})",
       "thing (c.json): definition 'x': unknown key 'alow'"},
      {R"({"key": "thing", "commands": ["open"], "definitions": [{"identifier": "allow-open"}]})",
       "thing (c.json): duplicate definition 'allow-open'"},
      {R"({"key": "thing", "commands": ["open"],
           "definitions": [{"identifier": "x"}, {"identifier": "x"}]})",
       "thing (c.json): duplicate definition 'x'"},
      {R"({"key": "thing", "commands": ["open"],
           "definitions": [{"identifier": "closing", "commands": {"allow": ["close"]}}]})",
       "thing (c.json): definition 'closing': names command 'close' that plugin 'thing' does not list"},
      {R"({"key": "thing", "commands": ["open"],
           "definitions": [{"identifier": "allow-close", "commands": {"allow": ["open"]}}]})",
       "thing (c.json): definition 'allow-close': follows the naming rule but names command 'close' that plugin "
       "'thing' does not list"},
      {R"({"key": "thing", "commands": ["open", "close"],
           "definitions": [{"identifier": "deny-open-all", "commands": {"deny": ["open", "close"]}}]})",
       "thing (c.json): definition 'deny-open-all': follows the naming rule but names command 'open_all' that "
       "plugin 'thing' does not list"},
      // A name of the allow-/deny- form promises its one command, nothing more.
      {R"({"key": "thing", "commands": ["open", "close"],
           "definitions": [{"identifier": "allow-open", "commands": {"allow": ["open", "close"]}}]})",
       "thing (c.json): definition 'allow-open': follows the naming rule, so it must cover exactly command 'open'"},
      {R"({"key": "thing", "commands": ["open", "close"],
           "definitions": [{"identifier": "allow-open", "commands": {"allow": ["close"]}}]})",
       "thing (c.json): definition 'allow-open': follows the naming rule, so it must cover exactly command 'open'"},
      {R"({"key": "thing", "commands": ["open", "close"],
           "definitions": [{"identifier": "allow-open", "commands": {"allow": ["open"], "deny": ["close"]}}]})",
       "thing (c.json): definition 'allow-open': follows the naming rule, so it must cover exactly command 'open'"},
      {R"({"key": "thing", "commands": ["open"],
           "definitions": [{"identifier": "deny-open", "commands": {"deny": ["open"]}}]})",
       "thing (c.json): duplicate definition 'deny-open'"},
      {R"({"key": "thing", "commands": ["open", "close"],
           "definitions": [{"identifier": "x", "commands": {"allow": ["open"]}, "scope": {"allow": [{}]}}]})",
       "thing (c.json): definition 'x': definitions with both commands and scope entries are not supported"},
      {R"({"key": "thing", "commands": [], "definitions": [{"identifier": "x", "scope": {"allow": {}}}]})",
       "thing (c.json): definition 'x': 'allow' must be a list"},
      {R"({"key": "thing", "commands": [], "definitions": [{"identifier": "x", "scope": {"deny": [{"url": 1}]}}]})",
       "thing (c.json): definition 'x': a scope 'url' must be a text"},
      {R"({"key": "thing", "commands": [],
           "definitions": [{"identifier": "x", "scope": {"allow": [{"url": "https://**.example"}]}}]})",
       "thing (c.json): definition 'x': malformed glob pattern 'https://**.example': ..."},
      {R"({"key": "thing", "commands": ["open"], "default": "allow-open"})", "thing (c.json): 'default' must be a list"},
  };
  for (const auto& c : cases) {
    // Prints the JSON text with a failure, since the cases have no names.
    SCOPED_TRACE(c.text);
    auto entry = read_catalogue_entry(c.text, "c.json");
    // Must hold before error() is read. A case that is wrongly accepted ends the whole test, so
    // later cases are not tried.
    ASSERT_FALSE(entry);
    expect_error(entry.error(), c.error);
  }
}

// The counterpart of the refusals above: one valid file that has a prefixed key, a command with an
// underscore, a scope definition and a default group.
TEST(PermissionReader, ReadsACatalogueEntry) {
  auto entry = read_catalogue_entry(
      R"({"key": "core:thing", "commands": ["open_file"],
          "definitions": [{"identifier": "files", "scope": {"allow": [{"path": "*"}]}}],
          "default": ["allow-open-file", "files"]})",
      "c.json");
  ASSERT_TRUE(entry) << entry.error().message;
  EXPECT_EQ(entry->key, "core:thing");
  // The plugin name is the key without its "core:" prefix. Command keys and scopes in the resolver
  // use this shorter name.
  EXPECT_EQ(entry->plugin, "thing");
  // The pair of the command, spelt with "-", and the file's own.
  std::vector<std::string> names;
  for (const auto& [name, definition] : entry->definitions) names.push_back(name);
  // Three names from one written definition: the allow-/deny- pair is made for `open_file` without
  // the file asking for it. The comparison also fixes the order in which `definitions` is walked.
  EXPECT_EQ(names, (std::vector<std::string>{"allow-open-file", "deny-open-file", "files"}));
  // The dash belongs to the identifier only; the command itself keeps its underscore, `open_file`.
  EXPECT_EQ(entry->definitions.at("allow-open-file").allow_commands, std::vector<std::string>{"open_file"});
  EXPECT_EQ(entry->definitions.at("deny-open-file").deny_commands, std::vector<std::string>{"open_file"});
  // The group is stored as the references were written. Expanding them, and finding unknown ones,
  // is left to the resolver.
  EXPECT_EQ(entry->default_group, (std::vector<std::string>{"allow-open-file", "files"}));
}

TEST(PermissionReader, RefusesMalformedCapabilities) {
  // Until the identifier is read a message can name only the file; after that it starts with
  // "capability 'cap' (cap.json):". Leaving out a list is a fault even where an empty one is
  // accepted: `remote_urls` may be [] but not absent. `windows` may be empty if `webviews` is not,
  // which is how the `a**` case gets as far as its pattern.
  const Malformed cases[] = {
      {R"({"identifier": "cap", "windows": ["main"], "webviews": [], "local": true, "remote_urls": [],
           "permissions": [], "remote_url": []})",
       "cap.json: unknown key 'remote_url'"},
      {R"({"windows": ["main"], "webviews": [], "local": true, "remote_urls": [], "permissions": []})",
       "cap.json: missing 'identifier'"},
      {R"({"identifier": "cap", "webviews": [], "local": true, "remote_urls": [], "permissions": []})",
       "capability 'cap' (cap.json): missing 'windows'"},
      {R"({"identifier": "cap", "windows": ["main"], "webviews": [], "local": true, "remote_urls": [],
           "permissions": [""]})",
       "capability 'cap' (cap.json): 'permissions' must hold non-empty texts"},
      {R"({"identifier": "cap", "windows": [], "webviews": [], "local": true, "remote_urls": [], "permissions": []})",
       "capability 'cap' (cap.json): names no window and no web view"},
      {R"({"identifier": "cap", "windows": ["ma[in"], "webviews": [], "local": true, "remote_urls": [],
           "permissions": []})",
       "capability 'cap' (cap.json): malformed glob pattern 'ma[in': ..."},
      {R"({"identifier": "cap", "windows": [], "webviews": ["a**"], "local": true, "remote_urls": [],
           "permissions": []})",
       "capability 'cap' (cap.json): malformed glob pattern 'a**': ..."},
      {R"({"identifier": "cap", "windows": ["main"], "webviews": [], "local": "yes", "remote_urls": [],
           "permissions": []})",
       "capability 'cap' (cap.json): 'local' must be true or false"},
      {R"({"identifier": "cap", "windows": ["main"], "webviews": [], "local": true, "permissions": []})",
       "capability 'cap' (cap.json): missing 'remote_urls'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto capability = read_capability(c.text, "cap.json");
    ASSERT_FALSE(capability);
    // Compared through expect_error because the two glob cases give only the start of their text.
    expect_error(capability.error(), c.error);
  }
}

// Checks that the fields which decide where a capability applies survive reading unchanged.
TEST(PermissionReader, ReadsTheCapabilitysOriginForTheResolver) {
  auto capability = read_capability(
      R"({"identifier": "cap", "windows": ["main"], "webviews": ["*"], "local": false,
          "remote_urls": ["https://app.example/*"], "permissions": ["core:default"]})",
      "cap.json");
  ASSERT_TRUE(capability) << capability.error().message;
  // Reading accepts a capability for remote pages; refusing it is the resolver's part, as its own
  // tests show. The two checks must not be confused: this one is about form, the other about what
  // can be granted.
  EXPECT_FALSE(capability->local);
  EXPECT_EQ(capability->remote_urls, std::vector<std::string>{"https://app.example/*"});
  // A lone "*" is a valid pattern, in contrast to the `a**` refused above.
  EXPECT_EQ(capability->webviews, std::vector<std::string>{"*"});
}

TEST(PermissionReader, OneEntryPerKeyAndPerPluginName) {
  // catalogue_of names its files by position, so this entry comes from "0.json", the name the
  // first expected message quotes.
  Catalogue catalogue = testing::catalogue_of({R"({"key": "core:thing", "commands": []})"});
  // The first text repeats the key itself. The second has a different key, `thing`, but
  // `core:thing` already yields the plugin name `thing`, and two entries under one plugin name
  // would give the same command keys.
  for (const auto& [text, error] : std::vector<std::pair<std::string_view, std::string>>{
           {R"({"key": "core:thing", "commands": ["x"]})",
            "again.json: catalogue entry 'core:thing' is also defined in 0.json"},
           {R"({"key": "thing", "commands": ["x"]})",
            "again.json: plugin name 'thing' is also used by entry 'core:thing'"},
       }) {
    auto entry = read_catalogue_entry(text, "again.json");
    // Each text is valid taken alone, so the refusal below comes from add_entry and the catalogue,
    // not from reading.
    ASSERT_TRUE(entry) << entry.error().message;
    auto added = add_entry(catalogue, std::move(*entry));
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message, error);
  }
  // A refused entry leaves nothing behind: after two refusals the catalogue still holds the one
  // entry it began with.
  EXPECT_EQ(catalogue.size(), 1u);
}

TEST(PermissionReader, AnUnreadableFileIsNamed) {
  // A relative path, so the test counts on no such file under the working directory. The message
  // repeats the path as it was given.
  auto text = read_file("no/such/capability.json");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "no/such/capability.json: cannot be read");
}

}  // namespace
}  // namespace permission_gen
