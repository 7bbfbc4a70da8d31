#include "plugins/menu_tree.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace kestrel {

namespace {

// `node` and every menu and submenu above it, each once; `visit` answers
// whether to go on.
template <class Visit>
void walk_up(const MenuNode& node, Visit visit) {
  std::unordered_set<const MenuNode*> seen{&node};
  std::vector<const MenuNode*> pending{&node};
  while (!pending.empty()) {
    const MenuNode* next = pending.back();
    pending.pop_back();
    if (!visit(*next)) return;
    for (const auto& [holder, places] : next->holders) {
      if (seen.insert(holder).second) pending.push_back(holder);
    }
  }
}

// Whether `node` sits in `container`, or is it, at any depth.
bool holds(const MenuNode& node, const MenuNode& container) {
  bool found = false;
  walk_up(container, [&](const MenuNode& above) {
    found = &above == &node;
    return !found;
  });
  return found;
}

struct Size {
  std::size_t levels = 0;
  std::size_t places = 0;
};

// Checks trees against the limits, measuring each node once however many
// places it has; what is measured for one tree holds for the next.
class LimitCheck {
 public:
  Result<void> check(const MenuNode& top) {
    if (known_.contains(&top)) return {};  // measured within a tree checked already
    struct Frame {
      const MenuNode* node;
      std::size_t next = 0;
      Size below;  // of the items measured so far: the deepest, the places
    };
    std::vector<Frame> stack{{&top, 0, {}}};
    Size last;  // of the frame that ended last
    bool returning = false;
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (returning) {
        add(frame.below, last);
        ++frame.next;
        returning = false;
      }
      if (frame.below.places > kMaxMenuPlaces) return Error{too_many_places_text()};
      if (frame.next < frame.node->items.size()) {
        const MenuNode* item = frame.node->items[frame.next].get();
        if (auto found = known_.find(item); found != known_.end()) {
          add(frame.below, found->second);
          ++frame.next;
        } else if (item->items.empty()) {
          add(frame.below, Size{holds_items(item->kind) ? 1u : 0u, 0});
          ++frame.next;
        } else {
          if (stack.size() >= kMaxMenuLevels) return Error{too_deep_text()};
          stack.push_back({item, 0, {}});
        }
        continue;
      }
      last = Size{frame.below.levels + 1, frame.below.places};
      // A submenu measured before may end deeper than the stack went.
      if (last.levels + stack.size() - 1 > kMaxMenuLevels) return Error{too_deep_text()};
      known_.emplace(frame.node, last);
      stack.pop_back();
      returning = true;
    }
    return {};
  }

 private:
  // An item of `size` is one more place and its own below it.
  static void add(Size& below, Size size) {
    below.levels = std::max(below.levels, size.levels);
    below.places = std::min(below.places + 1 + size.places, kMaxMenuPlaces + 1);
  }

  std::unordered_map<const MenuNode*, Size> known_;
};

void link(MenuNode& container, MenuNode& item) { ++item.holders[&container]; }

void unlink(const MenuNode& container, MenuNode& item) {
  if (auto held = item.holders.find(&container); held != item.holders.end() && --held->second == 0) {
    item.holders.erase(held);
  }
}

}  // namespace

std::string too_deep_text() {
  return "menus cannot be nested more than " + std::to_string(kMaxMenuLevels) + " levels deep";
}

std::string too_many_places_text() {
  return "a menu cannot show more than " + std::to_string(kMaxMenuPlaces) +
         " items, counting an item once for every place it is shown in";
}

Result<void> check_placeable(const MenuNode& container, const MenuNode& item) {
  if (item.kind == MenuKind::menu) return Error{std::string(kMenuInMenuText)};
  if (holds(item, container)) return Error{std::string(kSelfHoldingText)};
  return {};
}

Result<void> place_items(MenuNode& container, std::size_t at, const std::vector<std::shared_ptr<MenuNode>>& items) {
  for (const auto& item : items) {
    if (auto placeable = check_placeable(container, *item); !placeable) return placeable;
  }
  const auto first = container.items.begin() + static_cast<std::ptrdiff_t>(at);
  container.items.insert(first, items.begin(), items.end());
  for (const auto& item : items) link(container, *item);

  // Only the trees the container is in have grown: those of the menus and
  // submenus above it that nothing holds.
  LimitCheck limits;
  Result<void> fits;
  walk_up(container, [&](const MenuNode& above) {
    if (above.holders.empty()) fits = limits.check(above);
    return fits.ok();
  });
  if (!fits) {
    for (const auto& item : items) unlink(container, *item);
    const auto placed = container.items.begin() + static_cast<std::ptrdiff_t>(at);
    container.items.erase(placed, placed + static_cast<std::ptrdiff_t>(items.size()));
  }
  return fits;
}

std::shared_ptr<MenuNode> take_item(MenuNode& container, std::size_t index) {
  auto taken = container.items[index];
  container.items.erase(container.items.begin() + static_cast<std::ptrdiff_t>(index));
  unlink(container, *taken);
  return taken;
}

std::shared_ptr<MenuNode> find_item(const MenuNode& container, std::string_view id) {
  // A node met again was searched in full the first time, without a match.
  std::unordered_set<const MenuNode*> searched{&container};
  struct Frame {
    const MenuNode* node;
    std::size_t next = 0;
  };
  std::vector<Frame> stack{{&container, 0}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.node->items.size()) {
      stack.pop_back();
      continue;
    }
    const auto& item = frame.node->items[frame.next++];
    if (!searched.insert(item.get()).second) continue;
    if (item->id == id) return item;
    if (!item->items.empty()) stack.push_back({item.get(), 0});
  }
  return nullptr;
}

}  // namespace kestrel
