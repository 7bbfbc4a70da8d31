#pragma once
// The Win32 backend's web engine over the WebView2 runtime: one controller
// and its web view as a child of each window, filling the client area.
// What the page and its processes do leaves as events of that window:
// PageMessage (the message route, page_route.hpp), DocumentCommitted,
// LoadFailure, WebProcessEnd and WebProcessResponsiveness; a renderer
// ended through end_web_process() is not reported (renderer_end.hpp). Private schemes
// are answered through the runtime's resource requests
// (resource_exchange.hpp).
//
// Creating a web view is asynchronous in the runtime: create_webview checks
// what it can at once (the window, the loader, the profile folder, that a
// runtime is installed) and returns; the environment, the controller, the
// settings, the scripts and the navigation to the start URL follow as the
// runtime completes each step on this thread's message loop. A failure
// after create_webview has returned is written to standard error. UI thread
// only; COM is initialised single-threaded on it.

#include <memory>

#include "kestrel/result.hpp"
#include "platform/win32/engine_host.hpp"
#include "platform/win32/webview2/loader.hpp"
#include "platform/win32/webview2/renderer_end.hpp"

namespace kestrel::win32::webview2 {

// `loader` is the loader or why it could not be loaded (a start-up failure);
// `end_process` ends a renderer for end_web_process().
std::unique_ptr<Win32WebEngine> make_engine(WindowHost& windows, EventSink sink, Result<Loader> loader,
                                            ProcessEnder end_process = terminate_process);

}  // namespace kestrel::win32::webview2
