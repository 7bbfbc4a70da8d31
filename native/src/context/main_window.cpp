// The one window Velmora opens: the hosted front end at its square route.
#include "context/app_context.hpp"
#include "context/build_settings.hpp"

namespace velmora {

kestrel::Result<kestrel::WindowDefinition> main_window_definition() {
  // The parameters belong to the fragment: only the page's scripts read
  // them, the server is asked for "/" alone.
  auto url = kestrel::Url::parse("https://" + std::string(kFrontendHost) + "/#/square?_netb_id=1&lang=en");
  if (!url) return kestrel::Error{"invalid start URL: " + url.error().message};

  kestrel::WindowDefinition main;
  main.label = "main";
  main.url = kestrel::ExternalUrl{std::move(*url)};
  main.title = "Velmora";
  main.width = 1280;
  main.height = 720;
  return main;
}

}  // namespace velmora
