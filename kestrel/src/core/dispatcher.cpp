/*
 * Takes a command request through its checks and on to the code that handles it. admit tests the
 * key, then the page, then the access table, and stores the grants in the request; run_admitted
 * relies on that and checks no permission itself. Refusals go through the request's own reject,
 * and a handler that returns false is reported as an unknown command.
 */
#include "core/dispatcher.hpp"

#include <optional>

namespace kestrel {

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}
std::string plugin_not_found_text(std::string_view plugin) {
  return "plugin " + std::string(plugin) + " not found";
}
std::string command_not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

namespace {

// Compares in constant time so the key cannot be guessed byte by byte.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences gather in diff with no early exit, so keys of equal length take the same number of
  // steps wherever they differ.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

bool admit(CommandRequest& request, const DispatchContext& ctx) {
  if (!same_key(request.invoke_key, ctx.invoke_key)) {
    if (ctx.diagnostic) ctx.diagnostic("dropped a command request that carried a wrong invoke key");
    return false;
  }

  RequestOrigin origin{is_local_page(request.page_url, ctx.origin_rules), &request.page_url};
  // The shell's own pages are local ones; only those pay for the URL text.
  if (origin.local && !ctx.commandless_pages.empty()) {
    const std::string page = request.page_url.href();
    // This test comes before the exemption below, so even the exempt command is refused on these
    // pages.
    for (const std::string& prefix : ctx.commandless_pages) {
      if (page.starts_with(prefix)) {
        request.reject(not_allowed_text(request.command));
        return false;
      }
    }
  }

  std::optional<std::vector<CommandGrant>> grants;
  {
    // The lock covers only the lookup and is released before a refusal is sent.
    std::lock_guard lock(*ctx.table_mutex);
    grants = resolve_access(*ctx.table, request.command, origin, request.window_label, request.webview_label);
  }

  const bool plugin_command = split_plugin_command(request.command).has_value();
  // Missing grants refuse a plugin command always, but an application command only when
  // check_app_commands is set. The exempt command passes in both cases.
  if ((plugin_command || ctx.table->check_app_commands) && request.command != ctx.exempt_command && !grants) {
    request.reject(not_allowed_text(request.command));
    return false;
  }
  if (grants) request.grants = std::move(*grants);
  return true;
}

void run_admitted(CommandRequest request, const DispatchContext& ctx) {
  if (const auto plugin_command = split_plugin_command(request.command)) {
    Plugin* plugin = ctx.find_plugin(plugin_command->plugin);
    if (plugin == nullptr) {
      request.reject(plugin_not_found_text(plugin_command->plugin));
      return;
    }
    const std::string bare(plugin_command->command);
    // The plugin sees the command without the plugin part, and the error below names it the same
    // way.
    request.command = bare;
    if (!plugin->handle(request)) request.reject(command_not_found_text(bare));
    return;
  }

  // app_commands is null by default and is not tested here, so the context must set it before an
  // application command arrives.
  if (!(*ctx.app_commands)(request)) request.reject(command_not_found_text(request.command));
}

void dispatch(CommandRequest request, const DispatchContext& ctx) {
  if (admit(request, ctx)) run_admitted(std::move(request), ctx);
}

}  // namespace kestrel
