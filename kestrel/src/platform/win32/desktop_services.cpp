/*
 * Watches connectivity through the Windows Network List Manager and sends NetworkReachable to the
 * sink when the network comes back. Construction prepares COM, the manager and its event source;
 * watch_network then subscribes a listener, and destruction undoes it all in reverse. A failed
 * step is reported on stderr and leaves no event source, so watching quietly does nothing.
 */
#include "platform/win32/desktop_services.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "platform/win32/com_object.hpp"
#include "platform/win32/webview2/hresult_text.hpp"

namespace kestrel::win32 {
namespace {

using webview2::ComPtr;

class ConnectivityListener final : public ComObject<INetworkListManagerEvents, IID_INetworkListManagerEvents> {
 public:
  // Starts from the present state, so a first report on a machine already connected does not count
  // as a return.
  ConnectivityListener(NLM_CONNECTIVITY initial, std::function<void()> regained)
      : routed_(is_routed(initial)), regained_(std::move(regained)) {}

  // Every change is reported (a second adapter, IPv6 coming up); only the
  // way back counts.
  HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY now) override {
    // Compared before routed_ is updated. Going from disconnected to local network to internet
    // calls regained once, at the first change.
    const bool back = is_routed(now) && !routed_;
    routed_ = is_routed(now);
    if (back && regained_) {
      auto regained = regained_;  // held while it runs: it may drop the listener
      regained();
    }
    return S_OK;
  }

 private:
  // Private, so the object cannot live on the stack; it ends through Release.
  ~ConnectivityListener() = default;

  bool routed_;
  std::function<void()> regained_;
};

void say_unwatched(const char* what, HRESULT hr) {
  std::fprintf(stderr, "kestrel: the network is not watched: %s (%s)\n", what, webview2::hresult_text(hr).c_str());
}

}  // namespace

// A local network is enough; states with only subnet reach or no traffic do not count.
bool is_routed(NLM_CONNECTIVITY connectivity) {
  constexpr int kRouted = NLM_CONNECTIVITY_IPV4_LOCALNETWORK | NLM_CONNECTIVITY_IPV4_INTERNET |
                          NLM_CONNECTIVITY_IPV6_LOCALNETWORK | NLM_CONNECTIVITY_IPV6_INTERNET;
  return (connectivity & kRouted) != 0;
}

ComPtr<INetworkListManagerEvents> make_connectivity_listener(NLM_CONNECTIVITY initial, std::function<void()> regained) {
  // The object is born with one reference, and that is the one handed over here.
  return ComPtr<INetworkListManagerEvents>::adopt(new ConnectivityListener(initial, std::move(regained)));
}

Win32DesktopServices::Win32DesktopServices(EventSink sink) : sink_(std::move(sink)) {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) {
    say_unwatched("COM could not be initialised on this thread", hr);
    return;
  }
  // Set on success alone, as each successful initialisation needs its own CoUninitialize.
  com_initialised_ = true;
  hr = CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                        reinterpret_cast<void**>(manager_.put()));
  if (FAILED(hr) || !manager_) {
    // A success that yields no pointer is reported as E_POINTER.
    say_unwatched("the system has no Network List Manager", FAILED(hr) ? hr : E_POINTER);
    return;
  }
  auto points = manager_.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
  if (!points) {
    say_unwatched("the Network List Manager sends no events", E_NOINTERFACE);
    return;
  }
  hr = points->FindConnectionPoint(IID_INetworkListManagerEvents, events_.put());
  if (FAILED(hr) || !events_) {
    events_.reset();
    say_unwatched("the Network List Manager sends no connectivity events", FAILED(hr) ? hr : E_POINTER);
  }
}

Win32DesktopServices::~Win32DesktopServices() {
  // Unsubscribed first, because the listener's callback uses this object. The interface pointers
  // must then go before COM is shut down.
  if (cookie_ != 0) events_->Unadvise(cookie_);
  events_.reset();
  manager_.reset();
  if (com_initialised_) CoUninitialize();
}

void Win32DesktopServices::watch_network() {
  if (!events_ || cookie_ != 0) return;
  NLM_CONNECTIVITY now = NLM_CONNECTIVITY_DISCONNECTED;
  // An unknown state counts as disconnected, so the next routed report sends the event.
  if (FAILED(manager_->GetConnectivity(&now))) now = NLM_CONNECTIVITY_DISCONNECTED;
  auto listener = make_connectivity_listener(now, [this] { sink_(BackendEvent{0, NetworkReachable{}}); });
  const HRESULT hr = events_->Advise(listener.get(), &cookie_);
  if (FAILED(hr)) {
    // Zero means not subscribed: the destructor then skips Unadvise, and a later call may try
    // again.
    cookie_ = 0;
    say_unwatched("the Network List Manager refused the listener", hr);
  }
}

}  // namespace kestrel::win32
