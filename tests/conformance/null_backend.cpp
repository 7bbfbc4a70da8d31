#include "backend_under_test.hpp"
#include "kestrel/null_platform.hpp"

namespace kestrel::conformance {

BackendUnderTest backend_under_test() {
  return {"null",
          [] {
            auto platform = make_null_platform();
            platform->delayed_by_time = true;  // a real loop's timers
            return std::unique_ptr<Platform>(std::move(platform));
          },
          "the null engine records web views and runs no page"};
}

}  // namespace kestrel::conformance
