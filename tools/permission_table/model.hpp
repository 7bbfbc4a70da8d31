#pragma once
// The permission table generator's data: what the reader makes of the
// capability and catalogue files, and what the resolver makes of those.
// Plain values only; each step takes the previous step's structs.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace permission_gen {

inline constexpr std::string_view kCorePrefix = "core:";
inline constexpr std::string_view kDefaultGroup = "default";

// One named grant of a catalogue: commands to allow or deny, or scope
// entries for the whole plugin (never both).
struct Definition {
  std::string identifier;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  std::vector<nlohmann::json> scope_allow;
  std::vector<nlohmann::json> scope_deny;
};

// One catalogue file: a plugin's commands, its definitions (the allow-/deny-
// pair of every command plus the file's own), and its default group.
struct CatalogueEntry {
  std::string key;     // "core:window", "opener"
  std::string plugin;  // the key without "core:"; names the plugin in command keys
  std::string source;  // the file it came from, for messages
  std::vector<std::string> commands;
  std::map<std::string, Definition, std::less<>> definitions;
  // The references the group "<key>:default" stands for, when it has one.
  std::optional<std::vector<std::string>> default_group;
};

// By catalogue key.
using Catalogue = std::map<std::string, CatalogueEntry, std::less<>>;

struct Capability {
  std::string identifier;
  std::string source;                 // the file it came from, for messages
  std::vector<std::string> windows;   // label glob patterns
  std::vector<std::string> webviews;  // label glob patterns
  bool local = false;                 // grants to the private local origin
  std::vector<std::string> remote_urls;
  std::vector<std::string> permissions;  // references into the catalogue
};

struct ScopeLists {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// The resolved table. Each key ("plugin:<plugin>|<command>") stands for one
// grant of the capability, so a key allowed by two definitions appears
// twice. A key may be both allowed and denied: the access check lets the
// denial win, so the resolver keeps both.
struct ResolvedTable {
  std::multiset<std::string> allowed;
  std::multiset<std::string> denied;
  std::map<std::string, ScopeLists> global_scopes;  // by plugin name
  std::size_t definition_count = 0;                 // in the whole catalogue
};

}  // namespace permission_gen
