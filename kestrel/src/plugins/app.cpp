// The app group: what the program is, from its package information and
// configuration, and which shell runs it.
#include "kestrel/bundle.hpp"
#include "kestrel/version.hpp"
#include "plugins/command_group.hpp"
#include "plugins/groups.hpp"

namespace kestrel {

namespace {

void name(ShellHandle& shell, CommandRequest& request) { request.resolve(shell.context().package_info.name); }

void version(ShellHandle& shell, CommandRequest& request) {
  request.resolve(shell.context().package_info.version.to_string());
}

void identifier(ShellHandle& shell, CommandRequest& request) {
  request.resolve(shell.context().configuration.identifier);
}

void kestrel_version(ShellHandle&, CommandRequest& request) { request.resolve(std::string(kVersion)); }

// Null when the binary was not marked by a packaging step.
void bundle_type(ShellHandle&, CommandRequest& request) {
  auto type = current_bundle_type();
  request.resolve(type ? nlohmann::json(std::string(bundle_type_name(*type))) : nlohmann::json());
}

}  // namespace

std::unique_ptr<Plugin> make_app_group() {
  return std::make_unique<CommandGroup>("app", CommandGroup::Table{
                                                   {"name", name},
                                                   {"version", version},
                                                   {"identifier", identifier},
                                                   {"kestrel_version", kestrel_version},
                                                   {"bundle_type", bundle_type},
                                               });
}

}  // namespace kestrel
