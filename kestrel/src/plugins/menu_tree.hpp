#pragma once
// Changing and searching the tree of menus pages build.
//
// An item may sit in several menus, and several times in one, so a page
// can make a tree share much: a new submenu holding the last one twice,
// 45 times over (ninety calls), is over 2^46 places from 47 nodes. So every
// walk here visits each node once and none recurses, and every change keeps
// each tree within kMaxMenuLevels levels and kMaxMenuPlaces places and
// free of cycles. The rest of the shell and the backends then walk trees
// that are small: what they build (an entry and a widget per place, each
// submenu inside its parent) is bounded by those two numbers.
//
// UI thread only, like the tree.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/menu_model.hpp"

namespace kestrel {

// Menus and submenus nested in one another: a bar holding items is one
// level, each submenu on the way down one more. No menu a person can use
// comes near it.
inline constexpr std::size_t kMaxMenuLevels = 64;
// Entries under a menu, each counted once for every place it is shown in
// (an item in two submenus counts twice), at any depth.
inline constexpr std::size_t kMaxMenuPlaces = 10000;

std::string too_deep_text();       // "menus cannot be nested more than 64 levels deep"
std::string too_many_places_text();  // "a menu cannot show more than 10000 items, ..."

// Whether `item` may go into `container` (a menu or submenu): not a Menu,
// and not `container` itself or a submenu that holds it at any depth.
Result<void> check_placeable(const MenuNode& container, const MenuNode& item);

// Places `items` into `container` before position `at` (at most its size).
// Nothing changes unless each fits (check_placeable) and every tree that
// holds `container` stays within the limits above.
Result<void> place_items(MenuNode& container, std::size_t at, const std::vector<std::shared_ptr<MenuNode>>& items);

// Takes the item at `index` (below the container's size) out.
std::shared_ptr<MenuNode> take_item(MenuNode& container, std::size_t index);

// The first item with `id` under `container`, depth first, submenus
// searched where they stand.
std::shared_ptr<MenuNode> find_item(const MenuNode& container, std::string_view id);

}  // namespace kestrel
