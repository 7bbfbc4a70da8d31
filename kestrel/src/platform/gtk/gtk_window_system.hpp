#pragma once
// The GTK backend's window system: one GtkWindow per window, holding a
// vertical content box (a menu bar at its start, the web view below it),
// and the windows' events, queries, actions and menus. The web engine
// reaches the windows through WindowHost. See window_attributes.hpp for
// how a definition maps, window_events.hpp for what is reported.

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "kestrel/backend/window_system.hpp"
#include "platform/gtk/backend_events.hpp"
#include "platform/gtk/menus.hpp"
#include "platform/gtk/window_events.hpp"
#include "platform/gtk/window_host.hpp"
#include "platform/gtk/window_queries.hpp"

namespace kestrel::gtk {

class GtkWindowSystem final : public WindowSystem, public WindowHost {
 public:
  explicit GtkWindowSystem(const BackendEvents& events);
  GtkWindowSystem(const GtkWindowSystem&) = delete;
  GtkWindowSystem& operator=(const GtkWindowSystem&) = delete;
  // Destroys the windows still open, without WindowDestroyed events.
  ~GtkWindowSystem() override;

  bool has_windows() const { return !windows_.empty(); }

  Result<WindowId> create_window(const WindowDefinition& def, const Image* icon) override;
  void close_all_windows() override;

  std::optional<std::string> window_title(WindowId window) const override;
  std::optional<WindowState> window_state(WindowId window) const override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  std::optional<Monitor> window_monitor(WindowId window) const override;
  std::optional<DesktopPoint> cursor_position() const override;

  Result<void> toggle_maximize(WindowId window) override;
  Result<void> start_dragging(WindowId window) override;

  Result<void> set_menu_bar(WindowId window, std::optional<MenuEntry> bar) override;
  Result<void> popup_menu(WindowId window, MenuEntry menu, std::optional<PhysicalPosition> position) override;
  void set_menu_items(MenuItemHandle container, const std::vector<MenuEntry>& items) override;
  void update_menu_item(MenuItemHandle item, const MenuItemState& state) override;

  // ---- WindowHost ----
  GtkWindow* gtk_window(WindowId window) const override;
  GtkBox* content_box(WindowId window) const override;
  void on_window_gone(std::function<void(WindowId)> on_gone) override;

 private:
  struct ShellWindow {
    GtkWidget* widget = nullptr;
    GtkWidget* content = nullptr;  // the vertical box filling the window
    std::string label;
    gulong destroy_handler = 0;
    WindowHints hints;  // what GTK cannot read back
    std::unique_ptr<WindowEvents> events;
  };

  void window_destroyed(WindowId id);
  // The web view in window `id`'s content box, if it has one yet.
  WebKitWebView* web_view_of(WindowId id) const;

  const BackendEvents& events_;
  Menus menus_;
  std::map<WindowId, ShellWindow> windows_;
  WindowId next_window_ = 1;
  std::function<void(WindowId)> on_window_gone_;
};

}  // namespace kestrel::gtk
