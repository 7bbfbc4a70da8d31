#pragma once
// Reading the menu group's arguments. Every error is the full page text
// "invalid args `key` for command `command`: <cause>", except accelerator
// texts, which stand alone (see core/accelerator.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/command.hpp"
#include "kestrel/resources.hpp"
#include "plugins/menu_model.hpp"

namespace kestrel {

// An item as commands address it: [rid, kind].
struct ItemRef {
  ResourceId rid = 0;
  MenuKind kind = MenuKind::item;
};

Result<MenuKind> kind_argument(const CommandRequest& request);
Result<bool> bool_argument(const CommandRequest& request, std::string_view key);
Result<ItemRef> item_argument(const CommandRequest& request, std::string_view key);
Result<std::vector<ItemRef>> items_argument(const CommandRequest& request, std::string_view key);
// A required argument that may be null: an accelerator text, or null to clear.
Result<std::optional<MenuAccelerator>> accelerator_argument(const CommandRequest& request);
// A required argument that may be null: an image rid, or null for none.
Result<std::optional<ResourceId>> icon_argument(const CommandRequest& request);

// `options` of `new`, as far as `kind` reads them; the rest is ignored.
struct MenuOptions {
  std::optional<std::string> id;
  std::optional<std::string> text;  // required for submenus and items
  bool enabled = true;
  bool checked = false;
  std::optional<MenuAccelerator> accelerator;
  std::optional<ResourceId> icon;
  std::vector<ItemRef> items;
  PredefinedMenuItem predefined = PredefinedMenuItem::separator;
  // `item` as {"About": {name?, version?}}: what the dialog names instead
  // of the package (empty: the package's).
  AboutDetails about;
};
Result<MenuOptions> options_argument(const CommandRequest& request, MenuKind kind);

}  // namespace kestrel
