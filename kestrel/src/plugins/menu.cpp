// The menu group: pages build menus from items they hold by rid, show them
// as window menu bars or popups, and hear which item the user chose
// through the handler channels they gave. The tree lives in menu_model;
// the platform shows copies of it and is told of every change.
//
// Commands run on the UI thread, and so do activations.
#include <algorithm>

#include "core/tagged_position.hpp"
#include "plugins/command_group.hpp"
#include "plugins/groups.hpp"
#include "plugins/image_resource.hpp"
#include "plugins/menu_arguments.hpp"
#include "plugins/menu_tree.hpp"

namespace kestrel {

namespace {

using nlohmann::json;

// Shared by target_window() and popup(), so a window that closes between the two lookups gives the
// page the same answer as one that never existed.
constexpr std::string_view kWindowNotFound = "window not found";

using Node = std::shared_ptr<MenuNode>;

// A node goes by three names here. Its rid is a web view's own key in the resource table, so one
// node can have several. Its handle is unique in this group and is what the platform uses in calls
// and activation paths. Its id is text for the page, and make_node() does not check it against
// other ids.
class MenuGroup : public std::enable_shared_from_this<MenuGroup> {
 public:
  using Command = void (MenuGroup::*)(CommandRequest&);

  // Every command runs through here: the group learns its shell on the
  // first one (groups are made before the shell exists).
  void run(ShellHandle& shell, CommandRequest& request, Command command) {
    // Must come before the command runs, since table(), platform() and about() use the pointer
    // without a check.
    shell_ = &shell;
    (this->*command)(request);
  }

  void new_item(CommandRequest& request);
  void append(CommandRequest& request) { place(request, Placement::append); }
  void prepend(CommandRequest& request) { place(request, Placement::prepend); }
  void insert(CommandRequest& request) { place(request, Placement::insert); }
  void remove(CommandRequest& request);
  void remove_at(CommandRequest& request);
  void items(CommandRequest& request);
  void get(CommandRequest& request);
  void popup(CommandRequest& request);
  void create_default(CommandRequest& request);
  void set_as_app_menu(CommandRequest& request);
  void set_as_window_menu(CommandRequest& request);
  void macos_only(CommandRequest& request);
  void text(CommandRequest& request);
  void set_text(CommandRequest& request);
  void is_enabled(CommandRequest& request);
  void set_enabled(CommandRequest& request);
  void set_accelerator(CommandRequest& request);
  void is_checked(CommandRequest& request);
  void set_checked(CommandRequest& request);
  void set_icon(CommandRequest& request);
  // An item chosen in a menu shown in one of the shell's windows.
  void activated(WindowId window, const MenuActivation& activation);

 private:
  enum class Placement { append, prepend, insert };

  // Usable only once run() has set the shell, as are the two accessors below.
  ResourceTable& table() { return shell_->resources(); }
  WindowSystem& platform() { return shell_->platform().window_system(); }
  AboutDetails about() const {
    const auto& info = shell_->context().package_info;
    return {info.name, info.version.to_string()};
  }

  Node make_node(MenuKind kind, std::optional<std::string> id);
  Result<Node> resolve(std::string_view webview, ItemRef ref);
  // The node `{rid, kind}` names, if `applies` accepts its kind.
  Result<Node> target(const CommandRequest& request, bool (*applies)(MenuKind));
  Result<std::vector<Node>> resolve_items(const CommandRequest& request, const std::vector<ItemRef>& refs);
  void place(CommandRequest& request, Placement where);

  // The rid `webview` knows `node` by, added again if the page closed it.
  ResourceId rid_for(std::string_view webview, const Node& node);
  // The reply form for a menu or item whose kind the caller already knows: new, create_default and
  // the two commands that return a previous menu.
  json rid_and_id(std::string_view webview, const Node& node) { return json::array({rid_for(webview, node), node->id}); }
  json rid_id_kind(std::string_view webview, const Node& node) {
    return json::array({rid_for(webview, node), node->id, kind_name(node->kind)});
  }

