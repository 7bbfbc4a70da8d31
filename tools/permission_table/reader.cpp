/*
 * Turns catalogue and capability JSON into CatalogueEntry and Capability values, stopping at the
 * first thing that does not fit. Both readers start with parse_object and only_keys, then pull
 * fields out through string_list and the smaller checks, handing any Error straight back up. A
 * catalogue entry needs its plugin name and command list in place before its definitions are read,
 * because those are checked against both. add_entry then gathers finished entries into one
 * Catalogue and keeps their keys and plugin names distinct.
 */
#include "permission_table/reader.hpp"

#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "kestrel/glob.hpp"

namespace permission_gen {

namespace {

using kestrel::Error;
using kestrel::Result;
using nlohmann::json;

// With exceptions off, a syntax error comes back as a discarded value, and an empty text counts as
// one. Valid JSON of another type, such as a list, is refused too, so callers can look up keys
// without checking again.
Result<json> parse_object(std::string_view text, const std::string& source) {
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Error{source + ": not valid JSON"};
  if (!value.is_object()) return Error{source + ": expected a JSON object"};
  return value;
}

// Typos in key names would otherwise silently drop data.
Result<void> only_keys(const json& object, std::initializer_list<std::string_view> known, const std::string& where) {
  for (const auto& [name, value] : object.items()) {
    bool ok = false;
    for (auto k : known) ok = ok || name == k;
    if (!ok) return Error{where + ": unknown key '" + name + "'"};
  }
  return {};
}

// The key is required but its list may be empty: [] yields no items, while a missing key or an
// empty string inside the list is an error. Order and duplicates stay as they are in the file.
Result<std::vector<std::string>> string_list(const json& object, std::string_view key, const std::string& where) {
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

// Unlike string_list, takes a missing key as an empty list and accepts items of any JSON type.
Result<std::vector<json>> value_list(const json& object, std::string_view key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) return std::vector<json>{};
  if (!it->is_array()) return Error{where + ": '" + std::string(key) + "' must be a list"};
  return std::vector<json>(it->begin(), it->end());
}

Result<void> check_glob(const std::string& pattern, const std::string& where) {
  auto glob = kestrel::Glob::compile(pattern);
  if (!glob) return Error{where + ": malformed glob pattern '" + pattern + "': " + glob.error().message};
  return {};
}

// "open_url" passes, while "openUrl", "2fa" and "open-url" do not. Because '-' is kept out, kebab
// loses nothing: two different commands can never yield the same allow- or deny- identifier.
bool is_command_name(std::string_view name) {
  if (name.empty() || name.front() < 'a' || name.front() > 'z') return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Allows '-' as well, but neither ':' nor '|'. The resolver splits references at their last ':'
// and builds keys as "plugin:<plugin>|<command>", so either character in a plugin name would blur
// those borders.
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
  // Entries that are not objects, or that have no 'url', pass unexamined and are kept as they are.
  for (const auto& entry : entries) {
    if (!entry.is_object()) continue;
    auto url = entry.find("url");
    if (url == entry.end()) continue;
    if (!url->is_string()) return Error{where + ": a scope 'url' must be a text"};
    if (auto ok = check_glob(url->get<std::string>(), where); !ok) return ok.error();
  }
  return {};
}

// An absent 'commands' leaves both lists empty. The contains tests let a definition give only one
// side, since string_list treats a missing key as an error.
Result<void> read_commands(const json& object, Definition& def, const std::string& here) {
  auto commands = object.find("commands");
  if (commands == object.end()) return {};
  if (!commands->is_object()) return Error{here + ": 'commands' must be an object"};
  if (auto ok = only_keys(*commands, {"allow", "deny"}, here); !ok) return ok.error();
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
  return {};
}

Result<void> read_scope(const json& object, Definition& def, const std::string& here) {
  auto scope = object.find("scope");
  if (scope == object.end()) return {};
  if (!scope->is_object()) return Error{here + ": 'scope' must be an object"};
  if (auto ok = only_keys(*scope, {"allow", "deny"}, here); !ok) return ok.error();
  auto allow = value_list(*scope, "allow", here);
  if (!allow) return allow.error();
  auto deny = value_list(*scope, "deny", here);
  if (!deny) return deny.error();
  def.scope_allow = std::move(*allow);
  def.scope_deny = std::move(*deny);
  if (auto ok = check_scope_entries(def.scope_allow, here); !ok) return ok.error();
  return check_scope_entries(def.scope_deny, here);
}

// The commands a definition names must be its plugin's, and a name of the
// allow-/deny- form is a promise about the one command it spells.
Result<void> check_named_commands(const Definition& def, const CatalogueEntry& entry, const std::string& here) {
  std::set<std::string, std::less<>> listed(entry.commands.begin(), entry.commands.end());
  std::vector<std::string> named = def.allow_commands;
  named.insert(named.end(), def.deny_commands.begin(), def.deny_commands.end());
  for (const auto& name : named) {
    if (!listed.contains(name)) {
      return Error{here + ": names command '" + name + "' that plugin '" + entry.plugin + "' does not list"};
    }
  }
  // A definition that names no command, such as one with scope entries only, is exempt from the
  // naming rule even if its identifier begins with "allow-".
  if (named.empty()) return {};
  struct Rule {
    std::string_view prefix;
    const std::vector<std::string>& names;
    const std::vector<std::string>& others;
  };
  // Each prefix is paired with the list it promises and the list that must stay empty. For
  // "deny-read-file" the spelled command is "read_file", so deny must be exactly ["read_file"] and
  // allow must be empty; a second name or a repeat fails.
  for (const Rule& rule : {Rule{"allow-", def.allow_commands, def.deny_commands},
                           Rule{"deny-", def.deny_commands, def.allow_commands}}) {
    if (!def.identifier.starts_with(rule.prefix)) continue;
    const std::string spelled = snake(std::string_view(def.identifier).substr(rule.prefix.size()));
    if (!listed.contains(spelled)) {
      return Error{here + ": follows the naming rule but names command '" + spelled + "' that plugin '" +
                   entry.plugin + "' does not list"};
    }
    if (rule.names != std::vector<std::string>{spelled} || !rule.others.empty()) {
      return Error{here + ": follows the naming rule, so it must cover exactly command '" + spelled + "'"};
    }
  }
  return {};
}

Result<Definition> read_extra_definition(const json& object, const CatalogueEntry& entry, const std::string& where) {
  if (!object.is_object()) return Error{where + ": each definition must be an object"};
  if (auto ok = only_keys(object, {"identifier", "commands", "scope"}, where); !ok) return ok.error();

  auto id_it = object.find("identifier");
  if (id_it == object.end() || !id_it->is_string() || id_it->get_ref<const std::string&>().empty()) {
    return Error{where + ": a definition needs a non-empty 'identifier'"};
  }
  Definition def;
  def.identifier = id_it->get<std::string>();
  const std::string here = where + ": definition '" + def.identifier + "'";
  // A reference ending in "default" asks for the entry's group, and one with more colons is split
  // at the last, so a definition with such an identifier could not be reached by name.
  if (def.identifier == kDefaultGroup || def.identifier.find(':') != std::string::npos) {
    return Error{here + ": identifier may be neither 'default' nor contain ':'"};
  }
  if (auto ok = read_commands(object, def, here); !ok) return ok.error();
  if (auto ok = read_scope(object, def, here); !ok) return ok.error();

  const bool has_commands = !def.allow_commands.empty() || !def.deny_commands.empty();
  const bool has_scope = !def.scope_allow.empty() || !def.scope_deny.empty();
  if (has_commands && has_scope) {
    // Would need a command scope and a scope id per grant; no plugin asks for
    // that, so refuse rather than drop the scope.
    return Error{here + ": definitions with both commands and scope entries are not supported"};
  }
  if (auto ok = check_named_commands(def, entry, here); !ok) return ok.error();
  return def;
}

}  // namespace

// Binary mode keeps the bytes as stored, without line-ending conversion. An empty file yields an
// empty string here, and parse_object is what then refuses it.
Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{path + ": cannot be read"};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Result<CatalogueEntry> read_catalogue_entry(std::string_view text, const std::string& source) {
  auto doc = parse_object(text, source);
  if (!doc) return doc.error();
  if (auto ok = only_keys(*doc, {"key", "commands", "definitions", "default"}, source); !ok) return ok.error();

  CatalogueEntry entry;
  entry.source = source;
  auto key = doc->find("key");
  if (key == doc->end() || !key->is_string()) return Error{source + ": missing catalogue 'key'"};
  entry.key = key->get<std::string>();
  // "core:window" gives plugin "window", and "opener" stays as it is. Only one prefix is removed,
  // so "core:core:x" leaves "core:x", which is_plugin_name refuses for its ':'.
  entry.plugin = entry.key.starts_with(kCorePrefix) ? entry.key.substr(kCorePrefix.size()) : entry.key;
  if (!is_plugin_name(entry.plugin)) return Error{source + ": malformed catalogue key '" + entry.key + "'"};
  const std::string where = entry.key + " (" + source + ")";

  auto commands = string_list(*doc, "commands", where);
  if (!commands) return commands.error();
  entry.commands = std::move(*commands);

  // The identifier is copied first because def is moved into the map and could no longer supply
  // the name for the message. emplace keeps an existing definition, so a clash is reported, not
  // overwritten.
  auto add = [&](Definition def) -> Result<void> {
    std::string id = def.identifier;
    if (!entry.definitions.emplace(id, std::move(def)).second) {
      return Error{where + ": duplicate definition '" + id + "'"};
    }
    return {};
  };
  // For "open_url" this adds "allow-open-url", which allows it, and "deny-open-url", which denies
  // it. A command listed twice fails here as a duplicate definition. The pairs go in before the
  // file's own definitions, so one of those that reuses a generated identifier is refused.
  for (const auto& command : entry.commands) {
    if (!is_command_name(command)) {
      return Error{where + ": command '" + command + "' is not a snake_case name"};
    }
    if (auto ok = add({"allow-" + kebab(command), {command}, {}, {}, {}}); !ok) return ok.error();
    if (auto ok = add({"deny-" + kebab(command), {}, {command}, {}, {}}); !ok) return ok.error();
  }
  if (auto extras = doc->find("definitions"); extras != doc->end()) {
    if (!extras->is_array()) return Error{where + ": 'definitions' must be a list"};
    for (const auto& object : *extras) {
      auto def = read_extra_definition(object, entry, where);
      if (!def) return def.error();
      if (auto ok = add(std::move(*def)); !ok) return ok.error();
    }
  }
  // An empty list still sets default_group, so "<key>:default" resolves to nothing, whereas
  // without the key that reference is an error. Members are not looked up here, since they may
  // name entries from files not yet read.
  if (doc->contains(kDefaultGroup)) {
    auto members = string_list(*doc, kDefaultGroup, where);
    if (!members) return members.error();
    entry.default_group = std::move(*members);
  }
  return entry;
}

Result<Capability> read_capability(std::string_view text, const std::string& source) {
  auto doc = parse_object(text, source);
  if (!doc) return doc.error();
  if (auto ok = only_keys(*doc, {"identifier", "windows", "webviews", "local", "remote_urls", "permissions"}, source);
      !ok) {
    return ok.error();
  }
  Capability cap;
  cap.source = source;
  auto id = doc->find("identifier");
  if (id == doc->end() || !id->is_string()) return Error{source + ": missing 'identifier'"};
  cap.identifier = id->get<std::string>();
  const std::string where = "capability '" + cap.identifier + "' (" + source + ")";

  auto windows = string_list(*doc, "windows", where);
  if (!windows) return windows.error();
  auto webviews = string_list(*doc, "webviews", where);
  if (!webviews) return webviews.error();
  auto permissions = string_list(*doc, "permissions", where);
  if (!permissions) return permissions.error();
  cap.windows = std::move(*windows);
  cap.webviews = std::move(*webviews);
  cap.permissions = std::move(*permissions);
  for (const auto& pattern : cap.windows) {
    if (auto ok = check_glob(pattern, where); !ok) return ok.error();
  }
  for (const auto& pattern : cap.webviews) {
    if (auto ok = check_glob(pattern, where); !ok) return ok.error();
  }
  // One empty list is fine, but with both empty there would be no label pattern to match.
  if (cap.windows.empty() && cap.webviews.empty()) return Error{where + ": names no window and no web view"};

  auto local = doc->find("local");
  // Leaving 'local' out is an error, so the struct's initial false never stands in for a forgotten
  // key.
  if (local == doc->end() || !local->is_boolean()) return Error{where + ": 'local' must be true or false"};
  cap.local = local->get<bool>();
  auto remote = string_list(*doc, "remote_urls", where);
  if (!remote) return remote.error();
  cap.remote_urls = std::move(*remote);
  return cap;
}

Result<void> add_entry(Catalogue& catalogue, CatalogueEntry entry) {
  if (auto it = catalogue.find(entry.key); it != catalogue.end()) {
    return Error{entry.source + ": catalogue entry '" + entry.key + "' is also defined in " + it->second.source};
  }
  // The keys are known to differ by now, so a match here means a pair such as "core:x" and "x".
  // The map is ordered by full key, which is why plugin names need a scan.
  for (const auto& [key, other] : catalogue) {
    if (other.plugin == entry.plugin) {
      return Error{entry.source + ": plugin name '" + entry.plugin + "' is also used by entry '" + key + "'"};
    }
  }
  // Copied out because entry, which owns the key, is moved in the same emplace call.
  std::string key = entry.key;
  catalogue.emplace(std::move(key), std::move(entry));
  return {};
}

}  // namespace permission_gen
