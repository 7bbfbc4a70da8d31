#pragma once
// The Win32 backend: the thread's message loop, top-level windows, and web
// view creation up to finding the web view runtime. This build has no
// adapter for the runtime yet, so no web view is ever made: everything that
// needs one answers with an error or nothing.

#include <windows.h>

#include "kestrel/platform.hpp"
#include "platform/win32/event_loop.hpp"
#include "platform/win32/top_level_windows.hpp"

namespace kestrel::win32 {

// The error web view creation fails with when a runtime is there but this
// build cannot drive it; `runtime` says which one was found.
std::string no_adapter_text(std::string_view runtime);

class Win32Platform final : public Platform {
 public:
  PlatformConventions conventions() const override { return kWindowsConventions; }
  Result<void> init() override;
  int run(std::function<void()> on_ready) override;
  void exit(int status) override;
  void post(std::function<void()> task) override;
  Result<WindowId> create_window(const WindowDefinition& def, const Image* icon,
                                 std::function<void()> on_destroyed) override;
  // The profile folder, then the runtime: a missing one is shown to the
  // user in a dialog before the creation fails.
  Result<void> create_webview(WindowId window, WebViewSpec spec) override;
  void evaluate_script(std::string_view webview_label, std::string script) override;
  void send_to_page(std::string_view webview_label, std::string text) override;
  Result<void> load_url(std::string_view webview_label, const std::string& url) override;
  Result<void> reload(std::string_view webview_label) override;
  Result<void> end_web_process(std::string_view webview_label) override;
  void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) override;
  // No network monitor yet: the shell's timed retries stand in for it.
  void watch_network(std::function<void()> on_back) override;
  void close_all_windows() override;
  void set_window_event_handler(WindowId window, WindowEventHandler handler) override;
  std::optional<std::string> window_title(WindowId window) const override;

  // ---- Window queries, monitors, pointer and window actions ----
  // (win32_platform_desktop.cpp)
  std::optional<WindowState> window_state(WindowId window) const override;
  std::optional<PhysicalRect> webview_bounds(std::string_view webview_label) const override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  std::optional<Monitor> window_monitor(WindowId window) const override;
  std::optional<DesktopPoint> cursor_position() const override;
  Result<void> toggle_maximize(WindowId window) override;
  Result<void> start_dragging(WindowId window) override;
  Result<void> toggle_inspector(std::string_view webview_label) override;
  Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) const override;

  // ---- Menus ---- (win32_platform_desktop.cpp): not available yet.
  Result<void> set_menu_bar(WindowId window, std::optional<MenuEntry> bar,
                            MenuActivationHandler on_activate) override;
  Result<void> popup_menu(WindowId window, MenuEntry menu, std::optional<PhysicalPosition> position,
                          MenuActivationHandler on_activate) override;
  void set_menu_items(MenuItemHandle container, const std::vector<MenuEntry>& items) override;
  void update_menu_item(MenuItemHandle item, const MenuItemState& state) override;

 private:
  // Declared first, destroyed last: windows may post while they go.
  EventLoop loop_;
  TopLevelWindows windows_;
};

}  // namespace kestrel::win32
