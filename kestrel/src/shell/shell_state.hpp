#pragma once
// The shell's inner state: the parts its modules share, each behind a type
// of its own so a module takes only the parts it uses. Everything here is
// owned by the UI thread unless a part says otherwise.

#include <memory>
#include <string>
#include <vector>

#include "kestrel/app.hpp"
#include "shell/event_bus.hpp"
#include "shell/plugin_registry.hpp"
#include "shell/route_state.hpp"
#include "shell/shell_settings.hpp"
#include "shell/task_runtime.hpp"
#include "shell/ui_thread.hpp"
#include "shell/window_table.hpp"

namespace kestrel {

struct Assembly::State {
  std::unique_ptr<Platform> platform;
  std::vector<std::unique_ptr<Plugin>> plugins;
  AppCommandHandler command_table = [](CommandRequest&) { return false; };
  SetupHook setup_hook = [](ShellHandle&) { return Result<void>{}; };
  WebProcessEndedHook process_ended_hook;
  RecoveryOptions recovery;
  std::vector<std::string> args;
  ImageDecoder image_decoder = decode_image;
  // Drawn once per run when the assembly is created.
  Result<std::string> invoke_key = Error{"invoke key not drawn"};
};

struct Shell::State final : ShellHandle {
  // Takes the assembly's platform (not null) and settings.
  State(Assembly::State& assembly, AppContext context);

  std::unique_ptr<Platform> platform_ptr;
  UiThread ui{platform_ptr->loop()};
  const ShellSettings settings;
  PluginRegistry plugins;
  WindowTable windows;
  RouteState routes;
  TaskRuntime tasks;
  bool started = false;
  RunEventCallback run_callback;

  EventBus event_bus{EventBus::Host{
      [this](std::function<void()> task) { ui.run(std::move(task)); },
      [this](std::string_view label, std::string text) {
        if (auto id = windows.id_of(label)) platform_ptr->web_engine().send_to_page(*id, std::move(text));
      },
  }};

  ResourceTable resource_table;

  // ShellHandle
  const AppContext& context() const override { return settings.app_context; }
  void with_permissions(const std::function<void(const PermissionTable&)>& fn) const override {
    settings.with_permissions(fn);
  }
  void spawn(std::function<void()> task) override { tasks.spawn(std::move(task)); }
  void post_to_ui(std::function<void()> task) override { platform_ptr->loop().post(std::move(task)); }
  Platform& platform() override { return *platform_ptr; }
  std::string_view invoke_key() const override { return settings.invoke_key; }
  std::optional<WindowId> window_id(std::string_view label) const override { return windows.id_of(label); }
  std::vector<std::string> window_labels() const override { return windows.labels(); }
  // One web view per window, under the window's label (see create_window).
  std::vector<WebviewLabels> webviews() const override {
    std::vector<WebviewLabels> views;
    for (auto& label : windows.labels()) views.push_back({label, label});
    return views;
  }

  Capabilities capabilities() const override { return platform_ptr->capabilities(); }
  const ImageDecoder& image_decoder() const override { return settings.image_decoder; }
  EventHub& events() override { return event_bus; }
  ResourceTable& resources() override { return resource_table; }
};

// Where every backend event goes (Platform::init's sink): the shell's own
// handling, then each plugin's on_backend_event.
void route_backend_event(Shell::State& s, BackendEvent event);

}  // namespace kestrel
