#pragma once
// The built-in command groups, one file each in this folder.

#include <memory>
#include <optional>

#include "core/user_dirs.hpp"
#include "kestrel/plugin.hpp"
#include "shell/event_bus.hpp"

namespace kestrel {

std::unique_ptr<Plugin> make_app_group();
std::unique_ptr<Plugin> make_window_group();
std::unique_ptr<Plugin> make_webview_group();
std::unique_ptr<Plugin> make_resources_group();
std::unique_ptr<Plugin> make_menu_group();
std::unique_ptr<Plugin> make_image_group();
std::unique_ptr<Plugin> make_event_group(EventBus& bus);
// Without `sources` (the XDG rules over what a test gives), folders come
// from this system (core/system_folders.hpp).
std::unique_ptr<Plugin> make_path_group(std::optional<FolderSources> sources = std::nullopt);

}  // namespace kestrel
