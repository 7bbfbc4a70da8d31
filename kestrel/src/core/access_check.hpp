#pragma once
// Deciding whether a page may call a command: is the page local or remote,
// and which grants of the permission table match the call.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/configuration.hpp"
#include "kestrel/permissions.hpp"
#include "kestrel/url.hpp"

namespace kestrel {

struct LocalOriginRules {
  // Private schemes registered with the web views ("kestrel", "ipc").
  std::span<const std::string> private_schemes;
  // The app's front end when it is served from a URL (never for a folder).
  const std::optional<FrontendLocation>* frontend = nullptr;
  // Whether the engine itself answers http(s)://<scheme>.localhost, as on
  // Windows. Where it does not, a process listening on loopback could serve
  // those hosts, so they must not count as local.
  bool engine_serves_localhost_hosts = false;
};

// The Windows form of the private local origin's host.
inline constexpr std::string_view kPrivateLocalHost = "kestrel.localhost";

bool is_local_page(const Url& page, const LocalOriginRules& rules);

struct RequestOrigin {
  bool local = false;
  const Url* page = nullptr;  // for remote patterns
};

// The grants of `command` that match the request, or nothing: a matching
// denied row wins; then the allowed row's grants whose origin matches and
// whose web-view or window patterns match the labels.
std::optional<std::vector<CommandGrant>> resolve_access(const PermissionTable& table,
                                                        std::string_view command,
                                                        const RequestOrigin& origin,
                                                        std::string_view window_label,
                                                        std::string_view webview_label);

// A plugin command's parts: "plugin:" + plugin + "|" + command [+ "|" ...].
struct PluginCommand {
  std::string_view plugin;
  std::string_view command;
};
std::optional<PluginCommand> split_plugin_command(std::string_view command);

}  // namespace kestrel
