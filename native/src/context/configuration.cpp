// Velmora's configuration record. Everything not set here keeps the neutral
// value (absent, off, empty) or the shell's built-in default.
#include "context/app_context.hpp"
#include "context/build_settings.hpp"

namespace velmora {

// A directive named here replaces default-src for its kind of source instead of adding to it,
// which is why each one repeats 'self'. Kinds not named, such as frames and media, fall back to
// default-src. Page scripts can connect to their own origin and, over https, to kControlHost.
std::string content_security_policy() {
  return "default-src 'self'; "
         "style-src 'self' 'unsafe-inline'; "
         "script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
         "font-src 'self' data:; "
         "img-src 'self' data:; "
         "connect-src 'self' https://" +
         std::string(kControlHost) + ";";
}

kestrel::Result<kestrel::AppConfiguration> make_configuration() {
  kestrel::AppConfiguration config;
  config.identifier = "com.velmora";
  config.product_name = "Velmora";
  config.version = "1.0.2";

  // The one step here that can fail: a start URL that does not parse ends the build, and its error
  // passes unchanged through make_app_context.
  auto main = main_window_definition();
  if (!main) return main.error();
  config.app.windows.push_back(std::move(*main));
  config.app.security.csp = kestrel::ContentSecurityPolicy{content_security_policy()};
  config.app.security.asset_policy_modification = false;
  config.app.global_api = true;

  config.build.frontend_location = kestrel::FrontendLocation{kestrel::FrontendFolder{"../src"}};

  config.packaging.active = true;
  config.packaging.targets = kestrel::PackageTargets::all;
  config.packaging.icons = {"icons/icon.ico"};
  config.packaging.windows.webview_install_mode = kestrel::WebviewDownloadBootstrapper{true};
  config.packaging.windows.allow_downgrades = true;
  return config;
}

}  // namespace velmora
