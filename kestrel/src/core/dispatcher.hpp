#pragma once
// The dispatcher: one page call from either route, in order: the invoke
// key, the access check, then the plugin or the application command table.
// Every path ends in exactly one reply, except a wrong key, which gets none.
// The first two are apart from the rest so that a route can refuse a call
// before it reads the call's arguments.

#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "core/access_check.hpp"
#include "kestrel/command.hpp"
#include "kestrel/plugin.hpp"

namespace kestrel {

struct DispatchContext {
  std::string_view invoke_key;
  LocalOriginRules origin_rules;
  std::mutex* table_mutex = nullptr;
  const PermissionTable* table = nullptr;
  std::function<Plugin*(std::string_view)> find_plugin;
  const AppCommandHandler* app_commands = nullptr;
  // The command key that passes the check whatever the table says.
  std::string_view exempt_command;
  // Pages whose URL starts with one of these get no command at all, the
  // exempt one included: the shell's own pages, which call none.
  std::span<const std::string> commandless_pages;
  // Where the wrong-key diagnostic goes (standard error in the shell).
  std::function<void(std::string_view)> diagnostic;
};

// The invoke key and the access check, which need nothing of the call but
// its command, key, page and labels: true when the call may go on (its
// grants are set); false when it has been answered (refused) or dropped (a
// wrong key).
bool admit(CommandRequest& request, const DispatchContext& context);

// Hands an admitted call to its plugin or the application command table.
void run_admitted(CommandRequest request, const DispatchContext& context);

// admit, then run_admitted.
void dispatch(CommandRequest request, const DispatchContext& context);

// The page texts of the dispatcher's own refusals.
std::string not_allowed_text(std::string_view command);
std::string plugin_not_found_text(std::string_view plugin);
std::string command_not_found_text(std::string_view command);

}  // namespace kestrel
