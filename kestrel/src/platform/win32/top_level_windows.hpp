#pragma once
// The shell's native windows: created from definitions, identified by
// WindowId, reporting what happens to them, and telling the shell when one
// is gone.

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kestrel/platform.hpp"
#include "kestrel/result.hpp"

namespace kestrel::win32 {

class TopLevelWindows {
 public:
  TopLevelWindows() = default;
  TopLevelWindows(const TopLevelWindows&) = delete;
  TopLevelWindows& operator=(const TopLevelWindows&) = delete;
  // Destroys the windows still open, without their on_destroyed callbacks.
  ~TopLevelWindows();

  // From the definition: title, client size, position or centring, size
  // limits, decorations, resizable, maximizable, minimizable, closable,
  // always on top, the parent as owner, visible, focus and maximized; the
  // icon as the window's big and small icon. Shown (unless invisible)
  // before this returns. Not applied yet: fullscreen, preventOverflow,
  // skipTaskbar, alwaysOnBottom, contentProtected, theme, backgroundColor,
  // transparent, shadow and windowClassname.
  Result<WindowId> create(const WindowDefinition& def, const Image* icon, std::function<void()> on_destroyed);
  void set_event_handler(WindowId id, WindowEventHandler handler);
  // Destroys every window, each reporting on_destroyed.
  void destroy_all();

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
    std::function<void()> on_destroyed;
    WindowEventHandler on_event;
  };

  static LRESULT CALLBACK procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam);
  static bool handle_message(Window& window, HWND handle, UINT message, WPARAM wparam, LPARAM lparam,
                             LRESULT& result);
  static void report(Window& window, const WindowEvent& event);
  void destroyed(WindowId id);
  HWND handle_of_label(const std::string& label) const;

  std::map<WindowId, std::unique_ptr<Window>> windows_;
  WindowId next_id_ = 1;
};

}  // namespace kestrel::win32
