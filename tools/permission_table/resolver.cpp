/*
 * Turns a capability's references into the final allow, deny and scope lists. resolve first checks
 * the capability's origin and every default group in the catalogue, then runs one Expander over
 * all permissions and builds the table from what it reached. Within an Expander, expand and
 * expand_group call each other while sharing the stack of open groups, which finds cycles, and the
 * set of seen definitions, which keeps repeats out. The result points into the catalogue, so the
 * catalogue must outlive the Expander.
 */
#include "permission_table/resolver.hpp"

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace permission_gen {

namespace {

using kestrel::Error;
using kestrel::Result;

// Expands references into definitions, each once, in the order first reached.
class Expander {
 public:
  explicit Expander(const Catalogue& catalogue) : catalogue_(catalogue) {}

  struct Reached {
    const CatalogueEntry* entry;
    const Definition* definition;
  };

  // `context` is the entry whose group holds the reference; references
  // without a colon name an item of that entry.
  Result<void> expand(std::string_view reference, const CatalogueEntry* context, const std::string& where) {
    std::string_view entry_key;
    std::string_view item = reference;
    // Splitting at the last colon keeps prefixed keys whole: "core:window:default" gives entry
    // "core:window" and item "default". Inside the group of "opener", a bare "allow-open-url"
    // means the one in "opener"; a capability passes no context, so it must name the entry.
    if (auto colon = reference.rfind(':'); colon != std::string_view::npos) {
      entry_key = reference.substr(0, colon);
      item = reference.substr(colon + 1);
    } else if (context != nullptr) {
      entry_key = context->key;
    } else {
      return Error{where + ": reference '" + std::string(reference) + "' names no catalogue entry"};
    }
    auto entry_it = catalogue_.find(entry_key);
    if (entry_it == catalogue_.end() || item.empty()) {
      return Error{where + ": unknown reference '" + std::string(reference) + "'"};
    }
    const CatalogueEntry& entry = entry_it->second;
    if (item == kDefaultGroup) return expand_group(entry, reference, where);

    auto def_it = entry.definitions.find(item);
    if (def_it == entry.definitions.end()) {
      return Error{where + ": unknown reference '" + std::string(reference) + "'"};
    }
    // The entry key is part of the pair because two entries may each have a definition of the same
    // name.
    if (seen_.emplace(entry.key, def_it->first).second) reached_.push_back({&entry, &def_it->second});
    return {};
  }

  const std::vector<Reached>& reached() const { return reached_; }

 private:
  Result<void> expand_group(const CatalogueEntry& entry, std::string_view reference, const std::string& where) {
    if (!entry.default_group) {
      return Error{where + ": unknown reference '" + std::string(reference) + "' (entry has no default group)"};
    }
    const std::string group = entry.key + ":" + std::string(kDefaultGroup);
    // Only groups still being expanded count as a cycle; one reached twice side by side is simply
    // walked again. If a:default lists b:default and that lists a:default, the message shows
    // "a:default -> b:default -> a:default".
    for (std::size_t i = 0; i < open_groups_.size(); ++i) {
      if (open_groups_[i] != group) continue;
      std::string cycle;
      for (std::size_t j = i; j < open_groups_.size(); ++j) cycle += open_groups_[j] + " -> ";
      return Error{where + ": reference cycle " + cycle + group};
    }
    open_groups_.push_back(group);
    const std::string inner = entry.key + " (" + entry.source + "): default group";
    for (const auto& member : *entry.default_group) {
      if (auto ok = expand(member, &entry, inner); !ok) return ok.error();
    }
    // Reached only on success. After an error the stack still holds the open groups, so an
    // Expander must not be used again once expand has failed.
    open_groups_.pop_back();
    return {};
  }

  const Catalogue& catalogue_;
  std::vector<std::string> open_groups_;
  std::set<std::pair<std::string, std::string>> seen_;
  std::vector<Reached> reached_;
};

Result<void> check_origin(const Capability& capability) {
  const std::string where = "capability '" + capability.identifier + "' (" + capability.source + ")";
  if (!capability.remote_urls.empty()) return Error{where + ": remote URL patterns are not supported"};
  if (!capability.local) return Error{where + ": grants to no pages (neither local nor remote)"};
  return {};
}

// Every group must resolve, whether the capability reaches it or not: a
// typo in an unused group is still a fault in the data.
Result<void> check_groups(const Catalogue& catalogue) {
  for (const auto& [key, entry] : catalogue) {
    if (!entry.default_group) continue;
    // A new Expander for each group keeps these checks apart from one another and from the
    // expansion whose results fill the table.
    Expander check(catalogue);
    if (auto ok = check.expand(key + ":" + std::string(kDefaultGroup), nullptr, key + " (" + entry.source + ")");
        !ok) {
      return ok.error();
    }
  }
  return {};
}

}  // namespace

Result<ResolvedTable> resolve(const Catalogue& catalogue, const Capability& capability) {
  if (auto ok = check_origin(capability); !ok) return ok.error();
  if (auto ok = check_groups(catalogue); !ok) return ok.error();

  Expander expander(catalogue);
  const std::string where = "capability '" + capability.identifier + "'";
  for (const auto& reference : capability.permissions) {
    if (auto ok = expander.expand(reference, nullptr, where); !ok) return ok.error();
  }

  ResolvedTable table;
  for (const auto& [key, entry] : catalogue) table.definition_count += entry.definitions.size();
  for (const auto& [entry, definition] : expander.reached()) {
    // Uses the plugin name, not the key, so "core:window" yields "plugin:window|...". If
    // "allow-open-url" and another reached definition both allow open_url, its key goes in twice,
    // once per grant.
    const std::string prefix = "plugin:" + entry->plugin + "|";
    for (const auto& command : definition->allow_commands) table.allowed.insert(prefix + command);
    for (const auto& command : definition->deny_commands) table.denied.insert(prefix + command);
    if (definition->allow_commands.empty() && definition->deny_commands.empty() &&
        (!definition->scope_allow.empty() || !definition->scope_deny.empty())) {
      // Creates the plugin's element on first use, so plugins without scope entries get none.
      // Later definitions append in the order they were reached.
      auto& scope = table.global_scopes[entry->plugin];
      scope.allow.insert(scope.allow.end(), definition->scope_allow.begin(), definition->scope_allow.end());
      scope.deny.insert(scope.deny.end(), definition->scope_deny.begin(), definition->scope_deny.end());
    }
  }
  return table;
}

}  // namespace permission_gen
