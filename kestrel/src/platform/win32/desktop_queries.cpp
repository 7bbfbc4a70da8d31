/*
 * Answers questions about windows, monitors, the pointer and the application theme by asking
 * Windows anew on each call; nothing is kept in between. The monitor functions differ only in how
 * they find a handle, which one shared helper turns into a description. A window's state joins
 * what the system reports with facts that the caller supplies.
 */
#include "platform/win32/desktop_queries.hpp"

#include "platform/win32/dpi.hpp"
#include "platform/win32/system/wide_text.hpp"

namespace kestrel::win32 {

namespace {

PhysicalRect to_rect(const RECT& rect) {
  // Right and bottom lie just outside the rectangle, so the difference is the size: left -1920 and
  // right 0 make 1920.
  return PhysicalRect{PhysicalPosition{rect.left, rect.top},
                      PhysicalSize{static_cast<std::uint32_t>(rect.right - rect.left),
                                   static_cast<std::uint32_t>(rect.bottom - rect.top)}};
}

Monitor describe_monitor(HMONITOR handle) {
  MONITORINFOEXW info{};
  // Must be set before the call; the size of the extended structure is what asks for the device
  // name too.
  info.cbSize = sizeof(info);
  Monitor monitor;
  // A handle that is no longer valid gives a default Monitor, not an error.
  if (!GetMonitorInfoW(handle, &info)) return monitor;
  if (info.szDevice[0] != L'\0') monitor.name = utf8_from_wide(info.szDevice);
  monitor.bounds = to_rect(info.rcMonitor);
  monitor.work_area = to_rect(info.rcWork);
  // A density of 144 over a base of 96 gives 1.5.
  monitor.scale_factor = static_cast<double>(dpi_of_monitor(handle)) / kBaseDpi;
  return monitor;
}

// All bits of `style` must be set, not just one of them.
bool has_style(HWND window, LONG_PTR style) { return (GetWindowLongPtrW(window, GWL_STYLE) & style) == style; }

}  // namespace

WindowState read_window_state(HWND window, const WindowFacts& facts) {
  WindowState state;
  RECT client{};
  GetClientRect(window, &client);
  POINT origin{0, 0};
  // A client rectangle starts at 0,0 in its own coordinates, so its right and bottom are already
  // the size, but its corner has to be converted to desktop coordinates.
  ClientToScreen(window, &origin);
  state.inner = PhysicalRect{PhysicalPosition{origin.x, origin.y},
                             PhysicalSize{static_cast<std::uint32_t>(client.right),
                                          static_cast<std::uint32_t>(client.bottom)}};
  RECT frame{};
  GetWindowRect(window, &frame);
  state.outer = to_rect(frame);
  state.scale_factor = static_cast<double>(dpi_of_window(window)) / kBaseDpi;
  state.fullscreen = facts.fullscreen;
  state.minimized = IsIconic(window) != FALSE;
  state.maximized = IsZoomed(window) != FALSE;
  state.focused = GetForegroundWindow() == window;
  state.decorated = facts.decorated;
  state.resizable = has_style(window, WS_THICKFRAME);
  state.maximizable = has_style(window, WS_MAXIMIZEBOX);
  state.minimizable = has_style(window, WS_MINIMIZEBOX);
  state.closable = facts.closable;
  state.visible = IsWindowVisible(window) != FALSE;
  state.enabled = IsWindowEnabled(window) != FALSE;
  state.always_on_top = (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  state.theme = facts.theme;
  return state;
}

std::vector<Monitor> display_monitors() {
  std::vector<Monitor> monitors;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR handle, HDC, RECT*, LPARAM list) -> BOOL {
        // The callback must be a plain function and cannot capture, so the vector travels through
        // the LPARAM. Returning FALSE would stop the listing.
        reinterpret_cast<std::vector<Monitor>*>(list)->push_back(describe_monitor(handle));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

std::optional<Monitor> primary_display_monitor() {
  // The primary monitor is the one at the desktop's origin.
  HMONITOR handle = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL);
  // The default-to-null flag makes a missing monitor show here instead of yielding a neighbour.
  if (handle == nullptr) return std::nullopt;
  return describe_monitor(handle);
}

// A window that is wholly off screen still gets the nearest monitor.
Monitor monitor_of_window(HWND window) { return describe_monitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)); }

std::optional<DesktopPoint> pointer_position() {
  POINT point{};
  if (!GetCursorPos(&point)) return std::nullopt;
  return DesktopPoint{static_cast<double>(point.x), static_cast<double>(point.y)};
}

Theme app_theme() {
  DWORD light = 1;
  DWORD size = sizeof(light);
  // Absent on systems without a dark mode: light.
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
    return Theme::light;
  }
  // The value says whether apps are light, so 0 means dark and other numbers mean light.
  return light == 0 ? Theme::dark : Theme::light;
}

}  // namespace kestrel::win32
