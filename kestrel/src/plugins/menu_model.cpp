/*
 * Translates menu kinds and predefined items to and from their wire names, words the errors that
 * quote them, and copies a tree of nodes into the entries a backend shows. Two constant tables
 * feed both the lookups and the lists in error texts, so the two agree. In the tree, `items`
 * points down and shares ownership, while `holders` points up with bare pointers and counts;
 * to_entry and to_entries call each other to follow the downward side.
 */
#include "plugins/menu_model.hpp"

#include <array>
#include <utility>

namespace kestrel {

namespace {

// A new kind needs a row here and a larger array size. Without the row kind_named refuses its name
// and kind_name falls back to "MenuItem". Row order is the order in error texts.
constexpr std::array<std::pair<MenuKind, std::string_view>, 6> kKindNames{{
    {MenuKind::menu, "Menu"},
    {MenuKind::submenu, "Submenu"},
    {MenuKind::item, "MenuItem"},
    {MenuKind::check, "Check"},
    {MenuKind::icon, "Icon"},
    {MenuKind::predefined, "Predefined"},
}};

struct PredefinedName {
  PredefinedMenuItem item;
  std::string_view name;
  std::string_view text;  // shown when the page gives none
};

constexpr std::array<PredefinedName, 14> kPredefined{{
    {PredefinedMenuItem::separator, "Separator", ""},
    {PredefinedMenuItem::copy, "Copy", "Copy"},
    {PredefinedMenuItem::cut, "Cut", "Cut"},
    {PredefinedMenuItem::paste, "Paste", "Paste"},
    {PredefinedMenuItem::select_all, "SelectAll", "Select All"},
    {PredefinedMenuItem::undo, "Undo", "Undo"},
    {PredefinedMenuItem::redo, "Redo", "Redo"},
    {PredefinedMenuItem::minimize, "Minimize", "Minimize"},
    {PredefinedMenuItem::maximize, "Maximize", "Maximize"},
    {PredefinedMenuItem::fullscreen, "Fullscreen", "Toggle Full Screen"},
    {PredefinedMenuItem::hide, "Hide", "Hide"},
    {PredefinedMenuItem::close_window, "CloseWindow", "Close Window"},
    {PredefinedMenuItem::quit, "Quit", "Quit"},
    {PredefinedMenuItem::about, "About", "About"},
}};

template <class Table, class Name>
std::string names_text(const Table& table, Name name) {
  std::string text;
  for (const auto& row : table) {
    // Empty only before the first row, since each row adds at least its backquotes; the rows Menu
    // and Submenu give "`Menu`, `Submenu`".
    if (!text.empty()) text += ", ";
    text += "`" + std::string(name(row)) + "`";
  }
  return text;
}

}  // namespace

std::string_view kind_name(MenuKind kind) {
  for (const auto& [k, name] : kKindNames) {
    if (k == kind) return name;
  }
  return "MenuItem";
}

std::optional<MenuKind> kind_named(std::string_view name) {
  for (const auto& [kind, n] : kKindNames) {
    if (n == name) return kind;
  }
  return std::nullopt;
}

std::string kind_names_text() {
  return names_text(kKindNames, [](const auto& row) { return row.second; });
}

std::optional<PredefinedMenuItem> predefined_named(std::string_view name) {
  for (const auto& row : kPredefined) {
    if (row.name == name) return row.item;
  }
  return std::nullopt;
}

std::string predefined_names_text() {
  return names_text(kPredefined, [](const PredefinedName& row) { return row.name; });
}

std::string predefined_text(PredefinedMenuItem item, std::string_view program_name) {
  // Decided before the table because the label depends on the program: for "Demo" it is "About
  // Demo".
  if (item == PredefinedMenuItem::about) return "About " + std::string(program_name);
  for (const auto& row : kPredefined) {
    if (row.item == item) return std::string(row.text);
  }
  return {};
}

bool holds_items(MenuKind kind) { return kind == MenuKind::menu || kind == MenuKind::submenu; }

std::string not_applicable_text(std::string_view command, MenuKind kind) {
  return "`" + std::string(command) + "` does not apply to kind `" + std::string(kind_name(kind)) + "`";
}

std::string position_past_end_text(std::size_t position, std::size_t size) {
  return "position " + std::to_string(position) + " is past the end of the menu's " + std::to_string(size) +
         " items";
}

MenuNode::~MenuNode() {
  // An item placed here twice is met twice, so its count goes from 2 to 1 and then to 0, where the
  // entry is erased. An item can outlive this menu, and an entry left behind would be a dangling
  // pointer for the upward walks in menu_tree.cpp.
  for (const auto& item : items) {
    if (auto held = item->holders.find(this); held != item->holders.end() && --held->second == 0) {
      item->holders.erase(held);
    }
  }
}

MenuEntry to_entry(const MenuNode& node, const AboutDetails& package) {
  MenuEntry entry;
  entry.handle = node.handle;
  entry.kind = node.kind;
  entry.predefined = node.predefined;
  entry.state = node.state;
  // An empty list ends the recursion. Nothing here would stop a cycle; it relies on place_items
  // having refused one.
  entry.items = to_entries(node.items, package);
  if (node.kind == MenuKind::predefined && node.predefined == PredefinedMenuItem::about) {
    // Name and version fall back separately: an item that names only "Demo" shows it with the
    // package's version.
    entry.about = AboutDetails{node.about.name.empty() ? package.name : node.about.name,
                               node.about.version.empty() ? package.version : node.about.version};
  }
  return entry;
}

std::vector<MenuEntry> to_entries(const std::vector<std::shared_ptr<MenuNode>>& items, const AboutDetails& package) {
  std::vector<MenuEntry> entries;
  entries.reserve(items.size());
  for (const auto& item : items) entries.push_back(to_entry(*item, package));
  return entries;
}

}  // namespace kestrel
