/*
 * Keeps a table from window id to GTK widgets, and answers every query or action by looking the id
 * up there first. A window enters the table in create_window() and leaves it in
 * window_destroyed(), which GTK's "destroy" signal triggers whoever closed the window. That
 * handler removes the entry, then tells the on_window_gone() listener, then sends WindowDestroyed,
 * so neither finds the id any more. Menus live in a separate object that reaches back through
 * callbacks taking a window id.
 */
#include "platform/gtk/gtk_window_system.hpp"

#include <webkit2/webkit2.h>

#include <utility>
#include <vector>

#include "platform/gtk/monitors.hpp"
#include "platform/gtk/window_actions.hpp"
#include "platform/gtk/window_attributes.hpp"

namespace kestrel::gtk {
namespace {

// Carried by the "destroy" handler, since a signal passes only one pointer. One is allocated per
// window and freed by the handler's closure notify, whether the handler is disconnected or the
// widget goes.
struct WindowTag {
  GtkWindowSystem* system;
  WindowId id;
};

// Shared by the actions that fail on an unknown id; the queries return an empty optional instead.
Error no_window(WindowId window) { return Error{"no window " + std::to_string(window)}; }

}  // namespace

// The callbacks capture `this` and look windows up when called, so they hold no widget pointer
// that could outlive its window. `events` is kept by reference and must outlive this object.
GtkWindowSystem::GtkWindowSystem(const BackendEvents& events)
    : events_(events),
      menus_(MenuHost{
          [this](WindowId id) { return gtk_window(id); },
          [this](WindowId id) { return web_view_of(id); },
          [this](WindowId id) { return content_box(id); },
          [this] { close_all_windows(); },
          [this](WindowId id, MenuActivation activation) { events_.send(id, std::move(activation)); },
      }) {}

GtkWindowSystem::~GtkWindowSystem() {
  // The table is emptied before any widget goes, so code that runs during the teardown finds no
  // window by id. menus_ is still alive at this point, and its own "destroy" handlers run as
  // usual.
  auto windows = std::exchange(windows_, {});
  for (auto& [id, window] : windows) {
    // Without this, window_destroyed() would run for each window, calling the listener in the
    // middle of the destructor.
    g_signal_handler_disconnect(window.widget, window.destroy_handler);
    window.events.reset();
    gtk_widget_destroy(window.widget);
  }
}

Result<WindowId> GtkWindowSystem::create_window(const WindowDefinition& def, const Image* icon) {
  GtkWindow* owner = nullptr;
  if (def.parent) {
    for (const auto& [id, window] : windows_) {
      // A parent label that matches no window leaves the owner null, and the window is made
      // without one. Should two windows share the label, the one with the higher id wins, as the
      // loop does not stop at the first.
      if (window.label == *def.parent) owner = GTK_WINDOW(window.widget);
    }
  }
  auto made = make_window(def, icon, owner);
  if (!made) return made.error();
  // Taken only after make_window() succeeded, so a failure uses up no id. Ids start at 1 and count
  // up without reuse: closing window 2 and opening another gives 3, and a stale 2 finds nothing.
  const WindowId id = next_window_++;
  // A map reference stays valid while other windows are added, so `window` can be used down to the
  // end of the method.
  ShellWindow& window = windows_[id];
  window.widget = *made;
  window.label = def.label;
  window.hints = WindowHints{def.maximizable, def.minimizable};
  // A box, so that a menu bar can go above the web view (menus.hpp).
  window.content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window.widget), window.content);
  gtk_widget_show(window.content);
  // Before the window shows, so that where it is first shown counts.
  window.events = std::make_unique<WindowEvents>(
      GTK_WINDOW(window.widget), [this, id](BackendEventKind what) { events_.send(id, std::move(what)); });
  // The handler's id is kept so that the destructor can disconnect it.
  window.destroy_handler = g_signal_connect_data(
      window.widget, "destroy",
      G_CALLBACK(+[](GtkWidget*, gpointer tag) {
        auto* t = static_cast<WindowTag*>(tag);
        t->system->window_destroyed(t->id);
      }),
      new WindowTag{this, id}, [](gpointer tag, GClosure*) { delete static_cast<WindowTag*>(tag); },
      GConnectFlags{});
  // Last, once the entry, the events and the destroy handler are in place, so whatever showing the
  // window sets off finds them ready.
  present_window(window.widget, def);
  return id;
}

