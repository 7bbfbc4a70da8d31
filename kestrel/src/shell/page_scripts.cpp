#include "shell/page_scripts.hpp"

#include <array>

#include "kestrel_js/scripts.hpp"

namespace kestrel {

std::span<const std::string_view> kestrel_global_api_scripts() {
  // menu builds on image, tray on image and menu.
  static const std::array<std::string_view, 9> scripts{
      js::global_api, js::dpi_api,  js::app_api,   js::event_api, js::window_api,
      js::path_api,   js::image_api, js::menu_api, js::tray_api,
  };
  return scripts;
}

std::vector<std::string_view> scripts_after_bridge(const PluginRegistry& plugins,
                                                   const AppContext& context) {
  std::vector<std::string_view> scripts;
  plugins.for_each([&scripts](Plugin& plugin) {
    if (auto script = plugin.page_script()) scripts.push_back(*script);
  });
  if (context.configuration.app.global_api) {
    const auto own = kestrel_global_api_scripts();
    scripts.insert(scripts.end(), own.begin(), own.end());
    // A plugin's namespace goes onto the object, so it comes after it.
    plugins.for_each([&scripts](Plugin& plugin) {
      if (auto script = plugin.global_api_script()) scripts.push_back(*script);
    });
  }
  scripts.insert(scripts.end(), context.page_scripts.begin(), context.page_scripts.end());
  return scripts;
}

}  // namespace kestrel
