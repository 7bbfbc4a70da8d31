#pragma once
// A backend: the four parts the platform-free shell runs on, each behind
// its own narrow interface, and what the backend can do.
//
//   event loop         kestrel/backend/event_loop.hpp        run, exit, post, post after a delay
//   window system      kestrel/backend/window_system.hpp     windows, monitors, pointer, menus
//   web engine         kestrel/backend/web_engine.hpp        a web view in each window
//   desktop services   kestrel/backend/desktop_services.hpp  network watching
//
// The shell calls the parts; the parts answer only through the one event
// sink given to init() (kestrel/backend/events.hpp) and the scheme handlers
// a web view was given. docs/backends.md has the figure and the
// conformance suite every backend passes.
//
// Threading: every member of every part is called on the UI thread, except
// EventLoop::post, which any thread may call. Every event and every scheme
// request reaches the shell on the UI thread.

#include <memory>

#include "kestrel/backend/capabilities.hpp"
#include "kestrel/backend/desktop_services.hpp"
#include "kestrel/backend/event_loop.hpp"
#include "kestrel/backend/events.hpp"
#include "kestrel/backend/web_engine.hpp"
#include "kestrel/backend/window_system.hpp"
#include "kestrel/result.hpp"

namespace kestrel {

class Platform {
 public:
  virtual ~Platform() = default;

  // What this backend can do; the same answer for its whole life once
  // init() has succeeded (a backend may learn it when it connects to the
  // display: GTK on Wayland has no window positions).
  virtual Capabilities capabilities() const = 0;

  // Connects to the system (e.g. the display). Called once, after the
  // engine's declare_schemes and before anything else; every event goes to
  // `sink` from now on.
  virtual Result<void> init(EventSink sink) = 0;

  virtual EventLoop& loop() = 0;
  virtual WindowSystem& window_system() = 0;
  virtual WebEngine& web_engine() = 0;
  virtual DesktopServices& desktop_services() = 0;
};

// The GTK 3 backend with the WebKitGTK engine.
std::unique_ptr<Platform> make_gtk_platform();

// The Win32 backend; its web engine is the WebView2 adapter where the build
// has one, else an engine that creates no web view.
std::unique_ptr<Platform> make_win32_platform();

// A headless backend: no windows are shown; web views record what they were
// given. For tests and for tools that must run without a display.
class NullPlatform;
std::unique_ptr<NullPlatform> make_null_platform();

}  // namespace kestrel
