#pragma once
// What the runtime's error status of a failed navigation means to the shell.

#include <optional>

#include "WebView2.h"

#include "kestrel/backend/web_engine.hpp"

namespace kestrel::win32::webview2 {

// The kind of load failure; nothing for a navigation that did not fail but
// was cancelled (by another navigation, or stopped).
std::optional<LoadFailureKind> load_failure_kind(COREWEBVIEW2_WEB_ERROR_STATUS status);

}  // namespace kestrel::win32::webview2
