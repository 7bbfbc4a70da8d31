// Network watching: the listener turns the manager's connectivity changes
// into one call per regained routed connection, and the desktop services
// declare watching exactly when the system's manager takes a listener.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/desktop_services.hpp"

namespace kestrel::win32 {
namespace {

constexpr auto kNone = NLM_CONNECTIVITY_DISCONNECTED;
constexpr auto kSubnet = NLM_CONNECTIVITY_IPV4_SUBNET;
constexpr auto kLocal4 = NLM_CONNECTIVITY_IPV4_LOCALNETWORK;
constexpr auto kInternet4 = static_cast<NLM_CONNECTIVITY>(NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV4_SUBNET);
constexpr auto kInternet6 = NLM_CONNECTIVITY_IPV6_INTERNET;
constexpr auto kNoTraffic = static_cast<NLM_CONNECTIVITY>(NLM_CONNECTIVITY_IPV4_NOTRAFFIC | NLM_CONNECTIVITY_IPV6_NOTRAFFIC);

TEST(NetworkWatch, OneCallPerRegainedRoutedConnection) {
  struct Case {
    const char* name;
    NLM_CONNECTIVITY initial;
    std::vector<NLM_CONNECTIVITY> changes;
    int regained;
  };
  const Case cases[] = {
      {"connected all along, a second address family comes", kInternet4, {static_cast<NLM_CONNECTIVITY>(kInternet4 | kInternet6)}, 0},
      {"lost and back", kInternet4, {kNone, kInternet4}, 1},
      {"back twice", kInternet4, {kNone, kInternet6, kNone, kLocal4}, 2},
      {"started offline", kNone, {kInternet4}, 1},
      {"the same news twice", kNone, {kInternet4, kInternet4}, 1},
      {"a link without a route is no way back", kNone, {kSubnet, kNoTraffic, kNone}, 0},
      {"from a bare link to a route", kSubnet, {kLocal4}, 1},
  };
  for (const Case& c : cases) {
    int regained = 0;
    auto listener = make_connectivity_listener(c.initial, [&] { ++regained; });
    for (NLM_CONNECTIVITY change : c.changes) EXPECT_EQ(listener->ConnectivityChanged(change), S_OK) << c.name;
    EXPECT_EQ(regained, c.regained) << c.name;
  }
}

// What this system offers: the declared flag follows whether the manager
// and its connection point for connectivity events exist.
TEST(NetworkWatch, DeclaredAsTheSystemsManagerAllows) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  bool offered = false;
  {
    webview2::ComPtr<INetworkListManager> manager;
    if (SUCCEEDED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                   reinterpret_cast<void**>(manager.put())))) {
      webview2::ComPtr<IConnectionPoint> point;
      auto points = manager.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
      offered = points && SUCCEEDED(points->FindConnectionPoint(IID_INetworkListManagerEvents, point.put()));
    }
  }
  std::vector<BackendEvent> events;
  {
    Win32DesktopServices services([&](BackendEvent event) { events.push_back(std::move(event)); });
    Capabilities declared;
    services.declare(declared);
    EXPECT_EQ(declared.network_watching, offered);
    services.watch_network();
    services.watch_network();  // a second call adds no second listener
  }
  CoUninitialize();
  EXPECT_TRUE(events.empty());
  std::printf("this system's Network List Manager %s connectivity events\n", offered ? "offers" : "does not offer");
}

}  // namespace
}  // namespace kestrel::win32
