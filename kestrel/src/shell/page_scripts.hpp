#pragma once
// The scripts every page gets after the bridge, and their order. Kestrel
// owns its global page API scripts; plugins and the program only add to
// them, so no program has to know what Kestrel's API is made of.

#include <span>
#include <string_view>
#include <vector>

#include "kestrel/context.hpp"
#include "shell/plugin_registry.hpp"

namespace kestrel {

// Kestrel's global page API: the object first, then each namespace after the
// namespaces it builds on.
std::span<const std::string_view> kestrel_global_api_scripts();

// In order: each plugin's page script; then, when the configuration turns the
// global page API on, Kestrel's API scripts and each plugin's namespace
// script; then the program's own scripts. Plugins in plugin-list order.
std::vector<std::string_view> scripts_after_bridge(const PluginRegistry& plugins,
                                                   const AppContext& context);

}  // namespace kestrel
