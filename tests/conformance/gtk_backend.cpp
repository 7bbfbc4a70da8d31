#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>

#include "backend_under_test.hpp"
#include "window_manager.hpp"

// Last: Xlib's macros (None, Bool, ...) clash with names in the headers above.
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace kestrel::conformance {
namespace {

// On X11 maximising, frames and focus are a window manager's work, as on
// any X desktop: openbox runs for the whole program. A Wayland compositor
// is its own manager.
class WindowManagerOnX11 : public ::testing::Environment {
 public:
  void SetUp() override {
#ifdef GDK_WINDOWING_X11
    if (!gtk_init_check(nullptr, nullptr) || !GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
    auto manager = e2e::WindowManager::start();
    ASSERT_TRUE(manager) << manager.error().message;
    manager_.emplace(std::move(*manager));
#endif
  }
  void TearDown() override { manager_.reset(); }

 private:
  std::optional<e2e::WindowManager> manager_;
};

[[maybe_unused]] const ::testing::Environment* const window_manager =
    ::testing::AddGlobalTestEnvironment(new WindowManagerOnX11);

}  // namespace

BackendUnderTest backend_under_test() { return {"gtk", make_gtk_platform, ""}; }

}  // namespace kestrel::conformance
