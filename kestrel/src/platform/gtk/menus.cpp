/*
 * Builds GTK menus from MenuEntry trees and keeps one Placement for each widget it makes, so that
 * one menu item can be shown in several windows at once. set_bar() and popup() create a Root and a
 * top widget, then fill() and build_item() call each other down the tree, registering each widget
 * through place(). set_items() and update() find the widgets of a handle by the last element of
 * their paths. A choice travels the other way, from on_item_activate() to activated(), which runs
 * predefined items here and reports the rest to the host. Destroying a widget is what frees its
 * Placement, through forget().
 */
#include "platform/gtk/menus.hpp"

#include <algorithm>
#include <utility>

#include "platform/gtk/idle_task.hpp"
#include "platform/gtk/window_actions.hpp"

namespace kestrel::gtk {

namespace {

// A popup goes once it closes; later, because it closes before the chosen
// item is activated.
void destroy_when_idle(GtkMenuShell* menu, gpointer) {
  // The idle source owns a reference to the menu, released by its destroy notify. If the window
  // closes first and takes the popup with it, the pointer is still valid when the callback runs.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer widget) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(widget));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(menu), g_object_unref);
}

// Null means the item is no editing command; run_predefined() relies on that to go on to the
// window commands.
const char* editing_command(PredefinedMenuItem item) {
  switch (item) {
    case PredefinedMenuItem::copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case PredefinedMenuItem::cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case PredefinedMenuItem::paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case PredefinedMenuItem::select_all:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    case PredefinedMenuItem::undo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case PredefinedMenuItem::redo:
      return WEBKIT_EDITING_COMMAND_REDO;
    default:
      return nullptr;
  }
}

// The dialog is shown without waiting for an answer, so the caller returns at once. The response
// handler is then what destroys it, whichever button or close request caused the response.
void show_about(GtkWindow* parent, const AboutDetails& about) {
  GtkWidget* dialog = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), about.name.c_str());
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), about.version.c_str());
  if (parent != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    // Without this the dialog would stay open after its parent is gone.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  }
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkDialog* shown, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(shown)); }),
                   nullptr);
  gtk_widget_show(dialog);
}

void toggle_fullscreen(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  // The state is read from the GDK window, so it also reflects a change the window manager made. A
  // window not yet realized has none and counts as not fullscreen, so it is asked to become so.
  const bool fullscreen = surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (fullscreen) {
    gtk_window_unfullscreen(window);
  } else {
    gtk_window_fullscreen(window);
  }
}

}  // namespace

Menus::Menus(MenuHost host) : host_(std::move(host)) {}

// Emptying windows_ first matters: destroying a popup calls forget(), which erases the popup from
// the lists in windows_. Were this list still in there, it would change under the loop.
Menus::~Menus() {
  // Windows still open keep their bars; their widgets no longer report here.
  auto windows = std::exchange(windows_, {});
  for (auto& [id, menus] : windows) {
    g_signal_handler_disconnect(menus.window, menus.destroy_handler);
    for (GtkWidget* popup : menus.popups) gtk_widget_destroy(popup);
  }
  // What is left belongs to bars that outlive this object. Their "destroy" and "activate" handlers
  // carry the Placement's address, so they must be disconnected before the placements are freed
  // with the members.
  for (auto& placement : placements_) {
    g_signal_handlers_disconnect_by_data(placement->widget, placement.get());
  }
}

// Makes the window's entry on its first use, which connects the "destroy" handler once per window.
// Null when the host does not know the id, and then no entry is left behind.
Menus::WindowMenus* Menus::window_menus(WindowId window) {
  if (auto found = windows_.find(window); found != windows_.end()) return &found->second;
  GtkWindow* gtk_window = host_.window(window);
  if (gtk_window == nullptr) return nullptr;
  WindowMenus& menus = windows_[window];
  menus.window = gtk_window;
  menus.destroy_handler = g_signal_connect(gtk_window, "destroy", G_CALLBACK(on_window_destroy), this);
  return &menus;
}

void Menus::on_window_destroy(GtkWidget* window, gpointer self) { static_cast<Menus*>(self)->window_destroyed(window); }

