// The null backend's menus: what was shown is recorded, updates change the
// record wherever the item appears, and tests choose items through
// activate_menu_item as a user would.
#include <algorithm>

#include "kestrel/null_platform.hpp"

namespace kestrel {

namespace {

// Visits an entry before its items, so items that the visit puts into the entry are walked as
// well.
template <class F>
void for_each_entry(MenuEntry& entry, const F& visit) {
  visit(entry);
  for (auto& item : entry.items) for_each_entry(item, visit);
}

}  // namespace

Result<void> NullPlatform::set_menu_bar(WindowId window, std::optional<MenuEntry> bar) {
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.open) return Error{"no such window"};
  if (!bar) {
    menu_bars.erase(window);
    return {};
  }
  // Replaces an earlier bar of the same window. A bar carries no position, unlike a popup.
  menu_bars.insert_or_assign(window, ShownMenu{window, std::move(*bar), std::nullopt, true});
  return {};
}

Result<void> NullPlatform::popup_menu(WindowId window, MenuEntry menu, std::optional<PhysicalPosition> position) {
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.open) return Error{"no such window"};
  // One popup at a time holds the pointer, as on a desktop.
  for (auto& shown : popups) shown.open = false;
  // Earlier popups stay in the list, marked closed, as a record of what was shown.
  popups.push_back(ShownMenu{window, std::move(menu), position, true});
  return {};
}

void NullPlatform::set_menu_items(MenuItemHandle container, const std::vector<MenuEntry>& items) {
  auto update = [&](MenuEntry& entry) {
    if (entry.handle == container) entry.items = items;
  };
  for (auto& [window, bar] : menu_bars) for_each_entry(bar.menu, update);
  for (auto& popup : popups) {
    // A closed popup keeps the items it had when it closed; only open ones follow updates.
    if (popup.open) for_each_entry(popup.menu, update);
  }
}

void NullPlatform::update_menu_item(MenuItemHandle item, const MenuItemState& state) {
  auto update = [&](MenuEntry& entry) {
    if (entry.handle == item) entry.state = state;
  };
  for (auto& [window, bar] : menu_bars) for_each_entry(bar.menu, update);
  for (auto& popup : popups) {
    if (popup.open) for_each_entry(popup.menu, update);
  }
}

// Follows the texts down from the menu's root, one level for each. With "File" and "Open" it finds
// File among the root's items, then Open among File's, and the path holds three handles: root,
// File, Open. A text that is not found, or a disabled item at some level, ends the walk with false
// before anything has changed.
bool NullPlatform::activate_menu_item(ShownMenu& menu, const std::vector<std::string>& texts) {
  if (!menu.open || texts.empty()) return false;
  MenuActivation activation{{menu.menu.handle}, std::nullopt};
  MenuEntry* entry = &menu.menu;
  for (const auto& text : texts) {
    auto& items = entry->items;
    auto next = std::find_if(items.begin(), items.end(), [&](const MenuEntry& item) {
      return item.state.text == text && item.kind != MenuKind::menu;
    });
    if (next == items.end() || !next->state.enabled) return false;
    entry = &*next;
    activation.path.push_back(entry->handle);
  }
  if (entry->kind == MenuKind::submenu) return false;  // opens, is not chosen
  auto bar = menu_bars.find(menu.window);
  // Compared by address: only the very object stored as the window's bar stays open after a
  // choice.
  if (bar == menu_bars.end() || &bar->second != &menu) menu.open = false;  // a popup closes
  if (entry->kind == MenuKind::predefined) {
    if (entry->predefined == PredefinedMenuItem::separator) return false;
    const WindowId window = menu.window;
    predefined_actions.emplace_back(window, entry->predefined);
    if (entry->predefined == PredefinedMenuItem::quit) close_all_windows();
    if (entry->predefined == PredefinedMenuItem::close_window) {
      // As the window's own close button: asked, then closed.
      fire(window, WindowCloseRequested{});
      // Does nothing if the receiver of the request has already closed the window.
      close_window(window);
    }
    return true;
  }
  if (entry->kind == MenuKind::check) {
    // Flipped before the event goes out, so the activation carries the new state. For the other
    // kinds its checked value stays empty.
    entry->state.checked = !entry->state.checked;
    activation.checked = entry->state.checked;
  }
  fire(menu.window, std::move(activation));
  return true;
}

}  // namespace kestrel
