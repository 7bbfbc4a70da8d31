#pragma once
// The Win32 window system: the top-level windows, what the desktop says of
// them, of its monitors and of the pointer, and the window actions. It is
// also what the web engine sees of the windows (WindowHost), and it holds
// the windows' menus (menus.hpp), their accelerators among them.

#include <windows.h>

#include "kestrel/backend/capabilities.hpp"
#include "kestrel/backend/window_system.hpp"
#include "platform/win32/engine_host.hpp"
#include "platform/win32/menus.hpp"
#include "platform/win32/top_level_windows.hpp"

namespace kestrel::win32 {

class Win32WindowSystem final : public WindowSystem, public WindowHost {
 public:
  explicit Win32WindowSystem(EventSink sink);

  // Sets the flags that are the window system's to declare: window_position,
  // cursor_position, window_dragging and menus.
  void declare(Capabilities& capabilities) const;

  bool has_windows() const { return windows_.any(); }

  Result<WindowId> create_window(const WindowDefinition& def, const Image* icon) override;
  void close_all_windows() override;
  std::optional<std::string> window_title(WindowId window) const override;
  std::optional<WindowState> window_state(WindowId window) const override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  std::optional<Monitor> window_monitor(WindowId window) const override;
  std::optional<DesktopPoint> cursor_position() const override;
  Result<void> toggle_maximize(WindowId window) override;
  Result<void> start_dragging(WindowId window) override;
  Result<void> set_menu_bar(WindowId window, std::optional<MenuEntry> bar) override;
  Result<void> popup_menu(WindowId window, MenuEntry menu, std::optional<PhysicalPosition> position) override;
  void set_menu_items(MenuItemHandle container, const std::vector<MenuEntry>& items) override;
  void update_menu_item(MenuItemHandle item, const MenuItemState& state) override;

  // For the message loop: a menu accelerator's key becomes its item's
  // command. True when the message was taken.
  bool translate_accelerator(MSG& message) { return menus_.translate(message); }

  HWND window_handle(WindowId window) const override { return windows_.handle(window); }
  bool window_key_pressed(WindowId window, UINT virtual_key) override {
    return menus_.key_pressed(window, virtual_key);
  }
  void watch_windows_going(std::function<void(WindowId)> going) override { windows_.watch_going(std::move(going)); }
  void watch_windows_changing(std::function<void(WindowId, WindowChange)> changed) override {
    windows_.watch_changing(std::move(changed));
  }

 private:
  EventSink sink_;
  TopLevelWindows windows_;
  // Destroyed first: it unhooks the windows while they are still there.
  Menus menus_;
};

}  // namespace kestrel::win32
