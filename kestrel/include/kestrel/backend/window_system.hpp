#pragma once
// The window system: native windows and their queries and actions,
// monitors, the pointer, the theme, and menus. The second of a backend's
// four parts; the web engine puts a web view into each window.
//
// Positions and sizes are physical pixels; positions are in desktop
// coordinates (the origin is the top-left of the whole desktop) unless a
// member says otherwise. UI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/image.hpp"
#include "kestrel/result.hpp"
#include "kestrel/window_definition.hpp"

namespace kestrel {

// Names a window for as long as it lives; never reused in a run. A window
// holds one web view, which the web engine names by the same id.
using WindowId = std::uint64_t;

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
  friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// A point on the desktop; the pointer may sit between physical pixels
// when the scale factor is not 1.
struct DesktopPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const DesktopPoint&, const DesktopPoint&) = default;
};

// A window as it is now. "Inner" is the client area the web view fills;
// "outer" includes the frame the window manager draws.
struct WindowState {
  PhysicalRect inner;
  PhysicalRect outer;
  double scale_factor = 1;
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool enabled = true;  // accepts input
  bool always_on_top = false;
  Theme theme = Theme::light;  // the colour scheme the window is drawn with
};

struct Monitor {
  std::optional<std::string> name;  // e.g. the connector; absent when the system gives none
  PhysicalRect bounds;
  PhysicalRect work_area;  // the bounds less panels and docks
  double scale_factor = 1;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// ---- Window events ----
// What happens to a window, reported through the backend's event sink
// (kestrel/backend/events.hpp) as it happens. Sizes are the client area's,
// positions the window's outer top-left on the desktop.

struct WindowResized {
  PhysicalSize size;
};
struct WindowMoved {
  PhysicalPosition position;
};
struct WindowFocusChanged {
  bool focused = false;
};
struct WindowScaleChanged {
  double scale_factor = 1;
  PhysicalSize size;
};
struct WindowThemeChanged {
  Theme theme = Theme::light;
};
// The user asked to close the window and it is closing: told, not asked.
struct WindowCloseRequested {};
// The window is gone (the user, the system or close_all_windows closed it).
// Nothing more is reported for it; its id is never used again.
struct WindowDestroyed {};

// ---- Menus: types ----
// What a backend shows as a window's menu bar or a popup menu. The shell
// keeps the menus themselves; a backend gets plain copies of what to show,
// and every change after that as it happens.

// Names one item (or menu) of the shell's for as long as it lives; the
// shell never reuses one. A backend shows an item once per place it sits
// in (an item in two menus, a menu both a popup and a bar) and keeps every
// copy in step.
using MenuItemHandle = std::uint64_t;

enum class MenuKind { menu, submenu, item, check, icon, predefined };

// Items whose action is the system's own: the backend does it, the page is
// not told.
enum class PredefinedMenuItem {
  separator,
  copy,
  cut,
  paste,
  select_all,
  undo,
  redo,
  minimize,
  maximize,
  fullscreen,
  hide,
  close_window,
  quit,
  about,
};

// A key with modifiers that activates a menu item. `key` is the character
// the key types for keys that type one ("S" for the S key, "5", ",", "+"),
// else its name: "F1" to "F24", "Space", "Tab", "Enter", "Escape",
// "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
// "Up", "Down", "Left", "Right".
struct MenuAccelerator {
  bool cmd_or_ctrl = false;  // the system's usual command key: Control on Linux
  bool super = false;        // Super, also named Cmd, Command and Meta
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  std::string key;
  friend bool operator==(const MenuAccelerator&, const MenuAccelerator&) = default;
};

// What an item shows; each kind reads the members that apply to it.
struct MenuItemState {
  std::string text;
  bool enabled = true;
  bool checked = false;                          // check items
  std::optional<MenuAccelerator> accelerator;    // items, check and icon items
  std::shared_ptr<const DecodedImage> icon;      // icon items; null for none
};

// What the About item's dialog names.
struct AboutDetails {
  std::string name;
  std::string version;
};

// A menu, submenu or item with what it holds, as it is to be shown.
struct MenuEntry {
  MenuItemHandle handle = 0;
  MenuKind kind = MenuKind::item;
  PredefinedMenuItem predefined = PredefinedMenuItem::separator;  // predefined items
  MenuItemState state;
  std::vector<MenuEntry> items;         // a menu's or submenu's, in order
  std::optional<AboutDetails> about;    // the About item's
};

// The user chose an item of a shown menu. The path runs from the shown
// menu's handle to the item's, through the submenus the item was reached
// by.
struct MenuActivation {
  std::vector<MenuItemHandle> path;
  std::optional<bool> checked;  // a check item's state after the choice
};

// start_dragging's error when the press it would hand over is already over.
inline constexpr std::string_view kNoHeldButtonText = "no pointer button is held down over the window";

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // Creates a native window from `def` with `icon` (if any). Its events go
  // to the event sink from now on, ending with WindowDestroyed.
  virtual Result<WindowId> create_window(const WindowDefinition& def, const Image* icon) = 0;

  // Closes every window as if the user had closed it. Backends also do this
  // on SIGTERM and SIGINT (and at log-off), so web profiles are flushed.
  virtual void close_all_windows() = 0;

  // ---- Queries: each gives nothing when `window` does not exist ----
  virtual std::optional<std::string> window_title(WindowId window) const = 0;
  virtual std::optional<WindowState> window_state(WindowId window) const = 0;

  // ---- Monitors, in the system's order ----
  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  // The monitor that holds the largest part of the window.
  virtual std::optional<Monitor> window_monitor(WindowId window) const = 0;

  // ---- Pointer ---- (Capabilities::cursor_position)
  virtual std::optional<DesktopPoint> cursor_position() const = 0;

  // ---- Actions ----
  // Maximises the window, or restores it when it is maximised.
  virtual Result<void> toggle_maximize(WindowId window) = 0;
  // Hands the pointer press that is still held over the window to the
  // window manager as a user move of the window; kNoHeldButtonText when no
  // button is held.
  virtual Result<void> start_dragging(WindowId window) = 0;

  // ---- Menus ---- (Capabilities::menus)
  // Items the user chooses are reported as MenuActivation events of the
  // window they were chosen in, except predefined items, which the backend
  // carries out itself. Updates name items by handle and reach every place
  // the item is shown; a handle shown nowhere is ignored.

  // Shows `bar` as window `window`'s menu bar, above its web view, in place
  // of any bar it had; without `bar`, the window has no bar.
  virtual Result<void> set_menu_bar(WindowId window, std::optional<MenuEntry> bar) = 0;
  // Opens `menu` over window `window`'s web view at `position` (physical
  // pixels from the web view's top-left), or at the pointer when absent.
  virtual Result<void> popup_menu(WindowId window, MenuEntry menu, std::optional<PhysicalPosition> position) = 0;
  // The menu or submenu `container` now holds `items`.
  virtual void set_menu_items(MenuItemHandle container, const std::vector<MenuEntry>& items) = 0;
  // Item `item` now shows `state`.
  virtual void update_menu_item(MenuItemHandle item, const MenuItemState& state) = 0;
};

}  // namespace kestrel
