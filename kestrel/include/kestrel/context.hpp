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
  // The program's own page scripts, run in every page after Kestrel's and the
  // plugins' (so after the global page API when the configuration turns it
  // on); borrowed constant data. Kestrel adds its own scripts itself.
  std::vector<std::string_view> page_scripts;
};

}  // namespace kestrel