  // Tells the platform what changed.
  void items_changed(const MenuNode& container) {
    // Sends the container's full item list, not a difference, so one call serves append, insert
    // and removal alike. Call it after the list has changed.
    platform().set_menu_items(container.handle, to_entries(container.items, about()));
  }
  // Sends the node's full state under its handle, so the setters write their one field first and
  // then call this.
  void state_changed(const MenuNode& node) { platform().update_menu_item(node.handle, node.state); }

  // Also writes the label it looked up to `label`, because the maps of shown menus are keyed by
  // label while the platform wants the id.
  Result<WindowId> target_window(const CommandRequest& request, std::string& label);
  Result<void> show_bar(WindowId window, const Node& menu);
  void forget_closed_windows();
  Node shown_root(const std::string& window_label, MenuItemHandle handle) const;

  // Null until the first command; activated() checks for that.
  ShellHandle* shell_ = nullptr;
  // Made when the first item with a handler arrives, because its sender needs the shell.
  std::unique_ptr<PageChannels> channels_;
  // Counts up for menus, submenus and items alike and is not reset, so a handle still held by the
  // platform cannot come to mean a newer node.
  MenuItemHandle next_handle_ = 1;
  // Advances only when a node is made without an id of its own.
  std::uint64_t next_fresh_id_ = 1;
  // Null until a page sets one. Holding the node here keeps the menu alive even if the page closes
  // its rid.
  Node app_menu_;
  std::map<std::string, Node, std::less<>> window_menus_;  // by window label
  std::map<std::string, Node, std::less<>> popups_;        // the last one per window, held while it may be open
};

// Which kinds each command applies to.
bool any_container(MenuKind k) { return holds_items(k); }
// Used for the enabled commands as well as the text ones: a top-level menu has neither property to
// read or set.
bool has_text(MenuKind k) { return k != MenuKind::menu; }
bool takes_accelerator(MenuKind k) { return k == MenuKind::item || k == MenuKind::check || k == MenuKind::icon; }
bool is_check(MenuKind k) { return k == MenuKind::check; }
bool is_icon(MenuKind k) { return k == MenuKind::icon; }

// The one place nodes are created, so each gets its own handle. Without an id, the first node is
// named kestrel-menu-1 and the next such node kestrel-menu-2; a node with a given id leaves that
// counter alone. The node has no rid yet: rid_for() gives it one when it is first sent to a page.
Node MenuGroup::make_node(MenuKind kind, std::optional<std::string> id) {
  auto node = std::make_shared<MenuNode>();
  node->kind = kind;
  node->handle = next_handle_++;
  node->id = id ? std::move(*id) : "kestrel-menu-" + std::to_string(next_fresh_id_++);
  return node;
}

// Looks only in the given web view's entries. A rid that exists but names another kind gets the
// invalid-resource error, so a page cannot treat a submenu as a check item by sending the wrong
// kind.
Result<Node> MenuGroup::resolve(std::string_view webview, ItemRef ref) {
  auto node = table().get<MenuNode>(webview, ref.rid);
  if (!node) return node.error();
  if ((*node)->kind != ref.kind) return Error{invalid_resource_text(ref.rid)};
  return node;
}

// Common entry of the commands that take `rid` and `kind`. The kind the page sent must first match
// the node, then suit the command; the second failure has its own text naming command and kind. On
// success the request body is known to be a JSON object, which popup() relies on.
Result<Node> MenuGroup::target(const CommandRequest& request, bool (*applies)(MenuKind)) {
  auto rid = u32_argument(request, request.command, "rid");
  if (!rid) return rid.error();
  auto kind = kind_argument(request);
  if (!kind) return kind.error();
  auto node = resolve(request.webview_label, ItemRef{*rid, *kind});
  if (!node) return node.error();
  if (!applies((*node)->kind)) return Error{not_applicable_text(request.command, (*node)->kind)};
  return node;
}

// All or nothing: the first bad reference ends the call, and since callers place items only after
// this returns, no part of the list is placed. Order is kept, and an empty list gives an empty
// result.
Result<std::vector<Node>> MenuGroup::resolve_items(const CommandRequest& request, const std::vector<ItemRef>& refs) {
  std::vector<Node> nodes;
  for (const ItemRef& ref : refs) {
    auto node = resolve(request.webview_label, ref);
    if (!node) return node.error();
    nodes.push_back(std::move(*node));
  }
  return nodes;
}

// Keeps rids stable: asking twice for the same item gives the page the same number while it holds
// it. If node X was known as rid 7 and the page closed 7, the lookup fails, X is added again and
// the new rid replaces 7 in the node's record.
ResourceId MenuGroup::rid_for(std::string_view webview, const Node& node) {
  if (auto known = node->rids.find(webview); known != node->rids.end()) {
    // The recorded rid alone proves nothing, since the page may have closed it. The entry must
    // still exist and be this very node.
    auto held = table().get<MenuNode>(webview, known->second);
    if (held && *held == node) return known->second;
  }
  const ResourceId rid = table().add(webview, node);
  node->rids.insert_or_assign(std::string(webview), rid);
  return rid;
}

// Builds the node completely before anyone can refer to it. It enters the resource table only in
// the final rid_and_id(), so a rejection on the way leaves the page with no rid for a half-made
// item.
void MenuGroup::new_item(CommandRequest& request) {
  auto kind = kind_argument(request);
  if (!kind) return request.reject(kind.error().message);
  auto options = options_argument(request, *kind);
  if (!options) return request.reject(options.error().message);
  auto handler = channel_argument(request, "handler");
  if (!handler) return request.reject(handler.error().message);

  // Only the id is moved out of the options here; the other fields are still read below.
  Node node = make_node(*kind, std::move(options->id));
  node->predefined = options->predefined;
  node->about = std::move(options->about);
  // The name for a predefined item's standard text: the one in the item's own about details if
  // given, else the package name.
  const std::string program = node->about.name.empty() ? about().name : node->about.name;
  // The page's own text wins, even over a predefined item's standard one. Any other kind without
  // text gets an empty string.
  node->state.text = options->text ? std::move(*options->text)
                     : *kind == MenuKind::predefined ? predefined_text(options->predefined, program)
                                                     : std::string();
  node->state.enabled = options->enabled;
  node->state.checked = options->checked;
  node->state.accelerator = std::move(options->accelerator);
  if (options->icon) {
    auto image = table().get<ImageResource>(request.webview_label, *options->icon);
    if (!image) return request.reject(image.error().message);
    // An aliasing pointer: it points at the pixels but shares ownership of the whole
    // ImageResource. The icon therefore survives the page closing the image's rid, and the pixels
    // are not copied.
    node->state.icon = std::shared_ptr<const DecodedImage>(*image, &(*image)->image);
  }
  // Children are resolved in the caller's web view, so the page must have created or been given
  // each of them before.
  auto items = resolve_items(request, options->items);
  if (!items) return request.reject(items.error().message);
  if (auto placed = place_items(*node, 0, *items); !placed) return request.reject(placed.error().message);
  if (*handler) {
    // One set of channels serves all nodes. The sender captures the shell pointer by value, so it
    // does not depend on this group.
    if (!channels_) {
      channels_ = std::make_unique<PageChannels>(
          [shell = shell_](std::string_view webview, std::string text) {
            // One web view a window, under the window's label.
            if (auto window = shell->window_id(webview)) {
              // Reached only while the label still names a window; a message for a window that has
              // gone is dropped.
              shell->platform().web_engine().send_to_page(*window, std::move(text));
            }
          });
    }
    // The node's link to the channel is weak, so it does not keep the channel alive. activated()
    // has to lock it and may find it gone.
    node->handler = channels_->open(table(), request.webview_label, **handler);
  }
  // This gives the node its first rid, in the calling web view.
  request.resolve(rid_and_id(request.webview_label, node));
}

// Append, prepend and insert differ only in the index. In a menu of 3 items, append uses 3 and
// prepend 0, while insert accepts 0 to 3 and rejects 4.
void MenuGroup::place(CommandRequest& request, Placement where) {
  auto container = target(request, any_container);
  if (!container) return request.reject(container.error().message);
  auto refs = items_argument(request, "items");
  if (!refs) return request.reject(refs.error().message);
  // A reference to the live list, so the sizes used below are those from before anything is
  // placed.
  const auto& items = (*container)->items;
  std::size_t at = where == Placement::append ? items.size() : 0;
  if (where == Placement::insert) {
    auto position = u32_argument(request, request.command, "position");
    if (!position) return request.reject(position.error().message);
    // A position equal to the size is allowed and means the end.
    if (*position > items.size()) return request.reject(position_past_end_text(*position, items.size()));
    at = *position;
  }
  // Resolved before the container is touched, so one bad reference leaves the menu as it was.
  auto nodes = resolve_items(request, *refs);
  if (!nodes) return request.reject(nodes.error().message);
  // place_items() can refuse. The platform is told only after it succeeds, so its copy does not
  // show a change the tree did not take.
  if (auto placed = place_items(**container, at, *nodes); !placed) return request.reject(placed.error().message);
  items_changed(**container);
  request.resolve(nullptr);
}

// Both the container and the item are named by the caller's rids. The item is then found by node
// identity, not by id text, so another item with the same id is not mistaken for it.
void MenuGroup::remove(CommandRequest& request) {
  auto container = target(request, any_container);
  if (!container) return request.reject(container.error().message);
  auto ref = item_argument(request, "item");
  if (!ref) return request.reject(ref.error().message);
  auto item = resolve(request.webview_label, *ref);
  if (!item) return request.reject(item.error().message);
  const auto& items = (*container)->items;
  // Finds the first match among direct children only; an item inside a submenu has to be removed
  // through that submenu.
  auto found = std::find(items.begin(), items.end(), *item);
  if (found == items.end()) return request.reject(kNotInMenuText);
  take_item(**container, static_cast<std::size_t>(found - items.begin()));
  items_changed(**container);
  request.resolve(nullptr);
}

// Unlike insert, a position past the end is not an error: with 3 items, position 3 answers null
// and changes nothing. Otherwise the reply names the removed item, so the page can place it
// elsewhere.
void MenuGroup::remove_at(CommandRequest& request) {
  auto container = target(request, any_container);
  if (!container) return request.reject(container.error().message);
  auto position = u32_argument(request, request.command, "position");
  if (!position) return request.reject(position.error().message);
  if (*position >= (*container)->items.size()) return request.resolve(nullptr);
  // The local pointer keeps the node alive after it leaves the menu, until rid_for() has found or
  // made its entry in the resource table.
  Node removed = take_item(**container, *position);
  items_changed(**container);
  request.resolve(rid_id_kind(request.webview_label, removed));
}

// Reading has a side effect: an item this web view has no rid for, such as a submenu from
// create_default, is added to its resource table here.
void MenuGroup::items(CommandRequest& request) {
  auto container = target(request, any_container);
  if (!container) return request.reject(container.error().message);
  json list = json::array();
  for (const Node& item : (*container)->items) list.push_back(rid_id_kind(request.webview_label, item));
  request.resolve(list);
}

void MenuGroup::get(CommandRequest& request) {
  auto container = target(request, any_container);
  if (!container) return request.reject(container.error().message);
  auto id = string_argument(request, request.command, "id");
  if (!id) return request.reject(id.error().message);
  // Null when nothing has that id, which the page gets as a null reply, not an error.
  Node found = find_item(**container, *id);
  request.resolve(found ? rid_id_kind(request.webview_label, found) : json());
}

// A missing `window` argument means the window the request came from.
Result<WindowId> MenuGroup::target_window(const CommandRequest& request, std::string& label) {
  auto named = optional_string_argument(request, request.command, "window");
  if (!named) return named.error();
  // Set before the lookup, so the label is filled in even when the window is not found.
  label = named->value_or(request.window_label);
  auto id = shell_->window_id(label);
  if (!id) return Error{std::string(kWindowNotFound)};
  return *id;
}

// Checks everything that can be checked before recording the menu as shown: platform support,
// menu, window, then position. A rejection up to that point leaves the window's previous popup in
// place.
void MenuGroup::popup(CommandRequest& request) {
  if (!shell_->capabilities().menus) return request.reject(unsupported_text("menus"));
  auto menu = target(request, any_container);
  if (!menu) return request.reject(menu.error().message);
  std::string label;
  auto window = target_window(request, label);
  if (!window) return request.reject(window.error().message);
  std::optional<PhysicalPosition> at;
  const json& args = std::get<json>(request.body);  // a map: target() read `rid` from it
  // A missing or null `at` leaves the position empty, and the platform gets no position.
  if (auto it = args.find("at"); it != args.end() && !it->is_null()) {
    auto position = read_tagged_position(*it);
    if (!position) return request.reject(argument_error(request.command, "at", position.error().message).message);
    // The conversion to physical pixels needs this window's own scale factor, read now because it
    // can differ between windows.
    auto state = platform().window_state(*window);
    if (!state) return request.reject(kWindowNotFound);
    at = to_physical(*position, state->scale_factor);
  }
  forget_closed_windows();
  // Recorded before the platform shows it, so activated() can find the menu by its handle whenever
  // the choice arrives. It replaces the window's earlier popup.
  popups_.insert_or_assign(label, *menu);
  auto shown = platform().popup_menu(*window, to_entry(**menu, about()), at);
  if (!shown) return request.reject(shown.error().message);
  request.resolve(nullptr);
}

// Builds a complete menu bar but shows it nowhere; the page does that with one of the set_as
// commands. Only the bar gets a rid here. Its submenus and their entries get theirs when the page
// asks through items, get or remove_at.
void MenuGroup::create_default(CommandRequest& request) {
  using P = PredefinedMenuItem;
  // Makes a new node on each call, so the two separators in Edit have different handles and can be
  // told apart.
  auto predefined = [&](P item) {
    Node node = make_node(MenuKind::predefined, std::nullopt);
    node->predefined = item;
    node->state.text = predefined_text(item, about().name);
    return node;
  };
  // Makes a submenu with one new predefined node for each listed entry, in the order given.
  auto submenu = [&](std::string text, std::initializer_list<P> items) {
    Node node = make_node(MenuKind::submenu, std::nullopt);
    node->state.text = std::move(text);
    std::vector<Node> nodes;
    for (P item : items) nodes.push_back(predefined(item));
    (void)place_items(*node, 0, nodes);  // fresh items: they fit
    return node;
  };
  Node bar = make_node(MenuKind::menu, std::nullopt);
  (void)place_items(*bar, 0,
                    {
                        submenu("File", {P::close_window, P::separator, P::quit}),
                        submenu("Edit", {P::undo, P::redo, P::separator, P::cut, P::copy, P::paste, P::separator,
                                         P::select_all}),
                        submenu("View", {P::fullscreen}),
                        submenu("Window", {P::minimize, P::maximize, P::separator, P::close_window}),
                        submenu("Help", {P::about}),
                    });
  request.resolve(rid_and_id(request.webview_label, bar));
}

// Drops map entries whose label no longer names a window, releasing the menus they held. It runs
// only when a popup or bar is being set, so a closed window's menu may stay in memory until then.
void MenuGroup::forget_closed_windows() {
  // Both maps have the same type, so pointers to them let one loop sweep both.
  for (auto* held : {&window_menus_, &popups_}) {
    std::erase_if(*held, [&](const auto& entry) { return !shell_->window_id(entry.first); });
  }
}

// Hands the platform a converted copy of the tree. Later changes reach it through items_changed()
// and state_changed(), not through the node.
Result<void> MenuGroup::show_bar(WindowId window, const Node& menu) {
  if (!shell_->capabilities().menus) return Error{unsupported_text("menus")};
  return platform().set_menu_bar(window, to_entry(*menu, about()));
}

// The request carries no kind, so the kind is fixed to a top-level menu: the rid of a submenu or
// item is rejected as invalid.
void MenuGroup::set_as_app_menu(CommandRequest& request) {
  auto rid = u32_argument(request, request.command, "rid");
  if (!rid) return request.reject(rid.error().message);
  auto menu = resolve(request.webview_label, ItemRef{*rid, MenuKind::menu});
  if (!menu) return request.reject(menu.error().message);
  forget_closed_windows();
  // The new menu is stored before the loop, which shows it from the member, while the old one is
  // kept for the reply.
  Node previous = std::exchange(app_menu_, *menu);
  // Windows with a menu of their own keep it.
  for (const auto& label : shell_->window_labels()) {
    // This map holds only menus set for one window, so the check tells such windows from those
    // that follow the app menu.
    if (window_menus_.contains(label)) continue;
    if (auto id = shell_->window_id(label)) {
      if (auto shown = show_bar(*id, app_menu_); !shown) return request.reject(shown.error().message);
    }
  }
  // The previous menu may have been set by another page. rid_for() then gives the caller a rid of
  // its own for it. The first call ever answers null.
  request.resolve(previous ? rid_and_id(request.webview_label, previous) : json());
}

// Sets the bar of one window, by default the caller's. From then on set_as_app_menu() passes that
// window over.
void MenuGroup::set_as_window_menu(CommandRequest& request) {
  auto rid = u32_argument(request, request.command, "rid");
  if (!rid) return request.reject(rid.error().message);
  auto menu = resolve(request.webview_label, ItemRef{*rid, MenuKind::menu});
  if (!menu) return request.reject(menu.error().message);
  std::string label;
  auto window = target_window(request, label);
  if (!window) return request.reject(window.error().message);
  forget_closed_windows();
  Node previous;
  // Copied before the entry is overwritten, or the menu to report would be lost. It stays null if
  // the window had no menu of its own, even when it was showing the app menu.
  if (auto it = window_menus_.find(label); it != window_menus_.end()) previous = it->second;
  window_menus_.insert_or_assign(label, *menu);
  if (auto shown = show_bar(*window, *menu); !shown) return request.reject(shown.error().message);
  request.resolve(previous ? rid_and_id(request.webview_label, previous) : json());
}

// The macOS application's Window and Help menus: nothing to do elsewhere,
// but the rid is still checked.
void MenuGroup::macos_only(CommandRequest& request) {
  // The kind is fixed to submenu, so the rid of a top-level menu is rejected although the command
  // otherwise does nothing.
  auto rid = u32_argument(request, request.command, "rid");
  if (!rid) return request.reject(rid.error().message);
  if (auto menu = resolve(request.webview_label, ItemRef{*rid, MenuKind::submenu}); !menu) {
    return request.reject(menu.error().message);
  }
  request.resolve(nullptr);
}

// Answers from the tree, not the platform. For a predefined item made without a text, that is the
// standard text filled in at creation.
void MenuGroup::text(CommandRequest& request) {
  auto node = target(request, has_text);
  if (!node) return request.reject(node.error().message);
  request.resolve((*node)->state.text);
}

// The item is shared by every place that holds it, so one change here applies wherever it appears.
void MenuGroup::set_text(CommandRequest& request) {
  auto node = target(request, has_text);
  if (!node) return request.reject(node.error().message);
  auto text = string_argument(request, request.command, "text");
  if (!text) return request.reject(text.error().message);
  (*node)->state.text = std::move(*text);
  // The platform gets the state as it is now, so this has to follow the assignment.
  state_changed(**node);
  request.resolve(nullptr);
}

void MenuGroup::is_enabled(CommandRequest& request) {
  auto node = target(request, has_text);
  if (!node) return request.reject(node.error().message);
  // The item's own flag only; a disabled submenu above it does not change the answer.
  request.resolve((*node)->state.enabled);
}

void MenuGroup::set_enabled(CommandRequest& request) {
  auto node = target(request, has_text);
  if (!node) return request.reject(node.error().message);
  auto enabled = bool_argument(request, "enabled");
  // A missing or wrong value is rejected before the state is touched, so the item keeps its old
  // setting.
  if (!enabled) return request.reject(enabled.error().message);
  (*node)->state.enabled = *enabled;
  state_changed(**node);
  request.resolve(nullptr);
}

// Limited to the kinds an accelerator can trigger: plain, check and icon items. Submenus, menus
// and predefined items are rejected by target().
void MenuGroup::set_accelerator(CommandRequest& request) {
  auto node = target(request, takes_accelerator);
  if (!node) return request.reject(node.error().message);
  auto accelerator = accelerator_argument(request);
  // Parsed in full before the assignment, so a bad accelerator leaves the old one working.
  if (!accelerator) return request.reject(accelerator.error().message);
  (*node)->state.accelerator = std::move(*accelerator);
  state_changed(**node);
  request.resolve(nullptr);
}

void MenuGroup::is_checked(CommandRequest& request) {
  auto node = target(request, is_check);
  if (!node) return request.reject(node.error().message);
  // Reflects the user's clicks as well as set_checked, since activated() writes the state the
  // platform reports into the same field.
  request.resolve((*node)->state.checked);
}

// Sets the mark from the page's side. It does not go through activated(), so no handler is called
// here.
void MenuGroup::set_checked(CommandRequest& request) {
  auto node = target(request, is_check);
  if (!node) return request.reject(node.error().message);
  auto checked = bool_argument(request, "checked");
  if (!checked) return request.reject(checked.error().message);
  (*node)->state.checked = *checked;
  state_changed(**node);
  request.resolve(nullptr);
}

void MenuGroup::set_icon(CommandRequest& request) {
  auto node = target(request, is_icon);
  if (!node) return request.reject(node.error().message);
  auto icon = icon_argument(request);
  if (!icon) return request.reject(icon.error().message);
  std::shared_ptr<const DecodedImage> pixels;
  // With no rid given, `pixels` stays null and the assignment below removes the icon.
  if (*icon) {
    auto image = table().get<ImageResource>(request.webview_label, **icon);
    if (!image) return request.reject(image.error().message);
    // Shares ownership of the whole image resource, as in new_item(), so the icon outlives the
    // page's rid.
    pixels = std::shared_ptr<const DecodedImage>(*image, &(*image)->image);
  }
  (*node)->state.icon = std::move(pixels);
  state_changed(**node);
  request.resolve(nullptr);
}

// The menu shown in the window as its bar or its popup, by handle.
Node MenuGroup::shown_root(const std::string& window_label, MenuItemHandle handle) const {
  // The window's own bar and popup are tried first. The handle must match too, since a window can
  // have both at once.
  for (const auto* held : {&window_menus_, &popups_}) {
    if (auto it = held->find(window_label); it != held->end() && it->second->handle == handle) return it->second;
  }
  // The app menu is kept once, not per window, so it is compared last. Null tells activated() to
  // ignore the event.
  return app_menu_ && app_menu_->handle == handle ? app_menu_ : nullptr;
}

// Finds the chosen item along the path it was reached by, from the menu
// shown in the window, and sends its id to the nearest live handler: the
// item's own, else that of the closest menu or submenu above it.
void MenuGroup::activated(WindowId window, const MenuActivation& activation) {
  // An empty path has no first handle to read. A null shell means no command has run yet, so no
  // menu can exist.
  if (activation.path.empty() || shell_ == nullptr) return;
  std::string window_label;
  // The event gives a window id but the menus are kept by label, so the label is found by trying
  // each window.
  for (const auto& label : shell_->window_labels()) {
    if (shell_->window_id(label) == window) window_label = label;
  }
  if (window_label.empty()) return;
  // The path begins with the root's handle. For the path 12, 5, 9, menu 12 must be shown in this
  // window, 5 is looked up among its items and 9 among those of 5.
  Node root = shown_root(window_label, activation.path.front());
  if (!root) return;
  // Holds every node from the root to the chosen item. The shared pointers keep them alive through
  // the calls below, and the order is what the handler search walks back over.
  std::vector<Node> chain{root};
  // Starts at 1 because the first handle was matched to the root above.
  for (std::size_t i = 1; i < activation.path.size(); ++i) {
    const auto& items = chain.back()->items;
    auto next = std::find_if(items.begin(), items.end(),
                             [&](const Node& item) { return item->handle == activation.path[i]; });
    // The tree may have changed since the platform's copy was shown. An item no longer on that
    // path is ignored, and no handler hears of it.
    if (next == items.end()) return;
    chain.push_back(*next);
  }
  MenuNode& item = *chain.back();
  // The platform has already switched the mark in the place that was clicked. The tree takes the
  // reported value instead of flipping its own, so a repeated report changes nothing.
  if (activation.checked && item.kind == MenuKind::check && item.state.checked != *activation.checked) {
    item.state.checked = *activation.checked;
    state_changed(item);  // the item's other places follow
  }
  // Goes from the item up to the root. If the item has no handler but its submenu has, the
  // submenu's channel gets the message, still with the chosen item's id. At most one handler is
  // called.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    // The lock fails for a node without a handler and for one whose channel has gone, and the
    // search moves on up in both cases.
    if (auto channel = (*it)->handler.lock()) return channel->send(item.id);
  }
}

}  // namespace