// Runs while the window still holds its children: the bar goes with them,
// the popups, which are windows of their own, go here.
void Menus::window_destroyed(GtkWidget* window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (GTK_WIDGET(it->second.window) != window) continue;
    // The popups are moved out and the entry erased before any popup is destroyed, because
    // forget() would otherwise edit the list being walked.
    auto popups = std::move(it->second.popups);
    windows_.erase(it);
    for (GtkWidget* popup : popups) gtk_widget_destroy(popup);
    // The erase invalidated `it`, so the loop must not go on.
    return;
  }
}

// Registers a widget and copies what a later activation needs, as the entry may be gone by then.
// The Placement sits behind a unique_ptr, so its address stays the same while placements_ grows;
// signal handlers and the returned reference depend on that. The reference is good until the
// widget is destroyed.
Menus::Placement& Menus::place(const std::shared_ptr<Root>& root, std::vector<MenuItemHandle> path,
                               const MenuEntry& entry, GtkWidget* widget) {
  auto placement = std::make_unique<Placement>();
  placement->owner = this;
  placement->root = root;
  placement->path = std::move(path);
  placement->kind = entry.kind;
  placement->predefined = entry.predefined;
  placement->about = entry.about;
  placement->widget = widget;
  g_signal_connect(widget, "destroy", G_CALLBACK(on_widget_destroy), placement.get());
  placements_.push_back(std::move(placement));
  return *placements_.back();
}

void Menus::on_widget_destroy(GtkWidget*, gpointer placement) {
  auto* p = static_cast<Placement*>(placement);
  // This frees the Placement, so `p` must not be used afterwards.
  p->owner->forget(p);
}

void Menus::forget(Placement* placement) {
  for (auto& [id, menus] : windows_) {
    // Clearing the pointer here is what lets set_bar() and the destructors treat a stored bar or
    // popup as alive. For ordinary items neither comparison matches.
    if (menus.bar == placement->widget) menus.bar = nullptr;
    std::erase(menus.popups, placement->widget);
  }
  // Comes last, since it frees the object whose widget the loop above compares.
  std::erase_if(placements_, [placement](const auto& held) { return held.get() == placement; });
}

// Appends after whatever the shell already holds; set_items() empties the shell first. An empty
// list adds nothing.
void Menus::fill(GtkWidget* shell, const std::vector<MenuEntry>& items, const std::shared_ptr<Root>& root,
                 const std::vector<MenuItemHandle>& path) {
  for (const auto& entry : items) {
    GtkWidget* item = build_item(entry, root, path);
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
  }
}

GtkWidget* Menus::build_item(const MenuEntry& entry, const std::shared_ptr<Root>& root,
                             const std::vector<MenuItemHandle>& parent_path) {
  std::vector<MenuItemHandle> path = parent_path;
  // The path runs from the root to the item itself. For a bar A with a submenu B that holds an
  // item C, it is A, B, C, so back() names the item and the front names the menu it was reached
  // through.
  path.push_back(entry.handle);
  const bool separator = entry.kind == MenuKind::predefined && entry.predefined == PredefinedMenuItem::separator;
  GtkWidget* widget = nullptr;
  GtkWidget* label = nullptr;
  GtkWidget* image = nullptr;
  if (separator) {
    widget = gtk_separator_menu_item_new();
  } else if (entry.kind == MenuKind::check) {
    // The labels start empty because apply() fills in the text below, the same way a later update
    // does.
    widget = gtk_check_menu_item_new_with_label("");
  } else if (entry.kind == MenuKind::icon) {
    widget = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    image = gtk_image_new();
    label = gtk_accel_label_new("");
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    // The label shows the shortcut of the widget it watches, which has to be the menu item, as
    // that is where apply() adds the accelerator.
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), widget);
    gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(widget), box);
  } else {
    widget = gtk_menu_item_new_with_label("");
  }
  // Placed before its children are built, because they extend this Placement's path.
  Placement& placement = place(root, std::move(path), entry, widget);
  placement.label = label;
  placement.image = image;
  if (entry.kind == MenuKind::submenu) {
    GtkWidget* submenu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(submenu), root->accels.get());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
    // Marks the item as a container: set_items() only considers placements that have a shell.
    placement.shell = submenu;
    fill(submenu, entry.items, root, placement.path);
  } else if (!separator) {
    // Submenus get no handler because GTK activates them when they merely open, which is no choice
    // to report.
    g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), &placement);
  }
  // Needs the label and image set above, as it decides by them where the text and the icon go.
  apply(placement, entry.state);
  // Also shows the box, image and label inside an icon item, which a plain show would leave
  // hidden.
  gtk_widget_show_all(widget);
  return widget;
}

