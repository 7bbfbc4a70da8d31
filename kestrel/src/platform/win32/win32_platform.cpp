#include "platform/win32/win32_platform.hpp"

#include <utility>

#include "platform/win32/dpi.hpp"
#include "platform/win32/missing_runtime_dialog.hpp"
#include "platform/win32/runtime_detection.hpp"
#include "platform/win32/user_data_folder.hpp"

namespace kestrel::win32 {

std::string no_adapter_text(std::string_view runtime) {
  return "found " + std::string(runtime) + ", but this build has no WebView2 adapter yet and cannot create a web view";
}

Result<void> Win32Platform::init() {
  // Before the first window: windows are laid out in physical pixels.
  become_dpi_aware();
  return loop_.init();
}

int Win32Platform::run(std::function<void()> on_ready) { return loop_.run(std::move(on_ready)); }

void Win32Platform::exit(int status) { loop_.exit(status); }

void Win32Platform::post(std::function<void()> task) { loop_.post(std::move(task)); }

Result<WindowId> Win32Platform::create_window(const WindowDefinition& def, const Image* icon,
                                              std::function<void()> on_destroyed) {
  return windows_.create(def, icon, std::move(on_destroyed));
}

Result<void> Win32Platform::create_webview(WindowId window, WebViewSpec spec) {
  HWND owner = windows_.handle(window);
  if (owner == nullptr) return Error{"no window " + std::to_string(window)};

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

// No web view exists in this build, so there is nothing to run a script in
// or to send to.
void Win32Platform::evaluate_script(std::string_view, std::string) {}
void Win32Platform::send_to_page(std::string_view, std::string) {}

Result<void> Win32Platform::load_url(std::string_view webview_label, const std::string&) {
  return Error{"no web view labelled `" + std::string(webview_label) + "`"};
}

Result<void> Win32Platform::reload(std::string_view webview_label) {
  return Error{"no web view labelled `" + std::string(webview_label) + "`"};
}

Result<void> Win32Platform::end_web_process(std::string_view webview_label) {
  return Error{"no web view labelled `" + std::string(webview_label) + "`"};
}

void Win32Platform::post_delayed(std::chrono::milliseconds delay, std::function<void()> task) {
  loop_.post_delayed(delay, std::move(task));
}

void Win32Platform::watch_network(std::function<void()>) {}

void Win32Platform::close_all_windows() { windows_.destroy_all(); }

void Win32Platform::set_window_event_handler(WindowId window, WindowEventHandler handler) {
  windows_.set_event_handler(window, std::move(handler));
}

std::optional<std::string> Win32Platform::window_title(WindowId window) const { return windows_.title(window); }

}  // namespace kestrel::win32

namespace kestrel {

std::unique_ptr<Platform> make_win32_platform() { return std::make_unique<win32::Win32Platform>(); }

}  // namespace kestrel
