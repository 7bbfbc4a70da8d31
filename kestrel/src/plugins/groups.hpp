#pragma once
// The built-in command groups, one file each in this folder.

#include <memory>

#include "kestrel/plugin.hpp"

namespace kestrel {

std::unique_ptr<Plugin> make_app_group();
std::unique_ptr<Plugin> make_window_group();
std::unique_ptr<Plugin> make_webview_group();

}  // namespace kestrel
