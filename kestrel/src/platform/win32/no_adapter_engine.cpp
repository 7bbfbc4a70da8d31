/*
 * Web view creation here runs its checks in order and ends in an error in each case; the calls
 * that need a web view answer with one fixed error, with no bounds, or do nothing. Creation needs
 * the window's handle first, then the profile folder, then a runtime, and the first step that
 * fails decides the error. The only state is the reference to the window host, so the host must
 * outlive the engine.
 */
#include "platform/win32/no_adapter_engine.hpp"

#include "platform/win32/missing_runtime_dialog.hpp"
#include "platform/win32/runtime_detection.hpp"
#include "platform/win32/user_data_folder.hpp"

namespace kestrel::win32 {

std::string no_adapter_text(std::string_view runtime) {
  return "found " + std::string(runtime) + ", but this build has no WebView2 adapter yet and cannot create a web view";
}

std::string no_webview_text() { return unsupported_text("web views"); }

// Clears just these four flags; whatever else the caller has set in `capabilities` stays as it
// was.
void NoAdapterEngine::declare(Capabilities& capabilities) const {
  capabilities.web_views = false;
  capabilities.inspector = false;
  capabilities.process_control = false;
  capabilities.file_drops = false;
}

Result<void> NoAdapterEngine::create_webview(WindowId window, WebViewSpec spec) {
  HWND owner = windows_.window_handle(window);
  if (owner == nullptr) return Error{"no window " + std::to_string(window)};

  // With no folder to use, this step is skipped without an error; a folder that cannot be created
  // ends the creation before the runtime is looked for.
  if (auto folder = user_data_folder(spec.data_dir, local_app_data_folder(), spec.app_identifier)) {
    if (auto created = create_folder(*folder); !created) return created;
  }

  auto runtime = find_runtime(system_runtime_probe());
  if (!runtime) {
    show_missing_runtime_dialog(owner);
    return Error{std::string(kMissingRuntimeText)};
  }
  return Error{no_adapter_text(describe_runtime(*runtime))};
}

// No web view ever exists: nothing to run a script in or to send to.
void NoAdapterEngine::evaluate_script(WindowId, std::string) {}
void NoAdapterEngine::send_to_page(WindowId, std::string) {}

Result<void> NoAdapterEngine::load_url(WindowId, const std::string&) { return Error{no_webview_text()}; }
Result<void> NoAdapterEngine::reload(WindowId) { return Error{no_webview_text()}; }
Result<void> NoAdapterEngine::end_web_process(WindowId) { return Error{no_webview_text()}; }
std::optional<PhysicalRect> NoAdapterEngine::webview_bounds(WindowId) const { return std::nullopt; }
Result<void> NoAdapterEngine::toggle_inspector(WindowId) { return Error{no_webview_text()}; }

// Without web views there is nothing to report and nothing to drop when a
// window goes.
std::unique_ptr<Win32WebEngine> make_no_adapter_engine(WindowHost& windows, EventSink) {
  return std::make_unique<NoAdapterEngine>(windows);
}

}  // namespace kestrel::win32
