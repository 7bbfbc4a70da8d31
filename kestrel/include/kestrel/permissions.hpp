#pragma once
// The resolved permission table: which plugin command may run for which
// window, web view and page origin, and the scope lists commands read.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestrel/glob.hpp"

namespace kestrel {

struct OriginLocal {};
struct OriginRemote {
  std::string url_pattern;
};
// Whether a grant applies to local pages or to remote pages matching a
// URL pattern.
using OriginContext = std::variant<OriginLocal, OriginRemote>;

struct CommandGrant {
  OriginContext origin = OriginLocal{};
  std::vector<Glob> windows;   // matched against the window label
  std::vector<Glob> webviews;  // matched against the web-view label
  std::optional<std::uint64_t> scope_id;
};

struct ScopeLists {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct PermissionTable {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  std::map<std::uint64_t, ScopeLists> command_scopes;
  std::map<std::string, ScopeLists, std::less<>> global_scopes;
  // When false, application commands (no "plugin:" prefix) are never checked.
  bool check_app_commands = false;
};

}  // namespace kestrel
