#include "backend_under_test.hpp"

#include "fake_runtime.hpp"
#include "platform/win32/webview2/webview2_engine.hpp"
#include "platform/win32/win32_platform.hpp"

namespace kestrel::conformance {

BackendUnderTest backend_under_test() {
  return {"win32",
          [] {
            // One test runtime for the run, made on the loop's thread by the
            // first case; every web view of every case lives in it.
            static webview2_fake::FakeRuntime runtime;
            return std::make_unique<win32::Win32Platform>([](win32::WindowHost& host, EventSink sink) {
              return win32::webview2::make_engine(host, std::move(sink), runtime.loader());
            });
          },
          "the WebView2 engine runs on the test runtime, which loads no page and runs no script", nullptr};
}

}  // namespace kestrel::conformance
