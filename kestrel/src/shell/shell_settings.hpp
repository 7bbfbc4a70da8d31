#pragma once
// What the assembly fixed for the whole run. The shell holds it const from
// the moment it is built, so any thread may read it without a lock; only
// the permission table keeps its lock, which plugins' scope reads take.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kestrel/app.hpp"

namespace kestrel {

struct ShellSettings {
  AppContext app_context;
  mutable std::mutex permissions_mutex;  // guards app_context.permissions
  AppCommandHandler command_table;
  SetupHook setup_hook;
  WebProcessEndedHook process_ended_hook;
  RecoveryOptions recovery;
  std::vector<std::string> args;  // the start-up environment's extra arguments
  std::string invoke_key;         // drawn once per run
  ImageDecoder image_decoder;
  std::vector<std::string> private_schemes;  // registered with every web view

  void with_permissions(const std::function<void(const PermissionTable&)>& fn) const {
    std::lock_guard lock(permissions_mutex);
    fn(app_context.permissions);
  }
};

}  // namespace kestrel
