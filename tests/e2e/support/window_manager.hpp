#pragma once
// A real window manager (openbox) on the test's display, for tests that
// need frames, focus, placement or close requests from the manager.

#include <optional>

#include "child_process.hpp"
#include "kestrel/result.hpp"

namespace kestrel::e2e {

class WindowManager {
 public:
  // Starts openbox and waits until it manages the screen.
  static Result<WindowManager> start();

  WindowManager(WindowManager&& other) noexcept;
  WindowManager& operator=(WindowManager&&) = delete;
  // Stops it; the windows it managed go back to the bare display.
  ~WindowManager();

 private:
  explicit WindowManager(ChildProcess process);
  std::optional<ChildProcess> process_;
};

}  // namespace kestrel::e2e
