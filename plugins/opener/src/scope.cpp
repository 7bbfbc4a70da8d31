/*
 * Decides whether a URL or a path may be opened, from allow and deny entries written as JSON.
 * ScopeCache::chain gathers the scopes of a call's grants and then the plugin's global scope,
 * converting each on first use and keeping the result. check_url and check_path test a text
 * against that chain and answer with a refusal unless an entry allows it.
 */
#include "kestrel_opener/scope.hpp"

namespace kestrel::opener {

namespace {

constexpr std::string_view kPluginName = "opener";

Error entry_error(const nlohmann::json& value, const std::string& cause) {
  return Error{"invalid opener scope entry " + value.dump() + ": " + cause};
}

Result<OpenerAppRule> to_app_rule(const nlohmann::json& entry) {
  // Only an absent key gives the default rule; an explicit null is neither boolean nor string and
  // ends in the error.
  auto it = entry.find("app");
  if (it == entry.end()) return OpenerAppRule{};
  if (it->is_boolean()) {
    return OpenerAppRule{it->get<bool>() ? OpenerAppRule::Kind::any : OpenerAppRule::Kind::none, {}};
  }
  if (it->is_string()) return OpenerAppRule{OpenerAppRule::Kind::named, it->get<std::string>()};
  return entry_error(entry, "`app` must be true, false or a text");
}

bool matches(const std::vector<OpenerScopeEntry>& entries, OpenerScopeEntry::Target target, std::string_view text,
             const std::optional<std::string>& with) {
  for (const auto& entry : entries) {
    if (entry.target == target && entry.pattern.matches(text) && entry.app.admits(with)) return true;
  }
  return false;
}

bool allowed(const ScopeChain& chain, OpenerScopeEntry::Target target, std::string_view text,
             const std::optional<std::string>& with) {
  // Denials of the whole chain are read before any allow entry, so a deny in the last scope beats
  // an allow in the first. One merged loop would make the answer depend on the order of scopes.
  for (const auto& scope : chain) {
    if (matches(scope->deny, target, text, with)) return false;
  }
  for (const auto& scope : chain) {
    if (matches(scope->allow, target, text, with)) return true;
  }
  return false;
}

Error refusal(std::string_view what, std::string_view text, const std::optional<std::string>& with) {
  std::string message = "Not allowed to open " + std::string(what) + " " + std::string(text);
  if (with) message += " with " + *with;
  return Error{std::move(message)};
}

}  // namespace

// An empty `with` means the request names no application. A `named` rule refuses such a request
// too, and compares exactly: "code" does not admit "Code".
bool OpenerAppRule::admits(const std::optional<std::string>& with) const {
  switch (kind) {
    case Kind::default_handler:
      return !with.has_value();
    case Kind::any:
      return true;
    case Kind::none:
      return false;
    case Kind::named:
      return with.has_value() && *with == application;
  }
  return false;
}

Result<OpenerScopeEntry> to_scope_entry(const nlohmann::json& value) {
  if (!value.is_object()) return entry_error(value, "expected an object with a `url` or a `path` key");
  const auto url = value.find("url");
  const auto path = value.find("path");
  const bool has_url = url != value.end();
  const bool has_path = path != value.end();
  // Equal flags cover both mistakes at once: neither key present, or both.
  if (has_url == has_path) return entry_error(value, "expected exactly one of the keys `url` and `path`");

  const auto& text = has_url ? *url : *path;
  if (!text.is_string()) return entry_error(value, std::string(has_url ? "`url`" : "`path`") + " must be a text");
  auto pattern = Glob::compile(text.get<std::string>());
  if (!pattern) return entry_error(value, pattern.error().message);
  // Its error already quotes the whole entry, so it is passed on unwrapped.
  auto app = to_app_rule(value);
  if (!app) return app.error();
  return OpenerScopeEntry{has_url ? OpenerScopeEntry::Target::url : OpenerScopeEntry::Target::path,
                          std::move(*pattern), std::move(*app)};
}

Result<OpenerScope> to_opener_scope(const ScopeLists& lists) {
  OpenerScope scope;
  for (const auto& [source, out] : {std::pair{&lists.allow, &scope.allow}, std::pair{&lists.deny, &scope.deny}}) {
    for (const auto& value : *source) {
      auto entry = to_scope_entry(value);
      // One bad entry fails the whole scope; skipping a bad deny entry would silently allow more
      // than was written.
      if (!entry) return entry.error();
      out->push_back(std::move(*entry));
    }
  }
  return scope;
}

Result<void> check_url(const ScopeChain& chain, std::string_view url, const std::optional<std::string>& with) {
  if (allowed(chain, OpenerScopeEntry::Target::url, url, with)) return {};
  return refusal("url", url, with);
}

Result<void> check_path(const ScopeChain& chain, std::string_view path, const std::optional<std::string>& with) {
  if (allowed(chain, OpenerScopeEntry::Target::path, path, with)) return {};
  return refusal("path", path, with);
}

// No lists give an empty scope, which allows and denies nothing.
ScopeCache::Converted ScopeCache::convert(const ScopeLists* lists) {
  if (lists == nullptr) return std::make_shared<const OpenerScope>();
  auto scope = to_opener_scope(*lists);
  if (!scope) return scope.error();
  return std::make_shared<const OpenerScope>(std::move(*scope));
}

Result<ScopeChain> ScopeCache::chain(const PermissionTable& table, const std::vector<CommandGrant>& grants) {
  // Held throughout, since both the map and the global scope are filled on demand. Entries are
  // keyed by scope id alone, so a cache must stay with one unchanged table.
  std::lock_guard lock(mutex_);
  ScopeChain result;
  for (const auto& grant : grants) {
    if (!grant.scope_id) continue;
    auto it = by_scope_id_.find(*grant.scope_id);
    if (it == by_scope_id_.end()) {
      auto lists = table.command_scopes.find(*grant.scope_id);
      it = by_scope_id_.emplace(*grant.scope_id, convert(lists == table.command_scopes.end() ? nullptr : &lists->second))
               .first;
    }
    // Failures are cached as well: a malformed scope fails every later call that is granted it,
    // without being converted again.
    if (!it->second) return it->second.error();
    result.push_back(*it->second);
  }
  if (!global_) {
    auto lists = table.global_scopes.find(kPluginName);
    global_.emplace(convert(lists == table.global_scopes.end() ? nullptr : &lists->second));
  }
  // The outer optional tells whether conversion has run, the inner result whether it succeeded,
  // hence the two dereferences below.
  if (!*global_) return global_->error();
  result.push_back(**global_);
  return result;
}

}  // namespace kestrel::opener
