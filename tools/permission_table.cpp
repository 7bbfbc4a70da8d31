// Build-time generator: resolves Velmora's capability against the plugins'
// permission catalogues and writes the resulting permission table as a C++
// source of constant arrays that defines velmora::permission_table().
//
//   permission_table_gen OUT.cpp CAPABILITY.json CATALOGUE.json...
//
// A catalogue file describes one plugin: its catalogue key ("core:window",
// "opener"), the commands it registers, any extra definitions, and the members
// of its default group. Every command c yields the definition pair
// allow-C / deny-C, where C is c with "-" for "_". Anything inconsistent (an
// unknown or cyclic reference, a duplicate definition, a definition naming a
// command its plugin does not list, a malformed glob pattern) is reported on
// standard error and fails the build, so a broken table never reaches the
// program.
#include <cstddef>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestrel/glob.hpp"
#include "kestrel/result.hpp"

namespace {

using kestrel::Error;
using kestrel::Result;
using nlohmann::json;

// Stripped from a catalogue key to get the plugin's name, so "core:window" gives commands keyed
// "plugin:window|..." while "opener" is used as it stands.
constexpr std::string_view kCorePrefix = "core:";
// Reserved in two places: it is the field of a catalogue file that holds the group's members, and
// the item part of a reference to that group. load_extra_definition refuses it as an identifier,
// so "opener:default" can only mean the group.
constexpr std::string_view kDefaultGroup = "default";

// Holds commands or scope entries but never both, since load_extra_definition refuses the mix and
// resolve counts on that. All four lists may be empty; such a definition can be referenced but
// adds nothing to the table. The order of the fields matters, because load_catalogue_entry fills
// them by position.
struct Definition {
  std::string identifier;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  std::vector<json> scope_allow;
  std::vector<json> scope_deny;
};

// The content of one catalogue file after checking. The resolver hands out pointers to entries and
// to the definitions inside them, so a catalogue must not be changed while those are in use.
struct CatalogueEntry {
  std::string key;
  std::string plugin;  // the key without "core:"; names the plugin in command keys
  std::string source;  // the file it came from, for messages
  std::vector<std::string> commands;
  std::map<std::string, Definition, std::less<>> definitions;
  // Unset means the file has no group, and a reference to it is an error. An empty list is a valid
  // group that grants nothing.
  std::optional<std::vector<std::string>> default_group;
};

using Catalogue = std::map<std::string, CatalogueEntry, std::less<>>;

// Once load_capability has returned one, every window and web view pattern compiles, at least one
// of the two lists has an entry, and the grant covers local pages only. That is why `local` and
// `remote_urls` have no field here. The permissions are still plain references, first looked up in
// resolve.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<std::string> permissions;
};

struct ScopeLists {
  std::vector<json> allow;
  std::vector<json> deny;
};

// The resolved table. Each key stands for one grant of the capability, so a
// key allowed by two definitions appears twice.
struct ResolvedTable {
  // Sorted iteration matters as much as the duplicates: the generated add_rows compares a key only
  // with the last row, so equal keys must stand next to each other and keys must ascend.
  std::multiset<std::string> allowed;
  std::multiset<std::string> denied;
  // By plugin name, not catalogue key. A plugin appears only if a definition with scope entries
  // was reached for it.
  std::map<std::string, ScopeLists> global_scopes;
  // Counts every loaded definition, reached or not; it serves the summary that run prints.
  std::size_t definition_count = 0;
};

Result<json> read_json(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{path + ": cannot be read"};
  std::ostringstream text;
  text << in.rdbuf();
  // With exceptions off, a syntax error comes back as a discarded value, which the next line turns
  // into an ordinary Error naming the file.
  json value = json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Error{path + ": not valid JSON"};
  if (!value.is_object()) return Error{path + ": expected a JSON object"};
  return value;
}

