/*
 * Subscribes to GIO's default network monitor on request and compares each reported state with the
 * last one stored, to send an event when availability returns.
 */
#include "platform/gtk/gio_desktop_services.hpp"

namespace kestrel::gtk {

GioDesktopServices::~GioDesktopServices() {
  // The monitor is shared and outlives this object; a handler left connected would use a dangling
  // self.
  if (network_handler_ != 0) g_signal_handler_disconnect(g_network_monitor_get_default(), network_handler_);
}

void GioDesktopServices::watch_network() {
  if (network_handler_ != 0) return;
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  // Read before connecting, so the first signal is compared with the actual state.
  network_available_ = g_network_monitor_get_network_available(monitor) != FALSE;
  network_handler_ = g_signal_connect(monitor, "network-changed", G_CALLBACK(on_network_changed), this);
}

void GioDesktopServices::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
  auto* services = static_cast<GioDesktopServices*>(self);
  // The monitor reports every change of route; only the way back counts.
  const bool back = available != FALSE && !services->network_available_;
  services->network_available_ = available != FALSE;
  if (back) services->events_.send(0, NetworkReachable{});
}

}  // namespace kestrel::gtk
