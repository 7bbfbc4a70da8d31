#pragma once
// Menu bars and popup menus of the Win32 backend.
//
// A bar is the window's own menu (SetMenu), above the client area the web
// view fills; the frame grows by the bar so the client area keeps its
// size. A popup is a shortcut menu tracked at a point of the client area or
// at the pointer, after the call that asked for it has returned.
//
// Every place an item is shown in gets a menu item of its own (an item in
// two submenus, a menu both a bar and a popup); updates reach all of them.
// Each remembers the path of handles it was reached by, which is what a
// choice reports, and a command id unique in the process, which is what
// WM_COMMAND carries.
//
// The menus hook each window they are shown in with a window subclass, so
// WM_COMMAND of a bar or an accelerator arrives here and not at the
// window's own procedure. Accelerators of a bar's items make a table of
// the window's, which translate() applies to the keys the message loop
// takes; a popup's items show theirs without taking the keys. A check item
// is toggled here when the user chooses it (the system does not), and only
// a choice is reported. Predefined items act here: editing commands go to
// the control with the keyboard focus, window actions to the window, About
// opens a dialog, Quit closes every window.

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "kestrel/backend/window_system.hpp"

namespace kestrel::win32 {

// What the menus ask of the window system, so that no handle is kept past
// its window's life, and where choices go.
struct MenuHost {
  std::function<HWND(WindowId)> window;
  // The window's one full-screen state: whether it is on, and turning it
  // over.
  std::function<bool(WindowId)> fullscreen;
  std::function<void(WindowId)> toggle_fullscreen;
  // Closes every window.
  std::function<void()> quit;
  // An item the user chose in a menu shown in the window (not a
  // predefined one). It may rebuild or close the very menu.
  std::function<void(WindowId, MenuActivation)> activated;
};

class Menus {
 public:
  explicit Menus(MenuHost host) : host_(std::move(host)) {}
  Menus(const Menus&) = delete;
  Menus& operator=(const Menus&) = delete;
  // Unhooks the windows still open; their bars go with them.
  ~Menus();

  Result<void> set_bar(WindowId window, std::optional<MenuEntry> bar);
  Result<void> popup(WindowId window, const MenuEntry& menu, std::optional<PhysicalPosition> position);
  void set_items(MenuItemHandle container, const std::vector<MenuEntry>& items);
  void update(MenuItemHandle item, const MenuItemState& state);

  // For the message loop, before a message is dispatched: a key that is an
  // accelerator of the bar of the window it was sent in becomes that
  // item's WM_COMMAND. True when the message was taken.
  bool translate(MSG& message);

  // A key pressed while a window of another process inside `window` has
  // the keyboard (the web view's), with the modifiers as GetKeyState says:
  // the item of the bar's accelerator table it belongs to is chosen. True
  // when an item took it. A disabled item, and an editing item (the web
  // view edits on its own keys), leave the key to the page.
  bool key_pressed(WindowId window, UINT virtual_key);

 private:
  // One shown bar or popup.
  struct Root {
    WindowId window = 0;
    HMENU menu = nullptr;
    bool bar = false;
  };
  // The menu item made for one handle in one place.
  struct Placement {
    std::shared_ptr<Root> root;
    std::vector<MenuItemHandle> path;  // from the root's handle to this one's
    MenuKind kind = MenuKind::item;
    PredefinedMenuItem predefined = PredefinedMenuItem::separator;
    std::optional<AboutDetails> about;
    HMENU parent = nullptr;   // the menu it is an item of; null for a root
    UINT command = 0;         // its id in `parent`, and WM_COMMAND's
    HMENU submenu = nullptr;  // where its items go: a submenu's, or the root's own menu
    HBITMAP bitmap = nullptr;  // an icon item's
    bool checked = false;
    std::optional<MenuAccelerator> accelerator;
  };
  // What the menus keep per window they are shown in.
  struct WindowMenus {
    HWND handle = nullptr;
    std::shared_ptr<Root> bar;
    HACCEL accelerators = nullptr;
    std::deque<std::function<void()>> pending;  // run by a message to the window
  };

  static LRESULT CALLBACK subclass(HWND handle, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                   DWORD_PTR window);

  WindowMenus* window_menus(WindowId window);
  void window_destroyed(WindowId window);
  Placement& place(const std::shared_ptr<Root>& root, std::vector<MenuItemHandle> path, const MenuEntry& entry);
  void fill(Placement& container, const std::vector<MenuEntry>& items);
  void append_item(Placement& container, const MenuEntry& entry);
  void apply(Placement& placement, const MenuItemState& state);
  // Forgets what is placed in `container`'s menu, and their items' own.
  void forget_items(const Placement& container);
  void forget_root(const std::shared_ptr<Root>& root);
  void forget(Placement* placement);
  void rebuild_accelerators(WindowId window);
  UINT next_command();
  void track(WindowId window, const std::shared_ptr<Root>& root, POINT at);
  void chosen(WindowId window, UINT command);
  void activated(Placement& placement);
  void run_predefined(WindowId window, PredefinedMenuItem item, const std::optional<AboutDetails>& about);
  // Runs `task` once the message being handled is done, if the window is
  // still there then.
  void later(WindowId window, std::function<void()> task);
  void run_pending(WindowId window);

  MenuHost host_;
  std::vector<std::unique_ptr<Placement>> placements_;
  std::map<UINT, Placement*> commands_;
  UINT last_command_ = 0;
  std::map<WindowId, WindowMenus> windows_;
};

}  // namespace kestrel::win32
