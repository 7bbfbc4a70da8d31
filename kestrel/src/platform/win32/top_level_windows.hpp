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
#include "platform/win32/engine_host.hpp"

namespace kestrel::win32 {

class TopLevelWindows {
 public:
  // Every event of every window goes to `sink`, tagged with its id.
  explicit TopLevelWindows(EventSink sink) : sink_(std::move(sink)) {}
  TopLevelWindows(const TopLevelWindows&) = delete;
  TopLevelWindows& operator=(const TopLevelWindows&) = delete;
  // Destroys the windows still open, reporting nothing.
  ~TopLevelWindows();

  // From the definition: title, client size, position or centring, size
  // limits, decorations, resizable, maximizable, minimizable, closable,
  // always on top, the parent as owner, visible, focus and maximized; the
  // icon as the window's big and small icon. Shown (unless invisible)
  // before this returns. Not applied yet: fullscreen, preventOverflow,
  // skipTaskbar, alwaysOnBottom, contentProtected, theme, backgroundColor,
  // transparent, shadow and windowClassname. Events are reported from
  // when this returns: what happens while the window is made (its first
  // size, its activation) is the state the shell reads afterwards.
  Result<WindowId> create(const WindowDefinition& def, const Image* icon);
  // Destroys every window, each reporting WindowDestroyed.
  void destroy_all();
  // See WindowHost::watch_windows_going.
  void watch_going(std::function<void(WindowId)> going) { going_ = std::move(going); }
  // See WindowHost::watch_windows_changing.
  void watch_changing(std::function<void(WindowId, WindowChange)> changed) { changing_ = std::move(changed); }

  // Nothing once the window is gone.
  HWND handle(WindowId id) const;
  std::optional<std::string> title(WindowId id) const;
  std::optional<bool> closable(WindowId id) const;

 private:
  struct Window {
    TopLevelWindows* owner = nullptr;
    WindowId id = 0;
    HWND handle = nullptr;
    std::string label;
    WindowDefinition limits_from;  // the size limits, in logical pixels
    bool closable = true;
    HICON icon = nullptr;
    bool reporting = false;  // from when create() returns
  };

  static LRESULT CALLBACK procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam);
  static bool handle_message(Window& window, HWND handle, UINT message, WPARAM wparam, LPARAM lparam,
                             LRESULT& result);
  static void report(const Window& window, BackendEventKind event);
  void going(WindowId id);
  void changing(const Window& window, WindowChange change);
  void destroyed(WindowId id);
  HWND handle_of_label(const std::string& label) const;

  EventSink sink_;
  std::function<void(WindowId)> going_;
  std::function<void(WindowId, WindowChange)> changing_;
  std::map<WindowId, std::unique_ptr<Window>> windows_;
  WindowId next_id_ = 1;
};

}  // namespace kestrel::win32
