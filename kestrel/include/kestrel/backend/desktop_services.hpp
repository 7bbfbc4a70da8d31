#pragma once
// Desktop services: what the desktop offers besides windows and web views.
// The fourth of a backend's four parts.

namespace kestrel {

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;

  // From now on, each time the system reports that the network has become
  // reachable again, a NetworkReachable event goes to the event sink.
  // Backends that cannot tell never send one. (Capabilities::network_watching)
  virtual void watch_network() = 0;
};

}  // namespace kestrel
