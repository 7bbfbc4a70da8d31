#pragma once
// What the WebKitGTK engine needs of the GTK window system it puts its web
// views in: the window itself, where the web view goes, and word when the
// window goes. Internal to the GTK backend.

#include <gtk/gtk.h>

#include <functional>

#include "kestrel/backend/window_system.hpp"

namespace kestrel::gtk {

class WindowHost {
 public:
  // Null when `window` does not exist.
  virtual GtkWindow* gtk_window(WindowId window) const = 0;

  // The vertical box that fills the window: a web view goes in at its end,
  // expanding, and a menu bar, if any, sits above it at its start. Null
  // when `window` does not exist.
  virtual GtkBox* content_box(WindowId window) const = 0;

  // `on_gone` learns of each window as it is destroyed, while its children
  // (the web view among them) still exist, and before WindowDestroyed is
  // sent. One listener: a later call replaces it.
  virtual void on_window_gone(std::function<void(WindowId)> on_gone) = 0;

 protected:
  ~WindowHost() = default;
};

}  // namespace kestrel::gtk
