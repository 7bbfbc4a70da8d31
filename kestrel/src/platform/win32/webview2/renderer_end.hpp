#pragma once
// Ending one web view's renderer. The runtime has no call for it, but it
// lists its processes with the frames each renderer hosts: the renderer
// hosting the web view's main frame is the one to end. Ending it is left to
// a ProcessEnder, so tests can end a pretend process instead of a real one.

#include <windows.h>

#include "WebView2.h"

#include <functional>
#include <vector>

namespace kestrel::win32::webview2 {

// Ends the process with id `pid`; whether it did.
using ProcessEnder = std::function<bool(DWORD pid)>;

// The exit code of a process terminate_process() ended.
inline constexpr UINT kEndedExitCode = 1;

// Opens the process for ending, ends it and waits (briefly) until it is
// gone, so that whatever runs next runs after it.
bool terminate_process(DWORD pid);

// The renderers among `processes` whose frames include the frame `frame`.
std::vector<DWORD> renderers_hosting(ICoreWebView2ProcessExtendedInfoCollection* processes, UINT32 frame);

// Asks `environment` for its processes; `done` gets the renderers hosting
// `frame` (none if the runtime could not list them), later, on this
// thread's message loop. A failure to ask is returned instead.
HRESULT find_renderers(ICoreWebView2Environment13* environment, UINT32 frame,
                       std::function<void(std::vector<DWORD>)> done);

}  // namespace kestrel::win32::webview2