// Typos in key names would otherwise silently drop data.
Result<void> only_keys(const json& object, std::initializer_list<std::string_view> known,
                       const std::string& where) {
  // Looks at the names of this object alone. Nested objects such as `commands` and `scope` need a
  // call of their own with their own list of names.
  for (const auto& [name, value] : object.items()) {
    bool ok = false;
    for (auto k : known) ok = ok || name == k;
    if (!ok) return Error{where + ": unknown key '" + name + "'"};
  }
  return {};
}

// The key is required, but its list may be empty. Callers with an optional key therefore test for
// it first; value_list is the variant that accepts a missing key.
Result<std::vector<std::string>> string_list(const json& object, std::string_view key,
                                             const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) return Error{where + ": missing '" + std::string(key) + "'"};
  if (!it->is_array()) return Error{where + ": '" + std::string(key) + "' must be a list"};
  std::vector<std::string> items;
  for (const auto& item : *it) {
    if (!item.is_string() || item.get_ref<const std::string&>().empty()) {
      return Error{where + ": '" + std::string(key) + "' must hold non-empty texts"};
    }
    items.push_back(item.get<std::string>());
  }
  return items;
}

// A missing key counts as an empty list, unlike in string_list. The elements are kept as they are,
// whatever their JSON type.
Result<std::vector<json>> value_list(const json& object, std::string_view key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) return std::vector<json>{};
  if (!it->is_array()) return Error{where + ": '" + std::string(key) + "' must be a list"};
  return std::vector<json>(it->begin(), it->end());
}

// Only the success of the compilation matters here and the glob is dropped. The generated source
// compiles the window and web view patterns again and takes each result without a check, so those
// must pass through here first.
Result<void> check_glob(const std::string& pattern, const std::string& where) {
  auto glob = kestrel::Glob::compile(pattern);
  if (!glob) return Error{where + ": malformed glob pattern '" + pattern + "': " + glob.error().message};
  return {};
}

// Starts with a lower-case letter, then letters, digits and underscores: "get_2" passes, "2get"
// and "_get" do not. Leaving out the hyphen is what makes kebab reversible, so two different
// commands can never yield the same allow-/deny- identifier.
bool is_command_name(std::string_view name) {
  if (name.empty() || name.front() < 'a' || name.front() > 'z') return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Like is_command_name, but hyphens are allowed too. Neither ":" nor "|" can occur, so the parts
// of a "plugin:NAME|COMMAND" key stay distinct, and a catalogue key has no colon beyond the one in
// "core:".
bool is_plugin_name(std::string_view name) {
  if (name.empty() || name.front() < 'a' || name.front() > 'z') return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  }
  return true;
}

