/*
 * Assembles the application context from its compiled-in parts. The two that can fail,
 * configuration and version text, come first, so a caller gets either a complete context or an
 * error.
 */
#include "context/app_context.hpp"

#include "bridge/permission_table.hpp"
#include "frontend/frontend.hpp"
#include "velmora_icon/icon.hpp"

namespace velmora {

kestrel::Result<kestrel::AppContext> make_app_context() {
  auto config = make_configuration();
  if (!config) return config.error();

  // make_configuration writes the same version text; change both together.
  auto version = kestrel::SemVer::parse("1.0.2");
  if (!version) return kestrel::Error{"invalid package version: " + version.error().message};

  kestrel::AppContext context;
  context.configuration = std::move(*config);
  context.package_info = kestrel::PackageInformation{"Velmora", std::move(*version), "you", "velmora", "Velmora"};
  context.default_window_icon = kestrel::Image{icon::rgba(), icon::width, icon::height};
  context.permissions = permission_table();
  context.assets = make_frontend_store();
  return context;
}

}  // namespace velmora
