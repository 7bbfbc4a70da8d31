#pragma once
// The opener's scope entries in typed form, the allow/deny decision over
// them, and the once-per-run conversion from the permission table's JSON.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestrel/glob.hpp"
#include "kestrel/permissions.hpp"
#include "kestrel/result.hpp"

namespace kestrel::opener {

// Which application an entry lets a request name. Written in an entry as
// the key `app`: absent, true, false or a text.
struct OpenerAppRule {
  enum class Kind {
    default_handler,  // absent: only requests that name no application
    any,              // true
    none,             // false: the entry never matches
    named,            // a text: exactly that application, byte for byte
  };
  Kind kind = Kind::default_handler;
  std::string application;  // for `named`

  bool admits(const std::optional<std::string>& with) const;
};

// One entry: `{"url": <glob>}` or `{"path": <glob>}`, plus the application
// rule. A plain path is a glob that matches only itself.
struct OpenerScopeEntry {
  enum class Target { url, path };
  Target target = Target::url;
  Glob pattern;
  OpenerAppRule app;
};

Result<OpenerScopeEntry> to_scope_entry(const nlohmann::json& value);

struct OpenerScope {
  std::vector<OpenerScopeEntry> allow;
  std::vector<OpenerScopeEntry> deny;
};

// Fails on the first malformed entry.
Result<OpenerScope> to_opener_scope(const ScopeLists& lists);

// The scopes one request consults: its grants' command scopes in grant
// order, then the opener's global scope.
using ScopeChain = std::vector<std::shared_ptr<const OpenerScope>>;

// Denies first, then allows; no matching allow entry refuses. The error is
// the page's text: "Not allowed to open url <url>[ with <app>]".
Result<void> check_url(const ScopeChain& chain, std::string_view url, const std::optional<std::string>& with);
// The same for paths: "Not allowed to open path <path>[ with <app>]".
Result<void> check_path(const ScopeChain& chain, std::string_view path, const std::optional<std::string>& with);

// The plugin's converted scopes. The permission table never changes after
// start, so each JSON list is converted on first use and kept, failures
// included.
class ScopeCache {
 public:
  // Call with the table locked (ShellHandle::with_permissions), so that the
  // conversion runs once even when requests race.
  Result<ScopeChain> chain(const PermissionTable& table, const std::vector<CommandGrant>& grants);

 private:
  using Converted = Result<std::shared_ptr<const OpenerScope>>;
  static Converted convert(const ScopeLists* lists);

  std::mutex mutex_;
  std::optional<Converted> global_;
  std::map<std::uint64_t, Converted> by_scope_id_;
};

}  // namespace kestrel::opener
