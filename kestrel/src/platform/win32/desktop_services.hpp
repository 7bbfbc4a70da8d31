#pragma once
// The Win32 desktop services: the Network List Manager's connectivity
// changes come out as NetworkReachable events, only on the way back from no
// routed network. A system without the manager (or without its events)
// declares no network watching and says so once on standard error; the
// shell's timed retries stand in then.

#include <windows.h>

#include <netlistmgr.h>
#include <ocidl.h>

#include <functional>

#include "kestrel/backend/capabilities.hpp"
#include "kestrel/backend/desktop_services.hpp"
#include "kestrel/backend/events.hpp"
#include "platform/win32/webview2/com_ptr.hpp"

namespace kestrel::win32 {

// Whether `connectivity` reaches beyond the local subnet: what the page
// recovery waits for.
bool is_routed(NLM_CONNECTIVITY connectivity);

// A listener for the manager's connectivity events that calls `regained`
// each time connectivity goes from not routed to routed; `initial` is the
// connectivity when it starts listening.
webview2::ComPtr<INetworkListManagerEvents> make_connectivity_listener(NLM_CONNECTIVITY initial,
                                                                       std::function<void()> regained);

class Win32DesktopServices final : public DesktopServices {
 public:
  // Looks for the manager at once, on the UI thread: what is declared
  // depends on it.
  explicit Win32DesktopServices(EventSink sink);
  Win32DesktopServices(const Win32DesktopServices&) = delete;
  Win32DesktopServices& operator=(const Win32DesktopServices&) = delete;
  ~Win32DesktopServices() override;

  // Sets the flags that are the desktop services' to declare.
  void declare(Capabilities& capabilities) const { capabilities.network_watching = static_cast<bool>(events_); }

  void watch_network() override;

 private:
  EventSink sink_;
  bool com_initialised_ = false;
  webview2::ComPtr<INetworkListManager> manager_;
  webview2::ComPtr<IConnectionPoint> events_;
  DWORD cookie_ = 0;  // of the listener, once advised
};

}  // namespace kestrel::win32
