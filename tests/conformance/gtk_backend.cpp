#include "backend_under_test.hpp"

namespace kestrel::conformance {

BackendUnderTest backend_under_test() { return {"gtk", make_gtk_platform, ""}; }

}  // namespace kestrel::conformance