// One MenuGroup serves all windows and web views, so a menu made by one page can be the app menu
// shown in another's window.
std::unique_ptr<Plugin> make_menu_group() {
  auto group = std::make_shared<MenuGroup>();
  // Turns a member function into a table handler. Each handler goes through run(), which sets the
  // shell, and holds the group, keeping it alive as long as the table.
  auto command = [group](MenuGroup::Command which) -> CommandGroup::Handler {
    return [group, which](ShellHandle& shell, CommandRequest& request) { group->run(shell, request, which); };
  };
  auto plugin = std::make_unique<CommandGroup>(
      "menu", CommandGroup::Table{
                  {"new", command(&MenuGroup::new_item)},
                  {"append", command(&MenuGroup::append)},
                  {"prepend", command(&MenuGroup::prepend)},
                  {"insert", command(&MenuGroup::insert)},
                  {"remove", command(&MenuGroup::remove)},
                  {"remove_at", command(&MenuGroup::remove_at)},
                  {"items", command(&MenuGroup::items)},
                  {"get", command(&MenuGroup::get)},
                  {"popup", command(&MenuGroup::popup)},
                  {"create_default", command(&MenuGroup::create_default)},
                  {"set_as_app_menu", command(&MenuGroup::set_as_app_menu)},
                  {"set_as_window_menu", command(&MenuGroup::set_as_window_menu)},
                  {"set_as_windows_menu_for_nsapp", command(&MenuGroup::macos_only)},
                  {"set_as_help_menu_for_nsapp", command(&MenuGroup::macos_only)},
                  {"text", command(&MenuGroup::text)},
                  {"set_text", command(&MenuGroup::set_text)},
                  {"is_enabled", command(&MenuGroup::is_enabled)},
                  {"set_enabled", command(&MenuGroup::set_enabled)},
                  {"set_accelerator", command(&MenuGroup::set_accelerator)},
                  {"is_checked", command(&MenuGroup::is_checked)},
                  {"set_checked", command(&MenuGroup::set_checked)},
                  {"set_icon", command(&MenuGroup::set_icon)},
              });
  // Choices arrive as platform events, not as page commands, so they need this listener beside the
  // table. Events of other types are ignored.
  plugin->listen([group](const BackendEvent& event) {
    if (const auto* activation = std::get_if<MenuActivation>(&event.what)) group->activated(event.window, *activation);
  });
  return plugin;
}

}  // namespace kestrel
