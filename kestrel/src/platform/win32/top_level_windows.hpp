#pragma once
// The shell's native windows: created from definitions, identified by
// WindowId, reporting what happens to them through the event sink, ending
// with WindowDestroyed, and telling the web engine first when one goes.

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "kestrel/backend/events.hpp"
#include "kestrel/backend/window_system.hpp"
#include "kestrel/result.hpp"
#include "platform/win32/desktop_queries.hpp"
#include "platform/win32/engine_host.hpp"
#include "platform/win32/window_style.hpp"

namespace kestrel::win32 {

class TopLevelWindows {
 public:
  // Every event of every window goes to `sink`, tagged with its id; what
  // the compositor is asked goes through `composition`.
  TopLevelWindows(EventSink sink, Composition composition)
      : sink_(std::move(sink)), composition_(std::move(composition)) {}
  TopLevelWindows(const TopLevelWindows&) = delete;
  TopLevelWindows& operator=(const TopLevelWindows&) = delete;
  // Destroys the windows still open, reporting nothing.
  ~TopLevelWindows();

  // From the definition: title, client size, position or centring,
  // preventOverflow, size limits, decorations, resizable, maximizable,
  // minimizable, closable, always on top, the parent as owner, visible,
  // focus, maximized and fullscreen (borderless over its monitor);
  // alwaysOnBottom (kept below every other window), skipTaskbar (owned by
  // a hidden window, which keeps it off the taskbar), windowClassname (the
  // window class's name), backgroundColor (the client area's, without its
  // alpha), transparent (a client area painted clear), theme (the title
  // bar's, and the theme reported; absent: the user's, followed as it
  // changes), and shadow and contentProtected (window_style.hpp); the icon
  // as the window's big and small icon. Shown (unless invisible) before
  // this returns. Events are reported from when this returns: what happens
  // while the window is made (its first size, its activation) is the state
  // the shell reads afterwards; after that a move, resize or focus change
  // is reported when it changes what the shell last heard.
  Result<WindowId> create(const WindowDefinition& def, const Image* icon);
  // Destroys every window, each reporting WindowDestroyed.
  void destroy_all();
  // See WindowHost::watch_windows_going.
  void watch_going(std::function<void(WindowId)> going) { going_ = std::move(going); }
  // See WindowHost::watch_windows_changing.
  void watch_changing(std::function<void(WindowId, WindowChange)> changed) { changing_ = std::move(changed); }

  bool any() const { return !windows_.empty(); }

  // Nothing once the window is gone.
  HWND handle(WindowId id) const;
  std::optional<std::string> title(WindowId id) const;
  std::optional<WindowFacts> facts(WindowId id) const;
  // Borderless over its monitor, or back to the frame, style and place it
  // had before (for a window made full screen: its definition's). The one
  // full-screen state of the window, whoever asks.
  void toggle_fullscreen(WindowId id);

 private:
  struct Window {
    TopLevelWindows* owner = nullptr;
    WindowId id = 0;
    HWND handle = nullptr;
    std::string label;
    WindowDefinition limits_from;  // the size limits, in logical pixels
    bool closable = true;
    bool fullscreen = false;
    // Where and what the window was before it covered its monitor.
    WINDOWPLACEMENT before_fullscreen{};
    LONG_PTR style_before_fullscreen = 0;
    bool decorated = true;
    bool always_on_bottom = false;
    std::optional<Theme> forced_theme;
    Theme theme = Theme::light;  // as the shell last heard it
    HICON icon = nullptr;
    HBRUSH background = nullptr;  // the definition's; null: the class's
    bool reporting = false;       // from when create() returns
    // What the shell last heard, so that a message repeating it is no news.
    PhysicalSize size;
    PhysicalPosition position;
    bool focused = false;
  };

  static LRESULT CALLBACK procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam);
  static bool handle_message(Window& window, HWND handle, UINT message, WPARAM wparam, LPARAM lparam,
                             LRESULT& result);
  static void report(const Window& window, BackendEventKind event);
  void going(WindowId id);
  void changing(const Window& window, WindowChange change);
  void destroyed(WindowId id);
  HWND handle_of_label(const std::string& label) const;
  HWND taskbar_less_owner();
  void follow_user_theme(Window& window);
  static void forget(Window& window);
  static void enter_fullscreen(Window& window);

  EventSink sink_;
  Composition composition_;
  HWND hidden_owner_ = nullptr;  // made for the first window off the taskbar
  std::function<void(WindowId)> going_;
  std::function<void(WindowId, WindowChange)> changing_;
  std::map<WindowId, std::unique_ptr<Window>> windows_;
  WindowId next_id_ = 1;
};

}  // namespace kestrel::win32
