#include "backend_under_test.hpp"

namespace kestrel::conformance {

BackendUnderTest backend_under_test() {
  return {"win32", make_win32_platform, "this build has no web engine for Win32 yet"};
}

}  // namespace kestrel::conformance