std::string kebab(std::string_view command) {
  std::string out(command);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// Undoes kebab for any valid command name: "set_title" becomes "set-title" and then "set_title"
// again. This holds only because such names contain no hyphen themselves.
std::string snake(std::string_view spelling) {
  std::string out(spelling);
  for (char& c : out) {
    if (c == '-') c = '_';
  }
  return out;
}

// The opener reads `url` entries as glob patterns; a malformed one must fail
// here rather than on a page's first request.
Result<void> check_scope_entries(const std::vector<json>& entries, const std::string& where) {
  // Scope entries have no fixed form, so one that is not an object, or has no `url`, passes
  // unchecked.
  for (const auto& entry : entries) {
    if (!entry.is_object()) continue;
    auto url = entry.find("url");
    if (url == entry.end()) continue;
    if (!url->is_string()) return Error{where + ": a scope 'url' must be a text"};
    if (auto ok = check_glob(url->get<std::string>(), where); !ok) return ok.error();
  }
  return {};
}

// Needs `entry.commands` and `entry.plugin` to be filled in already, because the names in the
// definition are checked against them. It does not add the result to the entry; the caller does
// that and finds duplicates there.
Result<Definition> load_extra_definition(const json& object, const CatalogueEntry& entry,
                                         const std::string& where) {
  if (!object.is_object()) return Error{where + ": each definition must be an object"};
  if (auto ok = only_keys(object, {"identifier", "commands", "scope"}, where); !ok) return ok.error();

  auto id_it = object.find("identifier");
  if (id_it == object.end() || !id_it->is_string() || id_it->get_ref<const std::string&>().empty()) {
    return Error{where + ": a definition needs a non-empty 'identifier'"};
  }
  Definition def;
  def.identifier = id_it->get<std::string>();
  const std::string here = where + ": definition '" + def.identifier + "'";
  // expand splits a reference at its last colon and treats the item "default" as the group, so a
  // definition with such an identifier could never be reached by its own name.
  if (def.identifier == kDefaultGroup || def.identifier.find(':') != std::string::npos) {
    return Error{here + ": identifier may be neither 'default' nor contain ':'"};
  }

  if (auto commands = object.find("commands"); commands != object.end()) {
    if (!commands->is_object()) return Error{here + ": 'commands' must be an object"};
    if (auto ok = only_keys(*commands, {"allow", "deny"}, here); !ok) return ok.error();
    // Either list may be left out, but string_list takes a missing key for an error, hence the
    // test before each call.
    if (commands->contains("allow")) {
      auto names = string_list(*commands, "allow", here);
      if (!names) return names.error();
      def.allow_commands = std::move(*names);
    }
    if (commands->contains("deny")) {
      auto names = string_list(*commands, "deny", here);
      if (!names) return names.error();
      def.deny_commands = std::move(*names);
    }
  }
  if (auto scope = object.find("scope"); scope != object.end()) {
    if (!scope->is_object()) return Error{here + ": 'scope' must be an object"};
    if (auto ok = only_keys(*scope, {"allow", "deny"}, here); !ok) return ok.error();
    auto allow = value_list(*scope, "allow", here);
    if (!allow) return allow.error();
    auto deny = value_list(*scope, "deny", here);
    if (!deny) return deny.error();
    def.scope_allow = std::move(*allow);
    def.scope_deny = std::move(*deny);
    if (auto ok = check_scope_entries(def.scope_allow, here); !ok) return ok.error();
    if (auto ok = check_scope_entries(def.scope_deny, here); !ok) return ok.error();
  }

  const bool has_commands = !def.allow_commands.empty() || !def.deny_commands.empty();
  const bool has_scope = !def.scope_allow.empty() || !def.scope_deny.empty();
  if (has_commands && has_scope) {
    // Would need a command scope and a scope id per grant; no plugin asks for
    // that, so refuse rather than drop the scope.
    return Error{here + ": definitions with both commands and scope entries are not supported"};
  }

  // Commands are compared in their snake_case form, as the plugin lists them; the hyphenated form
  // belongs to identifiers only.
  std::set<std::string, std::less<>> listed(entry.commands.begin(), entry.commands.end());
  std::vector<std::string> named = def.allow_commands;
  named.insert(named.end(), def.deny_commands.begin(), def.deny_commands.end());
  for (const auto& name : named) {
    if (!listed.contains(name)) {
      return Error{here + ": names command '" + name + "' that plugin '" + entry.plugin + "' does not list"};
    }
  }
  // A name of the allow-/deny- form is a promise about the one command it
  // spells; a definition with commands must keep it.
  struct Rule {
    // `names` is the list that the prefix speaks of and `others` the opposite one, which must stay
    // empty. Both refer to the vectors in `def`, so `def` must not be moved from before the loop
    // ends.
    std::string_view prefix;
    const std::vector<std::string>& names;
    const std::vector<std::string>& others;
  };
  for (const Rule& rule : {Rule{"allow-", def.allow_commands, def.deny_commands},
                           Rule{"deny-", def.deny_commands, def.allow_commands}}) {
    // Definitions without commands are exempt, so one that holds scope entries alone may begin
    // with "allow-" or "deny-" without spelling a command.
    if (!has_commands || !def.identifier.starts_with(rule.prefix)) continue;
    // For "allow-set-title" this gives "set_title". The allow list must then be exactly that one
    // name and the deny list empty; "deny-set-title" asks for the reverse.
    const std::string spelled = snake(std::string_view(def.identifier).substr(rule.prefix.size()));
    if (!listed.contains(spelled)) {
      return Error{here + ": follows the naming rule but names command '" + spelled + "' that plugin '" +
                   entry.plugin + "' does not list"};
    }
    // Comparing whole vectors also refuses a list that repeats the right command.
    if (rule.names != std::vector<std::string>{spelled} || !rule.others.empty()) {
      return Error{here + ": follows the naming rule, so it must cover exactly command '" + spelled + "'"};
    }
  }
  return def;
}

// The steps build on each other: the key gives the plugin name, the commands yield their
// definition pairs, and extra definitions are checked against both. Members of the default group
// are only read here, since they may refer to catalogue files not loaded yet; resolve checks them
// once all are present.
Result<CatalogueEntry> load_catalogue_entry(const std::string& path) {
  auto doc = read_json(path);
  if (!doc) return doc.error();
  if (auto ok = only_keys(*doc, {"key", "commands", "definitions", "default"}, path); !ok) return ok.error();

  CatalogueEntry entry;
  entry.source = path;
  auto key = doc->find("key");
  if (key == doc->end() || !key->is_string()) return Error{path + ": missing catalogue 'key'"};
  entry.key = key->get<std::string>();
  // The name check that follows also limits the key itself: "core:a:b" leaves "a:b", which is
  // refused because of its colon.
  entry.plugin = entry.key.starts_with(kCorePrefix) ? entry.key.substr(kCorePrefix.size()) : entry.key;
  if (!is_plugin_name(entry.plugin)) return Error{path + ": malformed catalogue key '" + entry.key + "'"};
  const std::string where = entry.key + " (" + path + ")";

  auto commands = string_list(*doc, "commands", where);
  if (!commands) return commands.error();
  entry.commands = std::move(*commands);

  auto add = [&](Definition def) -> Result<void> {
    // Copied because `def` is moved into the emplace call, while the identifier is still needed
    // for the message if the insertion fails.
    std::string id = def.identifier;
    if (!entry.definitions.emplace(id, std::move(def)).second) {
      return Error{where + ": duplicate definition '" + id + "'"};
    }
    return {};
  };
  for (const auto& command : entry.commands) {
    // Must come before the name goes through kebab, which would let a hyphen pass unnoticed. A
    // command listed twice is caught by `add`, as a duplicate of its "allow-" definition.
    if (!is_command_name(command)) {
      return Error{where + ": command '" + command + "' is not a snake_case name"};
    }
    // Filled by position: identifier, allowed commands, denied commands, then the two scope lists.
    // The allow and deny lists have the same type, so swapping those fields in Definition would
    // still compile but turn every generated grant into its opposite.
    if (auto ok = add({"allow-" + kebab(command), {command}, {}, {}, {}}); !ok) return ok.error();
    if (auto ok = add({"deny-" + kebab(command), {}, {command}, {}, {}}); !ok) return ok.error();
  }
  // Runs after the generated pairs are in place, so an extra definition that reuses one of their
  // identifiers is reported as a duplicate instead of replacing it.
  if (auto extras = doc->find("definitions"); extras != doc->end()) {
    if (!extras->is_array()) return Error{where + ": 'definitions' must be a list"};
    for (const auto& object : *extras) {
      auto def = load_extra_definition(object, entry, where);
      if (!def) return def.error();
      if (auto ok = add(std::move(*def)); !ok) return ok.error();
    }
  }
  if (doc->contains(kDefaultGroup)) {
    auto members = string_list(*doc, kDefaultGroup, where);
    if (!members) return members.error();
    entry.default_group = std::move(*members);
  }
  return entry;
}

// Apart from the string check on `identifier`, each field must be present even when its list is
// empty, so nothing about the reach of the grant is left to a default. References in `permissions`
// are not looked up here, as this function has no catalogue.
Result<Capability> load_capability(const std::string& path) {
  auto doc = read_json(path);
  if (!doc) return doc.error();
  if (auto ok = only_keys(*doc, {"identifier", "windows", "webviews", "local", "remote_urls", "permissions"}, path);
      !ok) {
    return ok.error();
  }
  Capability cap;
  auto id = doc->find("identifier");
  if (id == doc->end() || !id->is_string()) return Error{path + ": missing 'identifier'"};
  cap.identifier = id->get<std::string>();
  const std::string where = "capability '" + cap.identifier + "' (" + path + ")";

  auto windows = string_list(*doc, "windows", where);
  if (!windows) return windows.error();
  auto webviews = string_list(*doc, "webviews", where);
  if (!webviews) return webviews.error();
  auto permissions = string_list(*doc, "permissions", where);
  if (!permissions) return permissions.error();
  cap.windows = std::move(*windows);
  cap.webviews = std::move(*webviews);
  cap.permissions = std::move(*permissions);
  // These checks are what allow the generated compile_all to call value() on each pattern.
  for (const auto& pattern : cap.windows) {
    if (auto ok = check_glob(pattern, where); !ok) return ok.error();
  }
  for (const auto& pattern : cap.webviews) {
    if (auto ok = check_glob(pattern, where); !ok) return ok.error();
  }
  if (cap.windows.empty() && cap.webviews.empty()) return Error{where + ": names no window and no web view"};

  auto local = doc->find("local");
  if (local == doc->end() || !local->is_boolean()) return Error{where + ": 'local' must be true or false"};
  auto remote = string_list(*doc, "remote_urls", where);
  if (!remote) return remote.error();
  // There is no URL-pattern validator in the build yet, and an unchecked
  // pattern in a grant for remote pages is exactly what must not slip through.
  if (!remote->empty()) return Error{where + ": remote URL patterns are not supported"};
  // Remote patterns have been ruled out by now, so without local pages the capability would apply
  // to nothing.
  if (!local->get<bool>()) return Error{where + ": grants to no pages (neither local nor remote)"};
  return cap;
}

// Expands references into definitions, each once, in the order first reached.
class Resolver {
 public:
  // Keeps a reference, not a copy. The catalogue must outlive the resolver and everything taken
  // from reached().
  explicit Resolver(const Catalogue& catalogue) : catalogue_(catalogue) {}

  // Points into the catalogue, whose map nodes stay where they are as long as nothing is erased.
  struct Reached {
    const CatalogueEntry* entry;
    const Definition* definition;
  };

  // `context` is the entry whose group holds the reference; references
  // without a colon name an item of that entry.
  Result<void> expand(std::string_view reference, const CatalogueEntry* context, const std::string& where) {
    std::string_view entry_key;
    std::string_view item = reference;
    // The last colon separates the item, because a key may contain a colon itself:
    // "core:window:allow-close" is item "allow-close" of entry "core:window". A bare "allow-close"
    // is accepted only inside a group, where it means the group's own entry; the capability has to
    // name the entry in full.
    if (auto colon = reference.rfind(':'); colon != std::string_view::npos) {
      entry_key = reference.substr(0, colon);
      item = reference.substr(colon + 1);
    } else if (context != nullptr) {
      entry_key = context->key;
    } else {
      return Error{where + ": reference '" + std::string(reference) + "' names no catalogue entry"};
    }
    auto entry_it = catalogue_.find(entry_key);
    // An empty item comes from a reference that ends in a colon, such as "opener:".
    if (entry_it == catalogue_.end() || item.empty()) {
      return Error{where + ": unknown reference '" + std::string(reference) + "'"};
    }
    const CatalogueEntry& entry = entry_it->second;

    if (item == kDefaultGroup) {
      if (!entry.default_group) {
        return Error{where + ": unknown reference '" + std::string(reference) + "' (entry has no default group)"};
      }
      const std::string group = entry.key + ":" + std::string(kDefaultGroup);
      // Searches the groups now being expanded, outermost first. If a:default leads to b:default
      // and that back to a:default, the match is at index 0 and the message reads "a:default ->
      // b:default -> a:default". Any groups opened before the match led to the cycle but are not
      // part of it, so they are left out.
      for (std::size_t i = 0; i < open_groups_.size(); ++i) {
        if (open_groups_[i] != group) continue;
        std::string cycle;
        for (std::size_t j = i; j < open_groups_.size(); ++j) cycle += open_groups_[j] + " -> ";
        return Error{where + ": reference cycle " + cycle + group};
      }
      // Open only while its members are expanded. A group reached again later by another path is
      // therefore no cycle; it is walked once more and `seen_` drops the repeats. An error returns
      // without closing the group, so a resolver that has failed must not be used again.
      open_groups_.push_back(group);
      const std::string inner = entry.key + " (" + entry.source + "): default group";
      // Members are expanded with this entry as their context, and errors name its file, since
      // that is where a wrong member has to be corrected.
      for (const auto& member : *entry.default_group) {
        if (auto ok = expand(member, &entry, inner); !ok) return ok.error();
      }
      open_groups_.pop_back();
      return {};
    }

    auto def_it = entry.definitions.find(item);
    if (def_it == entry.definitions.end()) {
      return Error{where + ": unknown reference '" + std::string(reference) + "'"};
    }
    // The identifier alone would not do, because different plugins may each define, say,
    // "allow-close". Only the first arrival is recorded, so a definition listed directly and also
    // through a group counts as one grant.
    if (seen_.emplace(entry.key, def_it->first).second) reached_.push_back({&entry, &def_it->second});
    return {};
  }

  const std::vector<Reached>& reached() const { return reached_; }

 private:
  const Catalogue& catalogue_;
  // The groups on the current path, outermost first, as full "KEY:default" references.
  std::vector<std::string> open_groups_;
  std::set<std::pair<std::string, std::string>> seen_;
  std::vector<Reached> reached_;
};

Result<ResolvedTable> resolve(const Catalogue& catalogue, const Capability& capability) {
  // Every group must resolve, whether the capability reaches it or not: a
  // typo in an unused group is still a fault in the data.
  for (const auto& [key, entry] : catalogue) {
    if (!entry.default_group) continue;
    // A new resolver for each group, used for its errors alone. What it reaches is thrown away, so
    // this check adds no grants to the table.
    Resolver check(catalogue);
    if (auto ok = check.expand(key + ":" + std::string(kDefaultGroup), nullptr, key + " (" + entry.source + ")");
        !ok) {
      return ok.error();
    }
  }

  // Separate from the resolvers above, so the table is built only from what the capability itself
  // refers to.
  Resolver resolver(catalogue);
  const std::string where = "capability '" + capability.identifier + "'";
  for (const auto& reference : capability.permissions) {
    if (auto ok = resolver.expand(reference, nullptr, where); !ok) return ok.error();
  }

  ResolvedTable table;
  for (const auto& [key, entry] : catalogue) table.definition_count += entry.definitions.size();
  for (const auto& [entry, definition] : resolver.reached()) {
    // Gives keys such as "plugin:window|set_title", with the plugin name in place of the catalogue
    // key.
    const std::string prefix = "plugin:" + entry->plugin + "|";
    for (const auto& command : definition->allow_commands) table.allowed.insert(prefix + command);
    for (const auto& command : definition->deny_commands) table.denied.insert(prefix + command);
    // Tested before the lookup below, because operator[] would create a row even for a definition
    // with nothing to add. The entries of several definitions are joined in the order reached, and
    // equal ones are kept.
    if (definition->allow_commands.empty() && definition->deny_commands.empty() &&
        (!definition->scope_allow.empty() || !definition->scope_deny.empty())) {
      auto& scope = table.global_scopes[entry->plugin];
      scope.allow.insert(scope.allow.end(), definition->scope_allow.begin(), definition->scope_allow.end());
      scope.deny.insert(scope.deny.end(), definition->scope_deny.begin(), definition->scope_deny.end());
    }
  }
  return table;
}

// A C++ string literal holding exactly `text`; octal escapes are at most three
// digits, so a following digit can never extend them.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Plain char may be signed; without the conversion, bytes from 0x80 up could be negative and
    // both the comparison and the shifts would go wrong.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7f) {
      // Always three octal digits, two bits and then three and three: a newline (0x0A) becomes
      // \012 and 0xE9 becomes \351.
      const char digits[] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                             static_cast<char>('0' + (byte & 7))};
      out.append(digits, sizeof digits);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The size is written out, so an empty list still gives a valid declaration, an array of size 0
