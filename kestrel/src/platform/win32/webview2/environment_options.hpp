#pragma once
// The options object the runtime reads when an environment is made: the
// browser arguments, the language, the oldest runtime this build works
// with, and single sign-on. The runtime asks for each through its getters.

#include <string>

#include "WebView2.h"

#include "platform/win32/webview2/com_ptr.hpp"

namespace kestrel::win32::webview2 {

// The runtime version the SDK this engine is built with was made for: an
// older runtime may lack interfaces the engine asks for.
inline constexpr const wchar_t* kTargetBrowserVersion = L"156.0.4314.35";

struct EnvironmentSettings {
  std::wstring browser_arguments;
  std::wstring language;  // empty: the system's
  std::wstring target_version = kTargetBrowserVersion;
  bool single_sign_on = false;
};

// A new options object with one reference, the caller's.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(EnvironmentSettings settings);

}  // namespace kestrel::win32::webview2
