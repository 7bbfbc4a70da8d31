#pragma once
// Menu bars and popup menus of the GTK backend.
//
// A bar is a GtkMenuBar at the top of the window's content box, above the
// web view, which gets the rest of the window. A popup is a GtkMenu opened
// over the window at a point of its web view or at the pointer.
//
// A GTK widget has one parent, so every place an item is shown in gets
// widgets of its own (an item in two submenus, a menu that is both a bar
// and a popup, the app menu in every window); updates reach all of them.
// Each widget remembers the path of handles it was reached by, which is
// what an activation reports.
//
// Accelerators of a bar's items go into an accelerator group of the window,
// so the key works whenever the window has the keyboard; a popup's items
// show theirs without taking the keys. Check items are GtkCheckMenuItems,
// icon items a menu item holding an image and a label, separators
// GtkSeparatorMenuItems. Predefined items act here: editing commands on the
// window's web view, window actions on the window, About opens a dialog,
// Quit closes every window the way the user would.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "kestrel/backend/window_system.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/menus_keys.hpp"

namespace kestrel::gtk {

// What the menus look up in the window system when they need it, so that
// no pointer to a window or web view is kept past its life, and where
// choices go.
struct MenuHost {
  std::function<GtkWindow*(WindowId)> window;
  // The window's web view; null before it has one.
  std::function<WebKitWebView*(WindowId)> view;
  // The box the window's web view sits in.
  std::function<GtkBox*(WindowId)> content;
  // Closes every window the way the user would.
  std::function<void()> quit;
  // An item the user chose in a menu shown in the window (not a
  // predefined one). It may rebuild or close the very menu.
  std::function<void(WindowId, MenuActivation)> activated;
};

class Menus {
 public:
  explicit Menus(MenuHost host);
  Menus(const Menus&) = delete;
  Menus& operator=(const Menus&) = delete;
  ~Menus();

  Result<void> set_bar(WindowId window, std::optional<MenuEntry> bar);
  Result<void> popup(WindowId window, const MenuEntry& menu, std::optional<PhysicalPosition> position);
  void set_items(MenuItemHandle container, const std::vector<MenuEntry>& items);
  void update(MenuItemHandle item, const MenuItemState& state);

 private:
  // One shown bar or popup.
  struct Root {
    WindowId window = 0;
    GObjectPtr<GtkAccelGroup> accels;
  };
  // The widgets made for one handle in one place.
  struct Placement {
    Menus* owner = nullptr;
    std::shared_ptr<Root> root;
    std::vector<MenuItemHandle> path;  // from the root's handle to this one's
    MenuKind kind = MenuKind::item;
    PredefinedMenuItem predefined = PredefinedMenuItem::separator;
    std::optional<AboutDetails> about;
    GtkWidget* widget = nullptr;  // the menu item, or the root's bar or popup menu
    GtkWidget* shell = nullptr;   // where its items go, for menus and submenus
    GtkWidget* label = nullptr;   // an icon item's label
    GtkWidget* image = nullptr;   // an icon item's image
    std::optional<AccelKey> accel;  // registered now
  };
  // What the menus keep per window.
  struct WindowMenus {
    GtkWindow* window = nullptr;
    gulong destroy_handler = 0;
    GObjectPtr<GtkAccelGroup> accels;  // the bar's, attached to the window
    GtkWidget* bar = nullptr;
    std::vector<GtkWidget*> popups;
  };

  static void on_item_activate(GtkMenuItem* item, gpointer placement);
  static void on_widget_destroy(GtkWidget* widget, gpointer placement);
  static void on_window_destroy(GtkWidget* window, gpointer self);

  WindowMenus* window_menus(WindowId window);
  Placement& place(const std::shared_ptr<Root>& root, std::vector<MenuItemHandle> path, const MenuEntry& entry,
                   GtkWidget* widget);
  void fill(GtkWidget* shell, const std::vector<MenuEntry>& items, const std::shared_ptr<Root>& root,
            const std::vector<MenuItemHandle>& path);
  GtkWidget* build_item(const MenuEntry& entry, const std::shared_ptr<Root>& root,
                        const std::vector<MenuItemHandle>& parent_path);
  void apply(Placement& placement, const MenuItemState& state);
  void activated(const Placement& placement);
  void run_predefined(WindowId window, PredefinedMenuItem item, const std::optional<AboutDetails>& about);
  // Runs `task` from the main loop, if these menus still exist then.
  void later(std::function<void()> task);
  void forget(Placement* placement);
  void window_destroyed(GtkWidget* window);

  MenuHost host_;
  std::vector<std::unique_ptr<Placement>> placements_;
  std::map<WindowId, WindowMenus> windows_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // tasks queued by later() check it
};

}  // namespace kestrel::gtk