// Runs while the window still holds its children: the engine forgets the
// web view before it is destroyed with them.
void GtkWindowSystem::window_destroyed(WindowId id) {
  auto found = windows_.find(id);
  if (found == windows_.end()) return;
  // Erasing first makes the id unknown to everything called below, and a listener that opens or
  // closes windows cannot invalidate `found`.
  windows_.erase(found);
  if (on_window_gone_) {
    // A copy is called, so a listener that replaces itself through on_window_gone() does not
    // destroy the function while it runs.
    auto gone = on_window_gone_;
    gone(id);
  }
  events_.send(id, WindowDestroyed{});
}

void GtkWindowSystem::close_all_windows() {
  std::vector<WindowId> ids;
  // The ids are copied because each destroy erases its entry from windows_ by way of
  // window_destroyed(), which would invalidate a loop over the map. With windows 1, 2 and 3, if
  // closing 1 also closes 3, the lookup below skips 3.
  for (const auto& [id, window] : windows_) ids.push_back(id);
  for (WindowId id : ids) {
    // What an earlier window's WindowDestroyed set off may have closed this one already.
    if (auto found = windows_.find(id); found != windows_.end()) gtk_widget_destroy(found->second.widget);
  }
}

GtkWindow* GtkWindowSystem::gtk_window(WindowId id) const {
  auto found = windows_.find(id);
  return found != windows_.end() ? GTK_WINDOW(found->second.widget) : nullptr;
}

GtkBox* GtkWindowSystem::content_box(WindowId id) const {
  auto found = windows_.find(id);
  return found != windows_.end() ? GTK_BOX(found->second.content) : nullptr;
}

void GtkWindowSystem::on_window_gone(std::function<void(WindowId)> on_gone) { on_window_gone_ = std::move(on_gone); }

// Looks through the content box instead of keeping a pointer, so there is nothing to reset when
// the view is destroyed. Null if the window is unknown or holds no view yet.
WebKitWebView* GtkWindowSystem::web_view_of(WindowId id) const {
  GtkBox* content = content_box(id);
  if (content == nullptr) return nullptr;
  WebKitWebView* view = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(content));
  for (GList* child = children; child != nullptr; child = child->next) {
    if (WEBKIT_IS_WEB_VIEW(child->data)) view = WEBKIT_WEB_VIEW(child->data);
  }
  // Frees the list only; the children still belong to the box.
  g_list_free(children);
  return view;
}

std::optional<std::string> GtkWindowSystem::window_title(WindowId window) const {
  GtkWindow* gtk = gtk_window(window);
  if (gtk == nullptr) return std::nullopt;
  const char* title = gtk_window_get_title(gtk);
  // An untitled window gives an empty string, which keeps it distinct from an unknown window's
  // empty optional.
  return std::string(title != nullptr ? title : "");
}

std::optional<WindowState> GtkWindowSystem::window_state(WindowId window) const {
  auto found = windows_.find(window);
  if (found == windows_.end()) return std::nullopt;
  return read_window_state(GTK_WINDOW(found->second.widget), found->second.hints);
}

std::vector<Monitor> GtkWindowSystem::monitors() const { return display_monitors(gdk_display_get_default()); }

std::optional<Monitor> GtkWindowSystem::primary_monitor() const {
  return display_primary_monitor(gdk_display_get_default());
}

std::optional<Monitor> GtkWindowSystem::window_monitor(WindowId window) const {
  GtkWindow* gtk = gtk_window(window);
  if (gtk == nullptr) return std::nullopt;
  return monitor_of_window(gtk);
}

std::optional<DesktopPoint> GtkWindowSystem::cursor_position() const {
  return pointer_position(gdk_display_get_default());
}

Result<void> GtkWindowSystem::toggle_maximize(WindowId window) {
  GtkWindow* gtk = gtk_window(window);
  if (gtk == nullptr) return no_window(window);
  toggle_maximized(gtk);
  return {};
}

Result<void> GtkWindowSystem::start_dragging(WindowId window) {
  GtkWindow* gtk = gtk_window(window);
  if (gtk == nullptr) return no_window(window);
  return begin_move_from_last_press(gtk);
}

Result<void> GtkWindowSystem::set_menu_bar(WindowId window, std::optional<MenuEntry> bar) {
  return menus_.set_bar(window, std::move(bar));
}

Result<void> GtkWindowSystem::popup_menu(WindowId window, MenuEntry menu, std::optional<PhysicalPosition> position) {
  // The entry lives only for this call, while the menu stays open after it returns, so whatever
  // the menu needs later has to be copied out of it.
  return menus_.popup(window, menu, position);
}

void GtkWindowSystem::set_menu_items(MenuItemHandle container, const std::vector<MenuEntry>& items) {
  menus_.set_items(container, items);
}

void GtkWindowSystem::update_menu_item(MenuItemHandle item, const MenuItemState& state) { menus_.update(item, state); }

}  // namespace kestrel::gtk
