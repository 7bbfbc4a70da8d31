#include "platform/win32/win32_platform.hpp"

#include <utility>

#include "platform/win32/dpi.hpp"
#include "platform/win32/webview2/webview2_engine.hpp"

namespace kestrel::win32 {

Win32Platform::Win32Platform(const WebEngineMaker& make_engine)
    : windows_(forward_to_shell()),
      engine_(make_engine(windows_, forward_to_shell())),
      desktop_(forward_to_shell()) {
  loop_.filter_messages([this](MSG& message) { return windows_.translate_accelerator(message); });
}

EventSink Win32Platform::forward_to_shell() {
  return [this](BackendEvent event) {
    if (sink_) sink_(std::move(event));
  };
}

Capabilities Win32Platform::capabilities() const {
  Capabilities capabilities;
  windows_.declare(capabilities);
  engine_->declare(capabilities);
  desktop_.declare(capabilities);
  return capabilities;
}

Result<void> Win32Platform::init(EventSink sink) {
  sink_ = std::move(sink);
  // Before the first window: windows are laid out in physical pixels.
  become_dpi_aware();
  if (auto ready = loop_.init(); !ready) return ready;
  // Without a desktop no top-level window can be made, and there is no
  // session to end either: the loop runs all the same.
  (void)session_.watch([this] {
    if (windows_.has_windows()) {
      windows_.close_all_windows();
    } else {
      loop_.exit(0);
    }
  });
  return {};
}

}  // namespace kestrel::win32

namespace kestrel {

std::unique_ptr<Platform> make_win32_platform() {
  // The runtime's loader is looked for once, beside the executable; a
  // missing one fails the first web view's creation with its own text.
  return std::make_unique<win32::Win32Platform>([](win32::WindowHost& windows, EventSink sink) {
    return win32::webview2::make_engine(windows, std::move(sink), win32::webview2::load_loader_beside_executable());
  });
}

}  // namespace kestrel
