#pragma once
// A plugin: a named group of commands, with optional page scripts and a
// set-up step run once while the shell is built.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/command.hpp"
#include "kestrel/context.hpp"
#include "kestrel/events.hpp"
#include "kestrel/image.hpp"
#include "kestrel/platform.hpp"
#include "kestrel/resources.hpp"
#include "kestrel/result.hpp"

namespace kestrel {

// A web view of the shell and the window that holds it.
struct WebviewLabels {
  std::string label;
  std::string window_label;
};

// What a plugin may reach of the running shell.
class ShellHandle {
 public:
  virtual ~ShellHandle() = default;
  virtual const AppContext& context() const = 0;
  // Runs `fn` with the permission table locked (for scope reads).
  virtual void with_permissions(const std::function<void(const PermissionTable&)>& fn) const = 0;
  // Runs `task` on a worker thread of the shell's task runtime.
  virtual void spawn(std::function<void()> task) = 0;
  // Queues `task` on the UI thread.
  virtual void post_to_ui(std::function<void()> task) = 0;
  // The backend's parts, and what it can do: a command that needs what the
  // backend lacks answers with unsupported_text().
  virtual Platform& platform() = 0;
  virtual Capabilities capabilities() const = 0;
  // Decodes PNG and ICO bytes; any thread.
  virtual const ImageDecoder& image_decoder() const = 0;
  // This run's invoke key, which every page's transport carries. Native code
  // may know it; pages of other origins must not.
  virtual std::string_view invoke_key() const = 0;
  // The window id behind a window label, if such a window exists.
  virtual std::optional<WindowId> window_id(std::string_view label) const = 0;
  // The labels of the open windows, and their web views, in label order. A
  // stand-in handle without windows may keep these defaults.
  virtual std::vector<std::string> window_labels() const { return {}; }
  virtual std::vector<WebviewLabels> webviews() const { return {}; }
  // Named events to and from pages (see kestrel/events.hpp).
  virtual EventHub& events() = 0;
  // Native objects pages hold, per web view (see kestrel/resources.hpp).
  virtual ResourceTable& resources() = 0;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Runs once while the shell is built; an error stops the build.
  virtual Result<void> setup(ShellHandle& shell) {
    (void)shell;
    return {};
  }
  // Offered every call addressed to this plugin, with the bare command name.
  // Returns false for an unknown command (and must not have replied).
  virtual bool handle(CommandRequest& request) = 0;
  // Injected into every page after the bridge, in plugin-list order.
  virtual std::optional<std::string_view> page_script() const { return std::nullopt; }
  // Adds the plugin's namespace to the global page API object
  // (`window.__KESTREL__`): injected only when the configuration turns the
  // global page API on, after Kestrel's own API scripts (so the object and
  // every built-in namespace exist), in plugin-list order.
  virtual std::optional<std::string_view> global_api_script() const { return std::nullopt; }
  // Told of every event the backend reports, on the UI thread, after the
  // shell has handled it (e.g. MenuActivation for the menus a plugin shows).
  virtual void on_backend_event(const BackendEvent& event) { (void)event; }
};

}  // namespace kestrel
