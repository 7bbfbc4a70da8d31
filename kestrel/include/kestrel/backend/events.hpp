#pragma once
// The one way events leave a backend: each is a BackendEvent handed to the
// sink the shell gave Platform::init, on the UI thread, as it happens.

#include <functional>
#include <variant>

#include "kestrel/backend/web_engine.hpp"
#include "kestrel/backend/window_system.hpp"

namespace kestrel {

// The network became reachable again (DesktopServices::watch_network).
struct NetworkReachable {};

// What happened. Window events: the window's. Web view events: the web
// view's in that window:
// - WebViewCreationFailed: the web view could not be made after all.
// - PageMessage: the page posted a message on the message route.
// - DocumentCommitted: a new document replaced the old one.
// - WebProcessEnd: the web process ended without the program asking (not
//   when the web view closes). Nothing more arrives from the dead document;
//   its page stays frozen until load_url() or reload().
// - WebProcessResponsiveness: the web process stopped answering, or answers
//   once more. The backend only reports; the shell decides when to end it.
// - LoadFailure: a main-frame load failed; the engine's own error page is
//   not shown then. A load cancelled by another navigation, or turned into
//   a download or stopped by policy, is not a failure.
// - FileDrag: files dragged from the desktop over a web view that catches
//   file drops.
// MenuActivation: an item of a menu shown in the window was chosen.
// NetworkReachable: the desktop's; its window is 0.
using BackendEventKind =
    std::variant<WindowResized, WindowMoved, WindowFocusChanged, WindowScaleChanged, WindowThemeChanged,
                 WindowCloseRequested, WindowDestroyed, WebViewCreationFailed, PageMessage, DocumentCommitted,
                 WebProcessEnd, WebProcessResponsiveness, LoadFailure, FileDrag, MenuActivation, NetworkReachable>;

struct BackendEvent {
  WindowId window = 0;  // the window it concerns, or 0 for the desktop's
  BackendEventKind what;
};

using EventSink = std::function<void(BackendEvent)>;

}  // namespace kestrel
