#pragma once
// The web engine of a build without an adapter for the web view runtime:
// it goes as far as a web view's creation can without one (the profile
// folder, then the runtime, with the dialog when there is none) and makes
// no web view. Every other member answers that web views are unsupported,
// or does nothing where it has no answer to give.

#include <memory>
#include <string>
#include <string_view>

#include "platform/win32/engine_host.hpp"

namespace kestrel::win32 {

// The error web view creation fails with when a runtime is there but this
// build cannot drive it; `runtime` says which one was found.
std::string no_adapter_text(std::string_view runtime);

// What the members that need a web view answer.
std::string no_webview_text();

class NoAdapterEngine final : public Win32WebEngine {
 public:
  explicit NoAdapterEngine(WindowHost& windows) : windows_(windows) {}

  void declare(Capabilities& capabilities) const override;
  PlatformConventions conventions() const override { return kWindowsConventions; }
  // The profile folder, then the runtime: a missing one is shown to the
  // user in a dialog over the window before the creation fails.
  Result<void> create_webview(WindowId window, WebViewSpec spec) override;
  void evaluate_script(WindowId window, std::string script) override;
  void send_to_page(WindowId window, std::string text) override;
  Result<void> load_url(WindowId window, const std::string& url) override;
  Result<void> reload(WindowId window) override;
  Result<void> end_web_process(WindowId window) override;
  std::optional<PhysicalRect> webview_bounds(WindowId window) const override;
  Result<void> toggle_inspector(WindowId window) override;

 private:
  WindowHost& windows_;
};

std::unique_ptr<Win32WebEngine> make_no_adapter_engine(WindowHost& windows, EventSink sink);

}  // namespace kestrel::win32
