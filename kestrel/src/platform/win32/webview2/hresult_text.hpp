#pragma once
// An HRESULT as the shell's error texts show it.

#include <windows.h>

#include <cstdio>
#include <string>

namespace kestrel::win32::webview2 {

// "HRESULT 0x80070002"
inline std::string hresult_text(HRESULT hr) {
  char text[32];
  std::snprintf(text, sizeof text, "HRESULT 0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

}  // namespace kestrel::win32::webview2
