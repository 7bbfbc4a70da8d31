#pragma once
// The GTK backend's desktop services: GIO's network monitor, whose changes
// of route come out as NetworkReachable events, only on the way back from
// no network.

#include <gio/gio.h>

#include "kestrel/backend/desktop_services.hpp"
#include "platform/gtk/backend_events.hpp"

namespace kestrel::gtk {

class GioDesktopServices final : public DesktopServices {
 public:
  explicit GioDesktopServices(const BackendEvents& events) : events_(events) {}
  GioDesktopServices(const GioDesktopServices&) = delete;
  GioDesktopServices& operator=(const GioDesktopServices&) = delete;
  ~GioDesktopServices() override;

  void watch_network() override;

 private:
  static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);

  const BackendEvents& events_;
  gulong network_handler_ = 0;
  bool network_available_ = true;
};

}  // namespace kestrel::gtk
