#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>

#include "backend_under_test.hpp"
#include "window_manager.hpp"

// Last: Xlib's macros (None, Bool, ...) clash with names in the headers above.
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace kestrel::conformance {
namespace {

// On X11 maximising, frames and focus are a window manager's work, as on
// any X desktop: openbox runs for the whole program. A Wayland compositor
// is its own manager.
class WindowManagerOnX11 : public ::testing::Environment {
 public:
  void SetUp() override {
#ifdef GDK_WINDOWING_X11
    if (!gtk_init_check(nullptr, nullptr) || !GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
    auto manager = e2e::WindowManager::start();
    ASSERT_TRUE(manager) << manager.error().message;
    manager_.emplace(std::move(*manager));
#endif
  }
  void TearDown() override { manager_.reset(); }

 private:
  std::optional<e2e::WindowManager> manager_;
};

[[maybe_unused]] const ::testing::Environment* const window_manager =
    ::testing::AddGlobalTestEnvironment(new WindowManagerOnX11);

GtkWidget* find_menu_bar(GtkWidget* widget) {
  if (GTK_IS_MENU_BAR(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
    found = find_menu_bar(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  return found;
}

GtkWidget* item_labelled(GtkWidget* shell, const std::string& text) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  GtkWidget* found = nullptr;
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
    auto* item = GTK_WIDGET(child->data);
    const char* label = GTK_IS_MENU_ITEM(item) ? gtk_menu_item_get_label(GTK_MENU_ITEM(item)) : nullptr;
    if (label != nullptr && text == label) found = item;
  }
  g_list_free(children);
  return found;
}

// The user's choice, as GTK delivers it: the item's "activate" signal.
bool choose_menu_item(Platform&, const std::string& title, const std::vector<std::string>& texts) {
  GtkWidget* shell = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(w->data));
    if (t != nullptr && title == t) shell = find_menu_bar(GTK_WIDGET(w->data));
  }
  g_list_free(windows);
  GtkWidget* item = nullptr;
  for (const auto& text : texts) {
    if (shell == nullptr || (item = item_labelled(shell, text)) == nullptr) return false;
    shell = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
  }
  if (item == nullptr || !gtk_widget_is_sensitive(item)) return false;
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  return true;
}

}  // namespace

BackendUnderTest backend_under_test() { return {"gtk", make_gtk_platform, "", choose_menu_item}; }

}  // namespace kestrel::conformance
