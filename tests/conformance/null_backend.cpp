/*
 * Sets up the null engine for the conformance cases: one function makes a platform with real
 * delays and a single monitor, the other finds a window's menu bar by title and activates the item
 * at the given path.
 */
#include "backend_under_test.hpp"
#include "kestrel/null_platform.hpp"

namespace kestrel::conformance {

BackendUnderTest backend_under_test() {
  return {"null",
          [] {
            auto platform = make_null_platform();
            platform->delayed_by_time = true;  // a real loop's timers
            // One monitor, as the test displays of the real backends have.
            const PhysicalRect screen{{0, 0}, {1920, 1080}};
            platform->monitor_list = {Monitor{"null", screen, screen, 1}};
            platform->primary_index = 0;
            return std::unique_ptr<Platform>(std::move(platform));
          },
          "the null engine records web views and runs no page",
          [](Platform& platform, const std::string& title, const std::vector<std::string>& texts) {
            // The cast holds because the function above makes a null platform.
            auto& null = static_cast<NullPlatform&>(platform);
            for (auto& [window, bar] : null.menu_bars) {
              // The first window with this title decides the answer.
              if (null.window_title(window) == title) return null.activate_menu_item(bar, texts);
            }
            return false;
          }};
}

}  // namespace kestrel::conformance