// with "{{}}" as its value. Items keep their order and go through literal, so they may hold any
// character.
std::string string_array(std::string_view name, const std::vector<std::string>& items) {
  std::string out = "constexpr std::array<std::string_view, " + std::to_string(items.size()) + "> " +
                    std::string(name) + "{{";
  for (std::size_t i = 0; i < items.size(); ++i) out += std::string(i == 0 ? "\n" : ",\n") + "    " + literal(items[i]);
  return out + (items.empty() ? "}};\n" : "\n}};\n");
}

// dump() without an indent gives compact text on one line; the generated parse_all reads it back
// at run time.
std::vector<std::string> dumped(const std::vector<json>& values) {
  std::vector<std::string> texts;
  for (const auto& value : values) texts.push_back(value.dump());
  return texts;
}

// The result depends only on the inputs: keys and plugins come out sorted, patterns and scope
// entries in the order they were read or reached. Names such as kWindows and kAllowed are used
// again in the fixed text at the end and must be changed in both places.
std::string render(const ResolvedTable& table, const Capability& capability) {
  std::ostringstream out;
  out << "// Generated by permission_table_gen from the plugins' permission catalogues\n"
         "// and the capability '"
      << capability.identifier
      << "'; edit those files, not this one.\n"
         "#include <array>\n"
         "#include <functional>\n"
         "#include <map>\n"
         "#include <span>\n"
         "#include <string>\n"
         "#include <string_view>\n"
         "#include <vector>\n"
         "\n"
         "#include \"bridge/permission_table.hpp\"\n"
         "\n"
         "namespace velmora {\n"
         "\n"
         "namespace {\n"
         "\n"
         "// Every grant is the capability's: local pages, these label patterns, no\n"
         "// scope id.\n"
      << string_array("kWindows", capability.windows) << string_array("kWebviews", capability.webviews)
      << "\n// One entry per grant, in byte-wise key order.\n"
      << string_array("kAllowed", {table.allowed.begin(), table.allowed.end()})
      << string_array("kDenied", {table.denied.begin(), table.denied.end()})
      << "\nstruct GlobalScope {\n"
         "  std::string_view plugin;\n"
         "  std::span<const std::string_view> allow;  // JSON texts\n"
         "  std::span<const std::string_view> deny;\n"
         "};\n\n";
  // Collects the rows of kGlobalScopes while the loop writes the arrays they refer to, since those
  // must be declared first in the generated source.
  std::string scopes;
  std::size_t index = 0;
  for (const auto& [plugin, lists] : table.global_scopes) {
    // Numbered rather than named after the plugin, because a plugin name may contain a hyphen and
    // a C++ identifier may not.
    const std::string base = "kScope" + std::to_string(index++);
    out << string_array(base + "Allow", dumped(lists.allow)) << string_array(base + "Deny", dumped(lists.deny));
    scopes += "\n    {" + literal(plugin) + ", " + base + "Allow, " + base + "Deny},";
  }
  // Drops the comma after the last row; with no rows there is nothing to drop, and pop_back on an
  // empty string is undefined.
  if (!scopes.empty()) scopes.pop_back();
  out << "constexpr std::array<GlobalScope, " << table.global_scopes.size() << "> kGlobalScopes{{" << scopes
      << (scopes.empty() ? "}};\n" : "\n}};\n")
      << R"(
// The generator compiled every pattern with this same compiler, so none
// fails here.
std::vector<kestrel::Glob> compile_all(std::span<const std::string_view> patterns) {
  std::vector<kestrel::Glob> globs;
  globs.reserve(patterns.size());
  for (auto pattern : patterns) globs.push_back(kestrel::Glob::compile(pattern).value());
  return globs;
}

// The texts were written by a JSON writer, so each parses.
std::vector<nlohmann::json> parse_all(std::span<const std::string_view> texts) {
  std::vector<nlohmann::json> values;
  values.reserve(texts.size());
  for (auto text : texts) values.push_back(nlohmann::json::parse(text));
  return values;
}

// Keys arrive sorted, so each new key goes at the end.
void add_rows(std::span<const std::string_view> keys, const kestrel::CommandGrant& grant,
              std::map<std::string, std::vector<kestrel::CommandGrant>, std::less<>>& rows) {
  for (auto key : keys) {
    if (rows.empty() || rows.rbegin()->first != key) {
      rows.emplace_hint(rows.end(), std::string(key), std::vector<kestrel::CommandGrant>{});
    }
    rows.rbegin()->second.push_back(grant);
  }
}

}  // namespace

