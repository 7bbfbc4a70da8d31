// Building the shell from an assembly and a context, in a fixed order:
// the settings (with the start-up environment), the event loop, the
// built-in groups (each set up as it is registered), the channel facility,
// the fixed-runtime setting, and last the set-up of the plugins the program
// added.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/process_env.hpp"
#include "core/z85.hpp"
#include "shell/builtin_plugins.hpp"
#include "shell/shell_state.hpp"
#include "shell/webview_setup.hpp"

namespace kestrel {

namespace {

// The folder that holds the running executable.
std::optional<std::filesystem::path> resource_folder() {
  auto exe = running_executable();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path();
}

// The Windows runtime loader reads this variable when the first web view is
// created; the rule is kept identical on every platform so one configuration
// behaves the same everywhere.
void apply_fixed_runtime_setting(const AppConfiguration& config) {
  const auto* fixed = std::get_if<WebviewFixedRuntime>(&config.packaging.windows.webview_install_mode);
  if (fixed == nullptr) return;
  auto folder = resource_folder();
  if (!folder) return;
  set_environment_variable("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", *folder / fixed->path);
}

}  // namespace

Assembly::Assembly(std::unique_ptr<Platform> platform) : state_(std::make_unique<State>()) {
  state_->platform = std::move(platform);
  state_->invoke_key = make_invoke_key();
}
Assembly::Assembly(Assembly&&) noexcept = default;
Assembly& Assembly::operator=(Assembly&&) noexcept = default;
Assembly::~Assembly() = default;

Assembly& Assembly::add_plugin(std::unique_ptr<Plugin> plugin) {
  state_->plugins.push_back(std::move(plugin));
  return *this;
}

Assembly& Assembly::set_command_table(AppCommandHandler handler) {
  state_->command_table = std::move(handler);
  return *this;
}

Assembly& Assembly::set_setup_hook(SetupHook hook) {
  state_->setup_hook = std::move(hook);
  return *this;
}

Assembly& Assembly::set_web_process_ended_hook(WebProcessEndedHook hook) {
  state_->process_ended_hook = std::move(hook);
  return *this;
}

Assembly& Assembly::set_recovery(RecoveryOptions options) {
  state_->recovery = options;
  return *this;
}

Assembly& Assembly::set_args(std::vector<std::string> args) {
  state_->args = std::move(args);
  return *this;
}

Assembly& Assembly::set_image_decoder(ImageDecoder decoder) {
  state_->image_decoder = std::move(decoder);
  return *this;
}

namespace {

// Built in place: the settings hold a lock, so they cannot be moved.
ShellSettings settings_from(Assembly::State& assembly, AppContext context) {
  return ShellSettings{
      .app_context = std::move(context),
      .permissions_mutex = {},
      .command_table = std::move(assembly.command_table),
      .setup_hook = std::move(assembly.setup_hook),
      .process_ended_hook = std::move(assembly.process_ended_hook),
      .recovery = assembly.recovery,
      .args = std::move(assembly.args),
      .invoke_key = std::move(assembly.invoke_key.value()),
      .image_decoder = std::move(assembly.image_decoder),
      .private_schemes = {std::string(kLocalScheme), "ipc"},
  };
}

}  // namespace

Shell::State::State(Assembly::State& assembly, AppContext context)
    : platform_ptr(std::move(assembly.platform)), settings(settings_from(assembly, std::move(context))) {}

Result<std::unique_ptr<Shell>> Assembly::build(AppContext context) && {
  if (!state_->invoke_key) return Error{"cannot draw the invoke key: " + state_->invoke_key.error().message};
  if (!state_->platform) return Error{"no platform backend"};

  // The start-up environment (the program's arguments) is part of the
  // settings, fixed here with the rest.
  auto shell_state = std::make_unique<Shell::State>(*state_, std::move(context));
  Shell::State& s = *shell_state;
  for (auto& plugin : state_->plugins) s.plugins.add(std::move(plugin));

  // 1. Event loop and windowing runtime.
  s.platform_ptr->web_engine().declare_schemes(s.settings.private_schemes);
  if (auto r = s.platform_ptr->init([&s](BackendEvent event) { route_backend_event(s, std::move(event)); }); !r) {
    return r.error();
  }

  // 2. Built-in groups, each set up as it is registered.
  for (auto& plugin : make_builtin_plugins(s.event_bus)) {
    if (auto r = s.plugins.add_and_set_up(std::move(plugin), s); !r) return r.error();
  }

  // 3. The channel facility.
  if (auto r = s.plugins.add_and_set_up(make_channel_plugin(), s); !r) return r.error();

  // 4. Must happen before any window exists.
  apply_fixed_runtime_setting(s.settings.app_context.configuration);

  // 5. Everything not yet set up, in list order: the program's own plugins.
  if (auto r = s.plugins.set_up_all(s); !r) return r.error();

  return std::make_unique<Shell>(std::move(shell_state));
}

}  // namespace kestrel
