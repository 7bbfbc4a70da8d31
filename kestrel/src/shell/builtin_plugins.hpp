#pragma once
// The shell's built-in command groups and its channel facility.

#include <memory>
#include <string_view>
#include <vector>

#include "kestrel/plugin.hpp"
#include "shell/event_bus.hpp"

namespace kestrel {

// In registration order: path, event, window, webview, app, resources,
// image, menu.
// The event group serves `events`.
std::vector<std::unique_ptr<Plugin>> make_builtin_plugins(EventBus& events);

// The channel facility: holds data of replies that arrive in parts; its
// fetch command passes the access check whatever the permission table says.
inline constexpr std::string_view kChannelPluginName = "__kestrel_channel__";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__kestrel_channel__|fetch";
std::unique_ptr<Plugin> make_channel_plugin();

}  // namespace kestrel
