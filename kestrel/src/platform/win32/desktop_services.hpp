#pragma once
// The Win32 desktop services. No network monitor yet, so no NetworkReachable
// is ever sent: the shell's timed retries stand in for it.

#include "kestrel/backend/capabilities.hpp"
#include "kestrel/backend/desktop_services.hpp"

namespace kestrel::win32 {

class Win32DesktopServices final : public DesktopServices {
 public:
  // Sets the flags that are the desktop services' to declare.
  void declare(Capabilities& capabilities) const { capabilities.network_watching = false; }

  void watch_network() override {}
};

}  // namespace kestrel::win32
