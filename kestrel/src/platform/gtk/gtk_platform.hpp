#pragma once
// The GTK 3 + WebKitGTK backend: its four parts, sharing the one way
// events leave it, and what it can do on the display it connected to
// (docs/gtk-backend.md).

#include <gdk/gdk.h>

#include "kestrel/platform.hpp"
#include "platform/gtk/backend_events.hpp"
#include "platform/gtk/gio_desktop_services.hpp"
#include "platform/gtk/glib_loop.hpp"
#include "platform/gtk/gtk_window_system.hpp"
#include "platform/gtk/webkit_engine.hpp"

namespace kestrel::gtk {

// What the backend can do on `display`. Wayland gives a client neither its
// windows' place on the desktop nor the pointer's; everything else works
// on every GDK display. A move still starts from a held press there (the
// compositor takes it over, as an X11 window manager does).
Capabilities display_capabilities(GdkDisplay* display);

class GtkPlatform final : public Platform {
 public:
  GtkPlatform();
  GtkPlatform(const GtkPlatform&) = delete;
  GtkPlatform& operator=(const GtkPlatform&) = delete;
  ~GtkPlatform() override = default;

  // Nothing before init(): the display decides.
  Capabilities capabilities() const override { return capabilities_; }
  Result<void> init(EventSink sink) override;

  EventLoop& loop() override { return loop_; }
  WindowSystem& window_system() override { return windows_; }
  WebEngine& web_engine() override { return engine_; }
  DesktopServices& desktop_services() override { return desktop_; }

 private:
  // Destroyed in reverse: the engine forgets its web views before the
  // windows holding them go, and the loop's sources go last.
  BackendEvents events_;
  GlibLoop loop_;
  GtkWindowSystem windows_{events_};
  WebKitEngine engine_{events_, windows_};
  GioDesktopServices desktop_{events_};
  Capabilities capabilities_;
  bool initialized_ = false;
};

}  // namespace kestrel::gtk
