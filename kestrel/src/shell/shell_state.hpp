#pragma once
// The shell's inner state, shared by its modules. Everything here is owned
// by the UI thread unless a member says otherwise.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/asset_serving.hpp"
#include "core/dispatcher.hpp"
#include "core/line_budget.hpp"
#include "kestrel/app.hpp"
#include "shell/event_bus.hpp"
#include "shell/page_recovery.hpp"
#include "shell/task_runtime.hpp"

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

struct PluginSlot {
  std::unique_ptr<Plugin> plugin;
  bool set_up = false;
};

// A window of the shell's and the one web view it holds, under one label.
struct WindowRecord {
  WindowId id = 0;
  std::string label;
  std::function<void(PageMessage)> on_message;  // the message route's handler
  std::shared_ptr<PageRecovery> recovery;
};

struct Shell::State final : ShellHandle {
  std::unique_ptr<Platform> platform_ptr;
  AppContext app_context;
  std::vector<PluginSlot> plugins;  // list order: the program's, built-ins, channel
  std::vector<std::string> setup_order;
  AppCommandHandler command_table;
  SetupHook setup_hook;
  WebProcessEndedHook process_ended_hook;
  RecoveryOptions recovery;
  std::vector<std::string> args;
  std::string invoke_key_text;
  ImageDecoder decoder;
  std::vector<std::string> private_schemes;  // registered with every web view
  // Where the shell's own pages live, in each form the private origin
  // takes; pages there are given no command.
  std::vector<std::string> shell_page_prefixes;

  mutable std::mutex permissions_mutex;  // guards app_context.permissions
  TaskRuntime tasks;

  std::map<std::string, WindowRecord, std::less<>> windows;  // by label
  std::map<WindowId, std::string> labels_by_id;  // the windows' labels
  std::optional<DispatchContext> dispatch_context;           // built on first use
  PolicyDocumentCache policy_documents;                      // local pages that draw no nonce
  bool started = false;
  std::thread::id ui_thread;  // the thread that runs the event loop
  RunEventCallback run_callback;
  // Lines about pages' faulty messages: at most 20 each 10 s.
  LineBudget page_fault_lines{20, std::chrono::seconds(10)};

  EventBus event_bus{EventBus::Host{
      [this](std::function<void()> task) {
        if (std::this_thread::get_id() == ui_thread) {
          task();
        } else {
          platform_ptr->loop().post(std::move(task));
        }
      },
      [this](std::string_view label, std::string text) {
        if (auto id = window_id(label)) platform_ptr->web_engine().send_to_page(*id, std::move(text));
      },
  }};

  ResourceTable resource_table;

  // ShellHandle
  const AppContext& context() const override { return app_context; }
  void with_permissions(const std::function<void(const PermissionTable&)>& fn) const override {
    std::lock_guard lock(permissions_mutex);
    fn(app_context.permissions);
  }
  void spawn(std::function<void()> task) override { tasks.spawn(std::move(task)); }
  void post_to_ui(std::function<void()> task) override { platform_ptr->loop().post(std::move(task)); }
  Platform& platform() override { return *platform_ptr; }
  std::string_view invoke_key() const override { return invoke_key_text; }
  std::optional<WindowId> window_id(std::string_view label) const override {
    auto it = windows.find(label);
    if (it == windows.end()) return std::nullopt;
    return it->second.id;
  }
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    for (const auto& [label, record] : windows) labels.push_back(label);
    return labels;
  }
  // One web view per window, under the window's label (see create_window).
  std::vector<WebviewLabels> webviews() const override {
    std::vector<WebviewLabels> views;
    for (const auto& [label, record] : windows) views.push_back({label, label});
    return views;
  }

  Capabilities capabilities() const override { return platform_ptr->capabilities(); }
  const ImageDecoder& image_decoder() const override { return decoder; }
  EventHub& events() override { return event_bus; }
  ResourceTable& resources() override { return resource_table; }

  Plugin* find_plugin(std::string_view name) const {
    for (const auto& slot : plugins) {
      if (slot.plugin->name() == name) return slot.plugin.get();
    }
    return nullptr;
  }

  Result<void> set_up(PluginSlot& slot);
};

// Where every backend event goes (Platform::init's sink): the shell's own
// handling, then each plugin's on_backend_event.
void route_backend_event(Shell::State& s, BackendEvent event);

}  // namespace kestrel
