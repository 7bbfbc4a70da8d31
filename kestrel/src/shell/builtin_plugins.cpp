// The shell's built-in command groups, in registration order. Each group
// lives in its own file under plugins/.
#include "shell/builtin_plugins.hpp"

#include "plugins/command_group.hpp"
#include "plugins/groups.hpp"

namespace kestrel {

std::vector<std::unique_ptr<Plugin>> make_builtin_plugins(EventBus& events) {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(make_path_group());
  plugins.push_back(make_event_group(events));
  plugins.push_back(make_window_group());
  plugins.push_back(make_webview_group());
  plugins.push_back(make_app_group());
  plugins.push_back(make_resources_group());
  plugins.push_back(make_image_group());
  plugins.push_back(make_menu_group());
  return plugins;
}

std::unique_ptr<Plugin> make_channel_plugin() {
  // Commands reply in one piece in this shell, so no channel holds data yet;
  // fetch answers that plainly instead of pretending.
  return std::make_unique<CommandGroup>(
      std::string(kChannelPluginName),
      CommandGroup::Table{
          {"fetch", [](ShellHandle&, CommandRequest& r) { r.reject("channel data not found"); }},
      });
}

}  // namespace kestrel
