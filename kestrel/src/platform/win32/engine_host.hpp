#pragma once
// Where the Win32 backend's web engine plugs in. The engine is its own
// object: it sees the windows only through WindowHost, and the backend asks
// it only what WebEngine asks plus the flags it declares. So an engine that
// drives the web view runtime can take the place of one that cannot without
// a change to the window system.

#include <windows.h>

#include <functional>
#include <memory>

#include "kestrel/backend/capabilities.hpp"
#include "kestrel/backend/events.hpp"
#include "kestrel/backend/web_engine.hpp"

namespace kestrel::win32 {

// What happened to a window that a child filling its client area follows.
enum class WindowChange { resized, minimized, moved, focused };

// What the web engine may know of the windows its web views fill.
class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // The native window of `window`; nullptr for a window that is gone or
  // never was.
  virtual HWND window_handle(WindowId window) const = 0;

  // From now on `going` is called with each window's id as the window is
  // being destroyed: its handle (and its child windows) still valid, before
  // the shell is sent WindowDestroyed. One watcher; a later call replaces it.
  virtual void watch_windows_going(std::function<void(WindowId)> going) = 0;

  // From now on `changed` is called as a window's client area is resized,
  // minimised, moved or given the keyboard focus, before the shell hears of
  // it: a child filling the client area follows at once. One watcher; a
  // later call replaces it.
  virtual void watch_windows_changing(std::function<void(WindowId, WindowChange)> changed) = 0;

  // A key pressed in `window` that its message loop never saw (the web
  // view's process had the keyboard), with the modifiers as GetKeyState
  // says now: a menu accelerator of the window's bar chooses its item.
  // True when one took the key, which the page should then not get.
  virtual bool window_key_pressed(WindowId window, UINT virtual_key) = 0;
};

class Win32WebEngine : public WebEngine {
 public:
  // Sets the flags that are the engine's to declare: web_views, inspector,
  // process_control and file_drops.
  virtual void declare(Capabilities& capabilities) const = 0;
};

// Makes the engine when the backend is made. `windows` outlives it; `sink`
// reaches the shell's event sink once the backend is initialised (events
// sent before then are dropped).
using WebEngineMaker = std::function<std::unique_ptr<Win32WebEngine>(WindowHost& windows, EventSink sink)>;

}  // namespace kestrel::win32
