#include "core/access_check.hpp"

#include <algorithm>

namespace kestrel {

namespace {

bool is_http(const Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

// Remote grants carry a URL pattern. This program has none; a simple form
// (glob over the whole href) keeps the door shut for anything unexpected.
bool remote_pattern_matches(const std::string& pattern, const Url& page) {
  auto glob = Glob::compile(pattern);
  return glob && glob->matches(page.href());
}

bool origin_matches(const OriginContext& context, const RequestOrigin& origin) {
  if (std::holds_alternative<OriginLocal>(context)) return origin.local;
  if (origin.local || origin.page == nullptr) return false;
  return remote_pattern_matches(std::get<OriginRemote>(context).url_pattern, *origin.page);
}

bool any_matches(const std::vector<Glob>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const Glob& g) { return g.matches(label); });
}

}  // namespace

bool is_local_page(const Url& page, const LocalOriginRules& rules) {
  const std::string host = page.hostname();
  // The engine answers these hosts only at the default port; a page with a
  // port of its own came from whatever listens there on this machine.
  if (rules.engine_serves_localhost_hosts && is_http(page) && !page.port_number()) {
    if (host == kPrivateLocalHost) return true;
    for (const auto& scheme : rules.private_schemes) {
      if (host == scheme + ".localhost") return true;
    }
  }
  if (rules.frontend != nullptr && *rules.frontend) {
    if (const auto* url = std::get_if<Url>(&**rules.frontend)) {
      if (page.scheme() == url->scheme() && host == url->hostname() && page.port_number() == url->port_number()) {
        return true;
      }
    }
  }
  // Linux: the private schemes are served by the engine at <scheme>://localhost.
  if (host == "localhost") {
    for (const auto& scheme : rules.private_schemes) {
      if (page.scheme() == scheme) return true;
    }
  }
  return false;
}

std::optional<std::vector<CommandGrant>> resolve_access(const PermissionTable& table,
                                                        std::string_view command,
                                                        const RequestOrigin& origin,
                                                        std::string_view window_label,
                                                        std::string_view webview_label) {
  if (auto denied = table.denied.find(command); denied != table.denied.end()) {
    for (const auto& grant : denied->second) {
      if (origin_matches(grant.origin, origin)) return std::nullopt;
    }
  }
  auto allowed = table.allowed.find(command);
  if (allowed == table.allowed.end()) return std::nullopt;
  std::vector<CommandGrant> kept;
  for (const auto& grant : allowed->second) {
    if (!origin_matches(grant.origin, origin)) continue;
    if (any_matches(grant.webviews, webview_label) || any_matches(grant.windows, window_label)) {
      kept.push_back(grant);
    }
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::optional<PluginCommand> split_plugin_command(std::string_view command) {
  constexpr std::string_view prefix = "plugin:";
  if (!command.starts_with(prefix)) return std::nullopt;
  std::string_view rest = command.substr(prefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return PluginCommand{rest, {}};
  std::string_view name = rest.substr(bar + 1);
  name = name.substr(0, name.find('|'));
  return PluginCommand{rest.substr(0, bar), name};
}

}  // namespace kestrel
