#pragma once
// The backend a conformance run checks: each backend's test program links
// one definition of backend_under_test().

#include <functional>
#include <memory>
#include <string>

#include "kestrel/platform.hpp"

namespace kestrel::conformance {

struct BackendUnderTest {
  std::string name;
  std::function<std::unique_ptr<Platform>()> make;
  // Why the web-engine cases cannot run here; empty where they do (the
  // engine shows real pages).
  std::string no_pages_reason;
};

BackendUnderTest backend_under_test();

}  // namespace kestrel::conformance
