#include "platform/win32/webview2/browser_arguments.hpp"

#include "kestrel/url.hpp"

namespace kestrel::win32::webview2 {

std::string browser_arguments(const std::optional<std::string>& own, bool media_autoplay,
                              const std::optional<std::string>& proxy_url) {
  if (own) return *own;
  std::string arguments(kDefaultBrowserArguments);
  if (media_autoplay) arguments += " --autoplay-policy=no-user-gesture-required";
  if (proxy_url) {
    auto url = Url::parse(*proxy_url);
    // The runtime knows these two kinds of proxy; a path, query or
    // credentials in the URL are not the server's address and stay out.
    if (url && url->has_host() && (url->scheme() == "http" || url->scheme() == "socks5")) {
      arguments += " --proxy-server=" + url->scheme() + "://" + url->host();
    }
  }
  return arguments;
}

}  // namespace kestrel::win32::webview2
