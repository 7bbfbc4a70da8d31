/*
 * Builds native menus from menu entries, keeps a record of the items placed in them, and turns
 * choices into reports or predefined actions. set_bar() and popup() hook the window, create a Root
 * and fill it with Placements; placements_ owns these while commands_ finds them by command id, so
 * both must be dropped together. Choices from a bar, an accelerator, a tracked popup or
 * key_pressed() meet in chosen(), which hands them to activated(). Work that must wait goes
 * through later() and runs when its posted message reaches subclass(). After a bar's items change,
 * rebuild_accelerators() has to run, because the table is made from the placements.
 */
#include "platform/win32/menus.hpp"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "platform/win32/dpi.hpp"
#include "platform/win32/menu_keys.hpp"
#include "platform/win32/system/wide_text.hpp"

namespace kestrel::win32 {

namespace {

// Command ids stay below the system menu's (SC_SIZE and up) and above 0,
// which WM_COMMAND cannot tell from no item.
constexpr UINT kLastCommand = 0xEFFF;

// Asks a window to run the tasks the menus left for it.
UINT pending_message() {
  static const UINT message = RegisterWindowMessageW(L"KestrelMenusPending");
  return message;
}

Error no_window(WindowId window) { return Error{"no window " + std::to_string(window)}; }

// The system's edit messages, which the control with the focus acts on.
std::optional<std::pair<UINT, LPARAM>> editing_message(PredefinedMenuItem item) {
  // An empty result means the item is no editing command, which key_pressed() relies on as well as
  // run_predefined().
  switch (item) {
    case PredefinedMenuItem::copy:
      return std::pair<UINT, LPARAM>{WM_COPY, 0};
    case PredefinedMenuItem::cut:
      return std::pair<UINT, LPARAM>{WM_CUT, 0};
    case PredefinedMenuItem::paste:
      return std::pair<UINT, LPARAM>{WM_PASTE, 0};
    case PredefinedMenuItem::undo:
      return std::pair<UINT, LPARAM>{WM_UNDO, 0};
    case PredefinedMenuItem::redo:
      return std::pair<UINT, LPARAM>{WM_USER + 84, 0};  // EM_REDO
    case PredefinedMenuItem::select_all:
      // With the zero wparam that run_predefined() sends, this is the range 0 to -1, which an edit
      // control takes as all its text.
      return std::pair<UINT, LPARAM>{EM_SETSEL, -1};
    default:
      return std::nullopt;
  }
}

void show_about(HWND owner, const AboutDetails& about) {
  const std::wstring title = L"About " + wide_from_utf8(about.name);
  const std::wstring name = wide_from_utf8(about.name);
  const std::wstring version = about.version.empty() ? L"" : L"Version " + wide_from_utf8(about.version);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = owner;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = title.c_str();
  config.pszMainInstruction = name.c_str();
  config.pszContent = version.empty() ? nullptr : version.c_str();
  TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

// Changing the bar changes the client area; the frame follows so that the
// client area keeps the size it had.
void keep_client_size(HWND handle, const RECT& before) {
  if (IsZoomed(handle) || IsIconic(handle)) return;
  RECT after{};
  GetClientRect(handle, &after);
  // Positive when the client area shrank: if a new bar takes it from 600 to 580 pixels high,
  // grow_y is 20 and the frame gets 20 taller. Taking a bar away gives a negative value and a
  // shorter frame.
  const LONG grow_x = (before.right - before.left) - (after.right - after.left);
  const LONG grow_y = (before.bottom - before.top) - (after.bottom - after.top);
  if (grow_x == 0 && grow_y == 0) return;
  RECT frame{};
  GetWindowRect(handle, &frame);
  SetWindowPos(handle, nullptr, 0, 0, frame.right - frame.left + grow_x, frame.bottom - frame.top + grow_y,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

Menus::~Menus() {
  for (auto& [id, menus] : windows_) {
    // The hook holds a raw pointer to this object, so it must go before a later message can reach
    // an object that is gone.
    RemoveWindowSubclass(menus.handle, &Menus::subclass, reinterpret_cast<UINT_PTR>(this));
    if (menus.accelerators != nullptr) DestroyAcceleratorTable(menus.accelerators);
  }
  for (auto& placement : placements_) {
    if (placement->bitmap != nullptr) DeleteObject(placement->bitmap);
    // A bar goes with its window; a popup not yet tracked is ours.
    if (placement->parent == nullptr && !placement->root->bar && placement->root->menu != nullptr) {
      DestroyMenu(std::exchange(placement->root->menu, nullptr));
    }
  }
}

// Finds the window's entry, or hooks the window and makes one on first use. The entry is added
// only once the subclass is in place, so an entry in windows_ means a hooked window. Null when the
// host gives no handle or the hook fails. Map nodes do not move, so the pointer holds until
// window_destroyed() erases the entry.
Menus::WindowMenus* Menus::window_menus(WindowId window) {
  if (auto found = windows_.find(window); found != windows_.end()) return &found->second;
  HWND handle = host_.window(window);
  if (handle == nullptr) return nullptr;
  if (!SetWindowSubclass(handle, &Menus::subclass, reinterpret_cast<UINT_PTR>(this), window)) return nullptr;
  WindowMenus& menus = windows_[window];
  menus.handle = handle;
  return &menus;
}

// id carries the Menus object and window the WindowId, as given to SetWindowSubclass(). A
// WM_COMMAND whose id is not in commands_ goes on to the window's own procedure.
LRESULT CALLBACK Menus::subclass(HWND handle, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                 DWORD_PTR window) {
  auto* self = reinterpret_cast<Menus*>(id);
  const auto window_id = static_cast<WindowId>(window);
  if (message == WM_COMMAND && lparam == 0 && HIWORD(wparam) <= 1 && self->commands_.contains(LOWORD(wparam))) {
    // From the bar (0) or an accelerator (1); a control's notice has its handle in lparam.
    self->chosen(window_id, LOWORD(wparam));
    return 0;
  }
  if (message == pending_message()) {
    self->run_pending(window_id);
    return 0;
  }
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(handle, &Menus::subclass, id);
    self->window_destroyed(window_id);
  }
  return DefSubclassProc(handle, message, wparam, lparam);
}

void Menus::window_destroyed(WindowId window) {
  auto found = windows_.find(window);
  if (found == windows_.end()) return;
  if (found->second.accelerators != nullptr) DestroyAcceleratorTable(found->second.accelerators);
  windows_.erase(found);
  // Gathered first, because forget_root() erases from placements_; the copies also keep each Root
  // alive while its placements go.
  std::vector<std::shared_ptr<Root>> roots;
  for (const auto& placement : placements_) {
    if (placement->parent == nullptr && placement->root->window == window) roots.push_back(placement->root);
  }
  for (const auto& root : roots) {
    // The system destroys the window's bar with it.
    if (root->bar) root->menu = nullptr;
    forget_root(root);
  }
}

UINT Menus::next_command() {
  // Ids are reused only once every other has been handed out.
  for (UINT tries = 0; tries < kLastCommand; ++tries) {
    // Steps through 1 to 0xEFFF and wraps: 0 gives 1, and 0xEFFF % 0xEFFF + 1 is 1 again. Ids
    // still in commands_ are skipped.
    last_command_ = last_command_ % kLastCommand + 1;
    if (!commands_.contains(last_command_)) return last_command_;
  }
  return 0;
}

// Records an entry and returns a reference that stays valid while placements_ grows, since the
// vector holds pointers and not the placements themselves. The caller fills in submenu and, for
// anything but a root, parent and command.
Menus::Placement& Menus::place(const std::shared_ptr<Root>& root, std::vector<MenuItemHandle> path,
                               const MenuEntry& entry) {
  auto placement = std::make_unique<Placement>();
  placement->root = root;
  placement->path = std::move(path);
  placement->kind = entry.kind;
  placement->predefined = entry.predefined;
  placement->about = entry.about;
  placements_.push_back(std::move(placement));
  return *placements_.back();
}

void Menus::fill(Placement& container, const std::vector<MenuEntry>& items) {
  for (const auto& entry : items) append_item(container, entry);
}

void Menus::append_item(Placement& container, const MenuEntry& entry) {
  HMENU menu = container.submenu;
  if (entry.kind == MenuKind::predefined && entry.predefined == PredefinedMenuItem::separator) {
    // A separator gets no Placement or id, so it can be neither updated nor chosen; forget_items()
    // clears it by position.
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    return;
  }
  const UINT command = next_command();
  if (command == 0) return;  // every id is in use
  std::vector<MenuItemHandle> path = container.path;
  path.push_back(entry.handle);
  Placement& placement = place(container.root, std::move(path), entry);
  placement.parent = menu;
  placement.command = command;
  commands_[command] = &placement;

  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STRING;
  info.fType = MFT_STRING;
  info.wID = command;
  info.dwTypeData = const_cast<wchar_t*>(L"");
  if (entry.kind == MenuKind::submenu) {
    placement.submenu = CreatePopupMenu();
    // Recursion extends the path at each level: item 7 in submenu 5 of root 1 gets the path 1, 5,
    // 7.
    fill(placement, entry.items);
    info.fMask |= MIIM_SUBMENU;
    info.hSubMenu = placement.submenu;
  }
  // The item must exist before apply() runs, which finds it by command id and replaces the empty
  // text with the real label.
  InsertMenuItemW(menu, static_cast<UINT>(GetMenuItemCount(menu)), TRUE, &info);
  apply(placement, entry.state);
}

void Menus::apply(Placement& placement, const MenuItemState& state) {
  // Roots (a bar, a popup) show no state of their own.
  if (placement.parent == nullptr) return;
  const std::wstring label = item_label(state);
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING | MIIM_STATE;
  info.dwTypeData = const_cast<wchar_t*>(label.c_str());
  // MIIM_STATE sets the whole state, so a check mark that is not added again below disappears.
  info.fState = state.enabled ? MFS_ENABLED : MFS_DISABLED;
  if (placement.kind == MenuKind::check) {
    placement.checked = state.checked;
    if (state.checked) info.fState |= MFS_CHECKED;
  }
  if (placement.kind == MenuKind::icon) {
    // The old bitmap is deleted only after the item has been given the new one or null, because
    // the menu draws from the handle it holds.
    HBITMAP previous = std::exchange(placement.bitmap, nullptr);
    if (state.icon) placement.bitmap = menu_bitmap(*state.icon, dpi_of_window(host_.window(placement.root->window)));
    info.fMask |= MIIM_BITMAP;
    info.hbmpItem = placement.bitmap;
    SetMenuItemInfoW(placement.parent, placement.command, FALSE, &info);
    if (previous != nullptr) DeleteObject(previous);
  } else {
    SetMenuItemInfoW(placement.parent, placement.command, FALSE, &info);
  }
  // Only stored here; the key follows the change once the caller runs rebuild_accelerators() for
  // the bar.
  placement.accelerator = state.accelerator;
}

// Drops the records but not the menu item itself, which the callers remove or destroy with its
// menu. The pointer is dead afterwards.
void Menus::forget(Placement* placement) {
  if (placement->bitmap != nullptr) DeleteObject(placement->bitmap);
  if (placement->command != 0) commands_.erase(placement->command);
  std::erase_if(placements_, [placement](const auto& held) { return held.get() == placement; });
}

void Menus::forget_items(const Placement& container) {
  // Gathered before anything is erased, as forget() changes placements_. The recursion drops only
  // records below an item, so the other gathered pointers stay good.
  std::vector<Placement*> items;
  for (const auto& placement : placements_) {
    if (placement->parent == container.submenu) items.push_back(placement.get());
  }
  for (Placement* item : items) {
    if (item->submenu != nullptr) forget_items(*item);
    forget(item);
  }
  // Deleting an item destroys its submenu.
  while (GetMenuItemCount(container.submenu) > 0) DeleteMenu(container.submenu, 0, MF_BYPOSITION);
}

// root must not refer to a placement's own root member, since those placements are erased before
// root->menu is read. The menu is already null when the system destroys it with its window.
void Menus::forget_root(const std::shared_ptr<Root>& root) {
  std::vector<Placement*> held;
  for (const auto& placement : placements_) {
    if (placement->root == root) held.push_back(placement.get());
  }
  for (Placement* placement : held) forget(placement);
  if (root->menu != nullptr) DestroyMenu(std::exchange(root->menu, nullptr));
}

void Menus::rebuild_accelerators(WindowId window) {
  auto found = windows_.find(window);
  if (found == windows_.end()) return;
  WindowMenus& menus = found->second;
  if (menus.accelerators != nullptr) DestroyAcceleratorTable(std::exchange(menus.accelerators, nullptr));
  if (!menus.bar) return;
  std::vector<ACCEL> entries;
  for (const auto& placement : placements_) {
    if (placement->root != menus.bar || placement->parent == nullptr || !placement->accelerator) continue;
    if (auto entry = accelerator_entry(*placement->accelerator, static_cast<WORD>(placement->command))) {
      entries.push_back(*entry);
    }
  }
  // With no entries the handle stays null, which translate() and key_pressed() take as nothing to
  // match.
  if (!entries.empty()) menus.accelerators = CreateAcceleratorTableW(entries.data(), static_cast<int>(entries.size()));
}

Result<void> Menus::set_bar(WindowId window, std::optional<MenuEntry> bar) {
  WindowMenus* menus = window_menus(window);
  if (menus == nullptr) return no_window(window);
  HWND handle = menus->handle;
  // Measured before either bar is touched, so that removing the old one and adding the new one
  // count as a single change.
  RECT client{};
  GetClientRect(handle, &client);
  if (auto old = std::exchange(menus->bar, nullptr)) {
    // Detached before forget_root() destroys it, so the window is not left with a dead menu
    // handle.
    SetMenu(handle, nullptr);
    forget_root(old);
  }
  if (bar) {
    auto root = std::make_shared<Root>(Root{window, CreateMenu(), true});
    Placement& placement = place(root, {bar->handle}, *bar);
    placement.submenu = root->menu;
    fill(placement, bar->items);
    SetMenu(handle, root->menu);
    menus->bar = root;
  }
  DrawMenuBar(handle);
  if (!host_.fullscreen || !host_.fullscreen(window)) keep_client_size(handle, client);
  rebuild_accelerators(window);
  return {};
}

Result<void> Menus::popup(WindowId window, const MenuEntry& menu, std::optional<PhysicalPosition> position) {
  WindowMenus* menus = window_menus(window);
  if (menus == nullptr) return no_window(window);
  HWND handle = menus->handle;
  if (!IsWindowVisible(handle) || IsIconic(handle)) {
    return Error{"the window is not shown, so no menu can open over it"};
  }
  POINT at{};
  if (position) {
    // The web view fills the client area: its top-left is the client area's.
    at = POINT{position->x, position->y};
    ClientToScreen(handle, &at);
  } else {
    GetCursorPos(&at);
  }
  // Built now and opened later, so set_items() and update() can reach it in between.
  auto root = std::make_shared<Root>(Root{window, CreatePopupMenu(), false});
  Placement& placement = place(root, {menu.handle}, menu);
  placement.submenu = root->menu;
  fill(placement, menu.items);
  // The menu's own loop holds the thread until it closes: the command that
  // asked for it answers first.
  later(window, [this, window, root, at] { track(window, root, at); });
  return {};
}

void Menus::track(WindowId window, const std::shared_ptr<Root>& root, POINT at) {
  HWND handle = host_.window(window);
  if (handle == nullptr || root->menu == nullptr) return;
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(handle);
  // TPM_RETURNCMD makes the call return the chosen id, or 0 for none, so a popup's choice does not
  // arrive as a WM_COMMAND in subclass().
  const UINT command = static_cast<UINT>(TrackPopupMenuEx(
      root->menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, handle,
      nullptr));
  if (command != 0) chosen(window, command);
  // If the window was destroyed during tracking or by the choice, window_destroyed() has already
  // cleared root->menu and forgotten the root.
  if (root->menu != nullptr) forget_root(root);
}

void Menus::set_items(MenuItemHandle container, const std::vector<MenuEntry>& items) {
  std::vector<Placement*> shown;
  for (const auto& placement : placements_) {
    // The last handle of a path is the placement's own, so this finds each place the container is
    // shown in.
    if (placement->submenu != nullptr && placement->path.back() == container) shown.push_back(placement.get());
  }
  std::vector<WindowId> bars;
  for (Placement* placement : shown) {
    forget_items(*placement);
    fill(*placement, items);
    if (placement->root->bar) bars.push_back(placement->root->window);
  }
  for (WindowId window : bars) {
    if (HWND handle = host_.window(window)) DrawMenuBar(handle);
    rebuild_accelerators(window);
  }
}

void Menus::update(MenuItemHandle item, const MenuItemState& state) {
  std::vector<WindowId> bars;
  for (const auto& placement : placements_) {
    if (placement->path.back() != item) continue;
    apply(*placement, state);
    if (placement->root->bar) bars.push_back(placement->root->window);
  }
  for (WindowId window : bars) {
    if (HWND handle = host_.window(window)) DrawMenuBar(handle);
    rebuild_accelerators(window);
  }
}

bool Menus::translate(MSG& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
  // The key may be meant for a child control, while the accelerators belong to its top-level
  // window.
  HWND root = GetAncestor(message.hwnd, GA_ROOT);
  for (const auto& [id, menus] : windows_) {
    if (menus.handle == root && menus.accelerators != nullptr) {
      // TranslateAcceleratorW sends the WM_COMMAND itself, so subclass() has handled it before
      // this returns.
      return TranslateAcceleratorW(root, menus.accelerators, &message) != 0;
    }
  }
  return false;
}

bool Menus::key_pressed(WindowId window, UINT virtual_key) {
  auto found = windows_.find(window);
  if (found == windows_.end() || found->second.accelerators == nullptr) return false;
  HACCEL table = found->second.accelerators;
  std::vector<ACCEL> entries(static_cast<std::size_t>(CopyAcceleratorTableW(table, nullptr, 0)));
  CopyAcceleratorTableW(table, entries.data(), static_cast<int>(entries.size()));
  // Built from the flags an ACCEL uses, so one comparison checks every modifier: Ctrl and Shift
  // held give 1 + 8 + 4 = 13, which does not match an entry for Ctrl alone, 1 + 8 = 9.
  BYTE held = FVIRTKEY;
  if (GetKeyState(VK_CONTROL) < 0) held |= FCONTROL;
  if (GetKeyState(VK_MENU) < 0) held |= FALT;
  if (GetKeyState(VK_SHIFT) < 0) held |= FSHIFT;
  for (const ACCEL& entry : entries) {
    if (entry.key != virtual_key || (entry.fVirt & (FVIRTKEY | FCONTROL | FALT | FSHIFT)) != held) continue;
    auto command = commands_.find(entry.cmd);
    if (command == commands_.end()) return false;
    const Placement& placement = *command->second;
    if (placement.kind == MenuKind::predefined && editing_message(placement.predefined)) return false;
    // For an id the menu does not hold, GetMenuState returns -1, which has these bits set and so
    // counts as disabled.
    if ((GetMenuState(placement.parent, entry.cmd, MF_BYCOMMAND) & (MF_DISABLED | MF_GRAYED)) != 0) return false;
    chosen(window, entry.cmd);
    return true;
  }
  return false;
}

void Menus::chosen(WindowId window, UINT command) {
  auto found = commands_.find(command);
  if (found == commands_.end() || found->second->root->window != window) return;
  activated(*found->second);
}

void Menus::activated(Placement& placement) {
  const WindowId window = placement.root->window;
  if (placement.kind == MenuKind::predefined) {
    return run_predefined(window, placement.predefined, placement.about);
  }
  // The path is copied, so the report stays whole if the handler erases this placement. Nothing
  // here may use placement after that call.
  MenuActivation activation{placement.path, std::nullopt};
  if (placement.kind == MenuKind::check) {
    // The system leaves a check mark to the program.
    placement.checked = !placement.checked;
    CheckMenuItem(placement.parent, placement.command,
                  MF_BYCOMMAND | (placement.checked ? MF_CHECKED : MF_UNCHECKED));
    activation.checked = placement.checked;
  }
  // The report may rebuild or close this very menu.
  if (host_.activated) host_.activated(window, std::move(activation));
}

void Menus::run_predefined(WindowId window, PredefinedMenuItem item, const std::optional<AboutDetails>& about) {
  HWND handle = host_.window(window);
  if (handle == nullptr) return;
  if (auto edit = editing_message(item)) {
    if (HWND focus = GetFocus()) SendMessageW(focus, edit->first, 0, edit->second);
    return;
  }
  switch (item) {
    case PredefinedMenuItem::minimize:
      ShowWindow(handle, SW_MINIMIZE);
      break;
    case PredefinedMenuItem::maximize:
      ShowWindow(handle, IsZoomed(handle) ? SW_RESTORE : SW_MAXIMIZE);
      break;
    case PredefinedMenuItem::fullscreen:
      if (host_.toggle_fullscreen) host_.toggle_fullscreen(window);
      break;
    case PredefinedMenuItem::hide:
      ShowWindow(handle, SW_HIDE);
      break;
    // Dialogs and closing wait until the choice has been handled.
    case PredefinedMenuItem::about:
      // The task owns a copy of the details and looks the window up again, as the placement or the
      // window may be gone when it runs.
      later(window, [this, window, details = about.value_or(AboutDetails{})] {
        if (HWND owner = host_.window(window)) show_about(owner, details);
      });
      break;
    case PredefinedMenuItem::close_window:
      // As the window's close button asks.
      PostMessageW(handle, WM_CLOSE, 0, 0);
      break;
    case PredefinedMenuItem::quit:
      later(window, [this] { host_.quit(); });
      break;
    default:
      break;
  }
}

// Needs the entry window_menus() makes when it hooks the window; without one the task is dropped.
void Menus::later(WindowId window, std::function<void()> task) {
  auto found = windows_.find(window);
  if (found == windows_.end()) return;
  found->second.pending.push_back(std::move(task));
  PostMessageW(found->second.handle, pending_message(), 0, 0);
}

void Menus::run_pending(WindowId window) {
  while (true) {
    // Looked up afresh each round, as a task may destroy the window and so erase its entry.
    auto found = windows_.find(window);
    if (found == windows_.end() || found->second.pending.empty()) return;
    // Taken off the queue before it runs: a menu or dialog has a message loop of its own, where
    // another pending message may call run_pending() again, and the same task must not run twice.
    auto task = std::move(found->second.pending.front());
    found->second.pending.pop_front();
    task();
  }
}

}  // namespace kestrel::win32
