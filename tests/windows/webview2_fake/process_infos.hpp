#pragma once
// The environment's list of its processes (GetProcessExtendedInfos): the
// browser process, and the renderer of each open web view with the frames
// it hosts.

#include <windows.h>

#include "WebView2.h"

#include "com.hpp"

namespace kestrel::webview2_fake {

struct RuntimeState;

// The browser process's id, as the web views report it.
inline constexpr DWORD kBrowserProcessId = 4200;

// The main frame's id of the web view numbered `view`; its renderer also
// hosts a child frame, listed before it.
UINT32 main_frame_of(int view);

// The processes as they are now.
Ref<ICoreWebView2ProcessExtendedInfoCollection> list_processes(const RuntimeState& runtime);

}  // namespace kestrel::webview2_fake
