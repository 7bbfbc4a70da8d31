#pragma once
// Everything compiled into a program that the shell needs at start. Built
// once (off the UI thread), moved into the shell, never changed.

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kestrel/assets.hpp"
#include "kestrel/configuration.hpp"
#include "kestrel/permissions.hpp"
#include "kestrel/platform.hpp"

namespace kestrel {

struct AppContext {
  AppConfiguration configuration;
  PackageInformation package_info;
  std::optional<std::span<const std::uint8_t>> app_icon;  // absent: none
  std::optional<Image> default_window_icon;
  PermissionTable permissions;
  std::shared_ptr<const AssetProvider> assets;
  // Run in every page after the plugins' scripts; borrowed constant data.
  std::optional<std::vector<std::string_view>> global_scripts;
};

}  // namespace kestrel