kestrel::PermissionTable permission_table() {
  kestrel::CommandGrant grant;
  grant.origin = kestrel::OriginLocal{};
  grant.windows = compile_all(kWindows);
  grant.webviews = compile_all(kWebviews);

  kestrel::PermissionTable table;
  add_rows(kAllowed, grant, table.allowed);
  add_rows(kDenied, grant, table.denied);
  for (const auto& scope : kGlobalScopes) {
    table.global_scopes.emplace(std::string(scope.plugin),
                                kestrel::ScopeLists{parse_all(scope.allow), parse_all(scope.deny)});
  }
  table.check_app_commands = false;
  return table;
}

}  // namespace velmora
)";
  return out.str();
}

// Loads and checks all the inputs before opening the output, so bad data leaves an existing output
// file untouched. The catalogue must be complete before resolve runs, because groups may refer to
// entries from any file, in whatever order the paths were given.
Result<void> run(const std::string& out_path, const std::string& capability_path,
                 const std::vector<std::string>& catalogue_paths) {
  Catalogue catalogue;
  std::map<std::string, std::string> plugins;  // plugin name -> catalogue key
  for (const auto& path : catalogue_paths) {
    auto entry = load_catalogue_entry(path);
    if (!entry) return entry.error();
    if (catalogue.contains(entry->key)) {
      return Error{path + ": catalogue entry '" + entry->key + "' is also defined in " + catalogue[entry->key].source};
    }
    // "core:x" and "x" would both claim the command keys "plugin:x|...".
    if (auto [it, fresh] = plugins.emplace(entry->plugin, entry->key); !fresh) {
      return Error{path + ": plugin name '" + entry->plugin + "' is also used by entry '" + it->second + "'"};
    }
    // Taken out first, so that the map key does not depend on an entry that is being moved from in
    // the same call.
    std::string key = entry->key;
    catalogue.emplace(std::move(key), std::move(*entry));
  }
  auto capability = load_capability(capability_path);
  if (!capability) return capability.error();
  auto table = resolve(catalogue, *capability);
  if (!table) return table.error();

  // Binary mode keeps the line ends the same on every platform.
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out << render(*table, *capability);
  // Closing flushes the buffer, so a late write error such as a full disk shows in the stream
  // state tested next; the destructor would hide it. The same test catches a file that could not
  // be opened.
  out.close();
  if (!out) return Error{out_path + ": cannot be written"};

  std::string scopes;
  for (const auto& [plugin, lists] : table->global_scopes) scopes += (scopes.empty() ? "" : ", ") + plugin;
  std::cout << "permission table: " << catalogue.size() << " catalogue entries, " << table->definition_count
            << " definitions; " << table->allowed.size() << " allowed grants, " << table->denied.size()
            << " denied grants; global scopes: " << (scopes.empty() ? "none" : scopes) << "\n";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: permission_table_gen OUT.cpp CAPABILITY.json CATALOGUE.json...\n";
    return 2;
  }
  // The argument count checked above guarantees at least one catalogue. Wrong usage exits with 2,
  // and a fault in the data or the output with 1.
  auto ok = run(argv[1], argv[2], std::vector<std::string>(argv + 3, argv + argc));
  if (!ok) {
    std::cerr << "permission_table_gen: " << ok.error().message << "\n";
    return 1;
  }
  return 0;
}
