#include "platform/gtk/gtk_platform.hpp"

#include <gtk/gtk.h>

#include <string>
#include <utility>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace kestrel::gtk {

Capabilities display_capabilities(GdkDisplay* display) {
  Capabilities can;
  can.web_views = true;
  can.window_position = true;
  can.cursor_position = true;
  can.window_dragging = true;
  can.menus = true;
  can.inspector = true;
  can.process_control = true;
  can.file_drops = true;
  can.network_watching = true;
#ifdef GDK_WINDOWING_WAYLAND
  if (display != nullptr && GDK_IS_WAYLAND_DISPLAY(display)) {
    can.window_position = false;
    can.cursor_position = false;
  }
#else
  (void)display;
#endif
  return can;
}

GtkPlatform::GtkPlatform() = default;

Result<void> GtkPlatform::init(EventSink sink) {
  events_.connect(std::move(sink));
  if (initialized_) return {};
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return make_error(std::string("failed to initialize GTK: cannot open display") +
                      (display != nullptr && *display != '\0' ? std::string(" ") + display : ""));
  }
  // Closing the windows flushes the web profiles and ends the loop the
  // normal way, through the shell's exit logic; with no window left
  // nothing else would end it.
  loop_.catch_quit_signals([this] {
    if (windows_.has_windows()) {
      windows_.close_all_windows();
    } else {
      loop_.exit(0);
    }
  });
  capabilities_ = display_capabilities(gdk_display_get_default());
  initialized_ = true;
  return {};
}

}  // namespace kestrel::gtk

namespace kestrel {

std::unique_ptr<Platform> make_gtk_platform() { return std::make_unique<gtk::GtkPlatform>(); }

}  // namespace kestrel
