#pragma once
// The menus pages build: menus, submenus and items, each a resource in the
// table of the web view that made it (and of any web view later told its
// rid). A menu or submenu holds its items by share, so an item lives while
// a page, a menu or a window's bar holds it. An item may sit in several
// menus; a submenu may not sit inside itself. menu_tree changes the items
// of a node and keeps the trees small enough to walk.
//
// UI thread only, like the commands that change it.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/platform.hpp"
#include "kestrel/resources.hpp"
#include "shell/page_channel.hpp"

namespace kestrel {

struct MenuNode final : Resource {
  MenuNode() = default;
  MenuNode(const MenuNode&) = delete;
  MenuNode& operator=(const MenuNode&) = delete;
  ~MenuNode() override;  // leaves its items' `holders`

  MenuKind kind = MenuKind::item;
  MenuItemHandle handle = 0;
  std::string id;  // what activations send to the page
  PredefinedMenuItem predefined = PredefinedMenuItem::separator;
  AboutDetails about;  // an About item's own names; empty ones are the package's
  MenuItemState state;
  // A menu's or submenu's items, in order; changed only through
  // place_items and take_item (menu_tree.hpp), which keep `holders` true.
  std::vector<std::shared_ptr<MenuNode>> items;
  // The menus and submenus this node sits in, with how many places in
  // each. They hold the node, so none of them is gone while listed.
  std::map<const MenuNode*, std::size_t> holders;
  // Where this item's activations go first; gone with its document.
  std::weak_ptr<PageChannel> handler;
  // The rid each web view was last told for this node.
  std::map<std::string, ResourceId, std::less<>> rids;
};

// Wire names: "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined".
std::string_view kind_name(MenuKind kind);
std::optional<MenuKind> kind_named(std::string_view name);
std::string kind_names_text();  // "`Menu`, `Submenu`, ..." for error texts

// Wire names of predefined items: "Separator", "Copy", ... "About".
std::optional<PredefinedMenuItem> predefined_named(std::string_view name);
std::string predefined_names_text();
// What a predefined item says when the page gives no text; the About item
// names the program.
std::string predefined_text(PredefinedMenuItem item, std::string_view program_name);

bool holds_items(MenuKind kind);  // menus and submenus

// The texts a page sees, one home each.
inline constexpr std::string_view kMenuInMenuText = "a Menu cannot be placed in another menu; use a Submenu";
inline constexpr std::string_view kSelfHoldingText = "a submenu cannot be placed inside itself";
inline constexpr std::string_view kNotInMenuText = "the item is not in this menu";
std::string not_applicable_text(std::string_view command, MenuKind kind);
std::string position_past_end_text(std::size_t position, std::size_t size);

// What the backend is to show for `node` and everything it holds, an
// entry for every place; About items name `package` where they name
// nothing of their own. It recurses once per level: the limits of
// menu_tree.hpp keep both the depth and the size small.
MenuEntry to_entry(const MenuNode& node, const AboutDetails& package);
std::vector<MenuEntry> to_entries(const std::vector<std::shared_ptr<MenuNode>>& items, const AboutDetails& package);

}  // namespace kestrel