// Brings one widget in line with a state, both for a new item and for a later update. Everything
// is set afresh except the accelerator, which is only touched when it changed.
void Menus::apply(Placement& placement, const MenuItemState& state) {
  GtkWidget* widget = placement.widget;
  // Roots (a bar, a popup) show no state of their own.
  if (!GTK_IS_MENU_ITEM(widget) || GTK_IS_SEPARATOR_MENU_ITEM(widget)) return;
  if (placement.label != nullptr) {
    gtk_label_set_text(GTK_LABEL(placement.label), state.text.c_str());
  } else {
    gtk_menu_item_set_label(GTK_MENU_ITEM(widget), state.text.c_str());
  }
  gtk_widget_set_sensitive(widget, state.enabled);
  if (placement.kind == MenuKind::check) {
    // Setting the state emits `activate` when it changes, as a click
    // would; a state the shell gives is no choice of the user's.
    g_signal_handlers_block_by_func(widget, reinterpret_cast<gpointer>(&on_item_activate), &placement);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), state.checked);
    g_signal_handlers_unblock_by_func(widget, reinterpret_cast<gpointer>(&on_item_activate), &placement);
  }
  if (placement.image != nullptr) {
    const int scale = gtk_widget_get_scale_factor(widget);
    auto pixbuf = state.icon ? menu_icon(*state.icon, scale) : nullptr;
    if (pixbuf) {
      // The surface carries the scale, so the icon stays sharp: at scale 2, a pixbuf 32 pixels
      // wide takes up 16 logical pixels.
      cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(pixbuf.get(), scale, nullptr);
      gtk_image_set_from_surface(GTK_IMAGE(placement.image), surface);
      // The image holds its own reference to the surface, so ours is dropped here.
      cairo_surface_destroy(surface);
    } else {
      gtk_image_clear(GTK_IMAGE(placement.image));
    }
  }
  auto accel = state.accelerator ? accel_key(*state.accelerator) : std::nullopt;
  // The old key has to be removed before the new one is added, or both would trigger the item.
  // Going from Ctrl+S to Ctrl+D removes the first, adds the second and remembers it; an update
  // that only changes the text skips all of this.
  if (accel != placement.accel && placement.root->accels) {
    GtkAccelGroup* group = placement.root->accels.get();
    if (placement.accel) gtk_widget_remove_accelerator(widget, group, placement.accel->key, placement.accel->modifiers);
    if (accel) gtk_widget_add_accelerator(widget, "activate", group, accel->key, accel->modifiers, GTK_ACCEL_VISIBLE);
    placement.accel = accel;
  }
}

// Replaces the window's bar, or just removes it when `bar` is empty. The old bar goes first in
// either case.
Result<void> Menus::set_bar(WindowId window, std::optional<MenuEntry> bar) {
  GtkBox* content = host_.content(window);
  WindowMenus* menus = window_menus(window);
  if (menus == nullptr || content == nullptr) return make_error("no window " + std::to_string(window));
  if (menus->bar != nullptr) gtk_widget_destroy(menus->bar);  // forgets it
  if (!bar) return {};
  // The group is made once and kept when bars are swapped, so it is added to the window a single
  // time. Being attached to the window is what makes the bar's shortcuts work while no menu is
  // open.
  if (!menus->accels) {
    menus->accels = adopt(gtk_accel_group_new());
    gtk_window_add_accel_group(menus->window, menus->accels.get());
  }
  // Root gets a reference of its own, so the group lasts as long as the placements that share it,
  // even once the window's entry is erased.
  auto root = std::make_shared<Root>(Root{window, retain(menus->accels.get())});
  GtkWidget* widget = gtk_menu_bar_new();
  Placement& placement = place(root, {bar->handle}, *bar, widget);
  placement.shell = widget;
  fill(widget, bar->items, root, placement.path);
  gtk_box_pack_start(content, widget, FALSE, FALSE, 0);
  // Packing put the bar after the web view; moving it to position 0 places it above.
  gtk_box_reorder_child(content, widget, 0);
  // Showing the bar alone is enough, since build_item() has already shown each item.
  gtk_widget_show(widget);
  menus->bar = widget;
  return {};
}

