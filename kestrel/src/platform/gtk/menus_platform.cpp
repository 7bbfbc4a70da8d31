// GtkPlatform's menus: each member hands over to Menus (menus.hpp).
#include "platform/gtk/gtk_platform.hpp"

namespace kestrel::gtk {

// Scans the web views, which are keyed by label and not by window, and returns the first whose
// window matches. The result is null when the window has none, so callers must check it.
WebKitWebView* GtkPlatform::view_of_window(WindowId id) const {
  for (const auto& [label, entry] : webviews_) {
    if (entry->window == id) return entry->view;
  }
  return nullptr;
}

Result<void> GtkPlatform::set_menu_bar(WindowId window, std::optional<MenuEntry> bar,
                                       MenuActivationHandler on_activate) {
  return menus_.set_bar(window, std::move(bar), std::move(on_activate));
}

Result<void> GtkPlatform::popup_menu(WindowId window, MenuEntry menu, std::optional<PhysicalPosition> position,
                                     MenuActivationHandler on_activate) {
  return menus_.popup(window, menu, position, std::move(on_activate));
}

// Takes no window: the container's handle alone says what to refill, and no result comes back to
// the caller.
void GtkPlatform::set_menu_items(MenuItemHandle container, const std::vector<MenuEntry>& items) {
  menus_.set_items(container, items);
}

void GtkPlatform::update_menu_item(MenuItemHandle item, const MenuItemState& state) { menus_.update(item, state); }

}  // namespace kestrel::gtk
