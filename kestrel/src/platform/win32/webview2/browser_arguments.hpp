#pragma once
// The arguments the web view runtime's browser process is started with.

#include <optional>
#include <string>
#include <string_view>

namespace kestrel::win32::webview2 {

// Used unless a web view's record gives arguments of its own: the
// mini-menu, the PDF pop-up UI and SmartScreen checks off.
inline constexpr std::string_view kDefaultBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

// The record's own arguments exactly as written; else the defaults, then
// the autoplay switch when media may play unasked, then the proxy server
// when `proxy_url` is an http or socks5 URL (its host and port only).
std::string browser_arguments(const std::optional<std::string>& own, bool media_autoplay,
                              const std::optional<std::string>& proxy_url);

}  // namespace kestrel::win32::webview2
