#pragma once
// The backend a conformance run checks: each backend's test program links
// one definition of backend_under_test().

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/platform.hpp"

namespace kestrel::conformance {

struct BackendUnderTest {
  std::string name;
  std::function<std::unique_ptr<Platform>()> make;
  // Why the web-engine cases cannot run here; empty where they do (the
  // engine shows real pages).
  std::string no_pages_reason;
  // Chooses an item of the menu bar of the window titled `title` as a user
  // would, by the texts of the menus down to it; false when there is no
  // such item. Empty where the backend shows no menus.
  std::function<bool(Platform& platform, const std::string& title, const std::vector<std::string>& texts)>
      choose_menu_item;
};

BackendUnderTest backend_under_test();

}  // namespace kestrel::conformance