Result<void> Menus::popup(WindowId window, const MenuEntry& menu, std::optional<PhysicalPosition> position) {
  WindowMenus* menus = window_menus(window);
  WebKitWebView* view = host_.view(window);
  if (menus == nullptr) return make_error("no window " + std::to_string(window));
  GtkWidget* toplevel = GTK_WIDGET(menus->window);
  GdkWindow* surface = gtk_widget_get_window(toplevel);
  // The popup is placed relative to the window's surface, so an unmapped window cannot carry one.
  // All these checks come before anything is built, so failing here leaves nothing to undo.
  if (view == nullptr || surface == nullptr || !gtk_widget_get_mapped(toplevel)) {
    return make_error("the window is not shown, so no menu can open over it");
  }

  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(toplevel));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return make_error("there is no pointer to open the menu with");

  // Where, in the window's own coordinates (logical pixels).
  GdkRectangle rect{0, 0, 1, 1};
  // The position is in physical pixels from the web view's corner. It is first scaled down, then
  // shifted to the window's corner: y = 100 at scale 2, with the view 30 below the top under a
  // menu bar, gives 50 + 30 = 80.
  if (position) {
    const int scale = gtk_widget_get_scale_factor(toplevel);
    gtk_widget_translate_coordinates(GTK_WIDGET(view), toplevel, position->x / scale, position->y / scale, &rect.x,
                                     &rect.y);
  } else {
    // With no position given, the menu opens where the pointer is now.
    gdk_window_get_device_position(surface, pointer, &rect.x, &rect.y, nullptr);
  }

  // The popup has a group of its own, which is not added to the window, so its shortcuts are not
  // mixed with the bar's.
  auto root = std::make_shared<Root>(Root{window, adopt(gtk_accel_group_new())});
  GtkWidget* widget = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(widget), root->accels.get());
  gtk_menu_attach_to_widget(GTK_MENU(widget), toplevel, nullptr);
  Placement& placement = place(root, {menu.handle}, menu, widget);
  placement.shell = widget;
  fill(widget, menu.items, root, placement.path);
  // Recorded so that the popup is destroyed with the window, or with this object, if it is still
  // open then.
  menus->popups.push_back(widget);
  g_signal_connect(widget, "deactivate", G_CALLBACK(destroy_when_idle), nullptr);
  // A command opens it, not a click: GTK still wants an event to take the
  // pointer with, so it gets one made up for the purpose.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  // The event owns a reference to its window and gdk_event_free() drops it, so one has to be added
  // here or the surface would lose a reference it needs.
  trigger->button.window = GDK_WINDOW(g_object_ref(surface));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.x = rect.x;
  trigger->button.y = rect.y;
  gdk_event_set_device(trigger, pointer);
  gtk_menu_popup_at_rect(GTK_MENU(widget), surface, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  // Destroying the widget also takes it out of `popups` through forget(), so a failed attempt
  // leaves no entry.
  if (!gtk_widget_get_visible(widget)) {
    // GTK gives up when it cannot take the pointer and keyboard.
    gtk_widget_destroy(widget);
    return make_error("the menu could not open: another program holds the pointer or keyboard");
  }
  return {};
}

