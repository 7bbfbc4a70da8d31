#include "context/app_context.hpp"

#include "bridge/permission_table.hpp"
#include "frontend/frontend.hpp"
#include "kestrel_js/scripts.hpp"
#include "kestrel_opener/opener.hpp"
#include "velmora_icon/icon.hpp"

namespace velmora {

kestrel::Result<kestrel::AppContext> make_app_context() {
  auto config = make_configuration();
  if (!config) return config.error();

  auto version = kestrel::SemVer::parse("1.0.2");
  if (!version) return kestrel::Error{"invalid package version: " + version.error().message};

  kestrel::AppContext context;
  context.configuration = std::move(*config);
  context.package_info = kestrel::PackageInformation{"Velmora", std::move(*version), "you", "velmora", "Velmora"};
  context.default_window_icon = kestrel::Image{icon::rgba(), icon::width, icon::height};
  context.permissions = permission_table();
  context.assets = make_frontend_store();
  // The API object first, each namespace script after what it builds on,
  // and the opener's namespace last.
  context.global_scripts = std::vector<std::string_view>{
      kestrel::js::global_api, kestrel::js::dpi_api,   kestrel::js::app_api,   kestrel::js::event_api,
      kestrel::js::window_api, kestrel::js::path_api,  kestrel::js::image_api, kestrel::js::menu_api,
      kestrel::js::tray_api,   kestrel::opener::global_api_script()};
  return context;
}

}  // namespace velmora
