// Win32Platform's window queries, monitors, pointer and window actions,
// and what it cannot do yet: web views, menus and image decoding each
// answer with an error or nothing.
#include "platform/win32/desktop_queries.hpp"
#include "platform/win32/win32_platform.hpp"

namespace kestrel::win32 {

namespace {

Error no_window(WindowId window) { return Error{"no window " + std::to_string(window)}; }

}  // namespace

std::optional<WindowState> Win32Platform::window_state(WindowId window) const {
  HWND handle = windows_.handle(window);
  if (handle == nullptr) return std::nullopt;
  return read_window_state(handle, windows_.closable(window).value_or(true));
}

// No web view exists in this build.
std::optional<PhysicalRect> Win32Platform::webview_bounds(std::string_view) const { return std::nullopt; }

std::vector<Monitor> Win32Platform::monitors() const { return display_monitors(); }

std::optional<Monitor> Win32Platform::primary_monitor() const { return primary_display_monitor(); }

std::optional<Monitor> Win32Platform::window_monitor(WindowId window) const {
  HWND handle = windows_.handle(window);
  if (handle == nullptr) return std::nullopt;
  return monitor_of_window(handle);
}

std::optional<DesktopPoint> Win32Platform::cursor_position() const { return pointer_position(); }

Result<void> Win32Platform::toggle_maximize(WindowId window) {
  HWND handle = windows_.handle(window);
  if (handle == nullptr) return no_window(window);
  ShowWindow(handle, IsZoomed(handle) ? SW_RESTORE : SW_MAXIMIZE);
  return {};
}

Result<void> Win32Platform::start_dragging(WindowId window) {
  HWND handle = windows_.handle(window);
  if (handle == nullptr) return no_window(window);
  const int primary_button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  if ((GetAsyncKeyState(primary_button) & 0x8000) == 0) return Error{std::string(kNoHeldButtonText)};
  POINT pointer{};
  GetCursorPos(&pointer);
  // The system's own move loop, as a press on the title bar starts it;
  // posted, so the command answers before the loop takes the thread.
  ReleaseCapture();
  PostMessageW(handle, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(pointer.x, pointer.y));
  return {};
}

Result<void> Win32Platform::toggle_inspector(std::string_view webview_label) {
  return Error{"no web view `" + std::string(webview_label) + "`"};
}

Result<DecodedImage> Win32Platform::decode_image(std::span<const std::uint8_t>) const {
  return Error{"decoding images is not available in the Windows build yet"};
}

Result<void> Win32Platform::set_menu_bar(WindowId, std::optional<MenuEntry>, MenuActivationHandler) {
  return Error{"menus are not available in the Windows build yet"};
}

Result<void> Win32Platform::popup_menu(WindowId, MenuEntry, std::optional<PhysicalPosition>, MenuActivationHandler) {
  return Error{"menus are not available in the Windows build yet"};
}

// No menu is ever shown, so no shown item is there to change.
void Win32Platform::set_menu_items(MenuItemHandle, const std::vector<MenuEntry>&) {}
void Win32Platform::update_menu_item(MenuItemHandle, const MenuItemState&) {}

}  // namespace kestrel::win32