void Menus::set_items(MenuItemHandle container, const std::vector<MenuEntry>& items) {
  // Collected beforehand because the second loop changes placements_: destroying the old items
  // erases from it and fill() appends to it, either of which would invalidate an iterator.
  std::vector<Placement*> shown;
  for (const auto& placement : placements_) {
    if (placement->shell != nullptr && placement->path.back() == container) shown.push_back(placement.get());
  }
  for (Placement* placement : shown) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(placement->shell));
    // GTK returns a fresh list, so destroying the children does not disturb the walk. Each child
    // takes its own Placement, and those of its submenu, with it.
    for (GList* child = children; child != nullptr; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
    g_list_free(children);
    // The container keeps its root and path, so new items report the same window and chain of
    // handles as the old ones did.
    fill(placement->shell, items, placement->root, placement->path);
  }
}

void Menus::update(MenuItemHandle item, const MenuItemState& state) {
  // Walking placements_ directly is fine here, as apply() changes widgets in place and neither
  // adds nor removes any. A handle shown in two windows is updated in both, and one shown nowhere
  // is ignored.
  for (const auto& placement : placements_) {
    if (placement->path.back() == item) apply(*placement, state);
  }
}

void Menus::on_item_activate(GtkMenuItem*, gpointer placement) {
  auto* p = static_cast<Placement*>(placement);
  p->owner->activated(*p);
}

void Menus::activated(const Placement& placement) {
  if (placement.kind == MenuKind::predefined) {
    // Predefined items end here, without a report to the host.
    return run_predefined(placement.root->window, placement.predefined, placement.about);
  }
  // `checked` stays empty for all but check items, so the receiver can tell "not checkable" from
  // "unchecked". The path is copied, so the report does not depend on the placement surviving.
  MenuActivation activation{placement.path, std::nullopt};
  if (placement.kind == MenuKind::check) {
    // GTK has toggled it already.
    activation.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(placement.widget)) != FALSE;
  }
  const WindowId window = placement.root->window;  // the report may rebuild this very menu
  if (host_.activated) host_.activated(window, std::move(activation));
}

void Menus::run_predefined(WindowId window, PredefinedMenuItem item, const std::optional<AboutDetails>& about) {
  // Editing commands come first because they act on the web view and not on the window; without a
  // view they do nothing.
  if (const char* command = editing_command(item)) {
    if (WebKitWebView* view = host_.view(window)) webkit_web_view_execute_editing_command(view, command);
    return;
  }
  GtkWindow* gtk_window = host_.window(window);
  // The window is looked up by id, as it may no longer be there.
  if (gtk_window == nullptr) return;
  switch (item) {
    case PredefinedMenuItem::minimize:
      gtk_window_iconify(gtk_window);
      break;
    case PredefinedMenuItem::maximize:
      toggle_maximized(gtk_window);
      break;
    case PredefinedMenuItem::fullscreen:
      toggle_fullscreen(gtk_window);
      break;
    case PredefinedMenuItem::hide:
      gtk_widget_hide(GTK_WIDGET(gtk_window));
      break;
    case PredefinedMenuItem::about:
      // An item that came without details opens a dialog with default ones.
      show_about(gtk_window, about.value_or(AboutDetails{}));
      break;
    // Not while the menu that holds the item is still being handled.
    case PredefinedMenuItem::close_window:
      later([this, window] {
        // The id is looked up again when the task runs, because the window may have gone in the
        // meantime. gtk_window_close() asks as the title bar's button does, so a "delete-event"
        // handler can still refuse.
        if (GtkWindow* closing = host_.window(window)) gtk_window_close(closing);
      });
      break;
    case PredefinedMenuItem::quit:
      later([this] { host_.quit(); });
      break;
    // Items with no action of their own, and the editing ones dealt with above, end up here.
    default:
      break;
  }
}

// Puts the task off until the loop is back in control. The weak pointer expires with this object,
// so a task still queued then is dropped instead of using a dangling `this`. That check only holds
// if this object is destroyed on the thread that runs the loop.
void Menus::later(std::function<void()> task) {
  add_idle_task([alive = std::weak_ptr<int>(alive_), task = std::move(task)] {
    if (!alive.expired()) task();
  });
}

}  // namespace kestrel::gtk
