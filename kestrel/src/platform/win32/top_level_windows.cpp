#include "platform/win32/top_level_windows.hpp"

#include <utility>
#include <vector>

#include "platform/win32/dpi.hpp"
#include "platform/win32/system/system_error_text.hpp"
#include "platform/win32/system/wide_text.hpp"
#include "platform/win32/window_icon.hpp"
#include "platform/win32/window_layout.hpp"

namespace kestrel::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"KestrelWindow";

Result<void> register_window_class(WNDPROC procedure) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWindowClass;
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return Error{"cannot register the window class: " + system_error_text(GetLastError())};
  }
  return {};
}

PhysicalSize client_size(HWND handle) {
  RECT client{};
  GetClientRect(handle, &client);
  return PhysicalSize{static_cast<std::uint32_t>(client.right), static_cast<std::uint32_t>(client.bottom)};
}

int show_command(const WindowDefinition& def) {
  if (def.maximized) return SW_SHOWMAXIMIZED;
  return def.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE;
}

}  // namespace

TopLevelWindows::~TopLevelWindows() {
  going_ = nullptr;
  for (auto& [id, window] : std::exchange(windows_, {})) {
    // Unhooked first, so that destroying it calls back into nothing.
    SetWindowLongPtrW(window->handle, GWLP_USERDATA, 0);
    DestroyWindow(window->handle);
    if (window->icon != nullptr) DestroyIcon(window->icon);
  }
}

Result<WindowId> TopLevelWindows::create(const WindowDefinition& def, const Image* icon) {
  if (auto registered = register_window_class(&TopLevelWindows::procedure); !registered) return registered.error();

  // Opened on the primary monitor, at its density.
  HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO monitor_info{};
  monitor_info.cbSize = sizeof(monitor_info);
  GetMonitorInfoW(monitor, &monitor_info);
  const UINT dpi = dpi_of_monitor(monitor);
  const WindowStyles styles = window_styles(def);
  const FramePlacement placement = place_window(def, static_cast<double>(dpi) / kBaseDpi, monitor_info.rcWork,
                                                frame_insets(styles.style, styles.ex_style, dpi));

  auto window = std::make_unique<Window>();
  window->owner = this;
  window->id = next_id_;
  window->label = def.label;
  window->limits_from = def;
  window->closable = def.closable;
  if (icon != nullptr) {
    auto made = icon_from_rgba(*icon);
    if (!made) return made.error();
    window->icon = *made;
  }

  const HWND owner_window = def.parent ? handle_of_label(*def.parent) : nullptr;
  const std::wstring title = wide_from_utf8(def.title);
  HWND handle = CreateWindowExW(styles.ex_style, kWindowClass, title.c_str(), styles.style,
                                placement.position ? placement.position->x : CW_USEDEFAULT,
                                placement.position ? placement.position->y : CW_USEDEFAULT, placement.size.cx,
                                placement.size.cy, owner_window, nullptr, GetModuleHandleW(nullptr), window.get());
  if (handle == nullptr) {
    const DWORD error = GetLastError();
    if (window->icon != nullptr) DestroyIcon(window->icon);
    // Without a desktop to show windows on, some systems refuse without a code.
    return Error{"cannot create window `" + def.label + "`: " +
                 (error != 0 ? system_error_text(error) : std::string("the system gave no reason"))};
  }
  window->handle = handle;
  if (window->icon != nullptr) {
    SendMessageW(handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(window->icon));
    SendMessageW(handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(window->icon));
  }
  if (!def.closable) EnableMenuItem(GetSystemMenu(handle, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);

  const WindowId id = next_id_++;
  Window& made = *window;
  windows_[id] = std::move(window);
  if (def.visible) {
    ShowWindow(handle, show_command(def));
    UpdateWindow(handle);
  }
  made.reporting = true;
  return id;
}

void TopLevelWindows::destroy_all() {
  std::vector<WindowId> ids;
  for (const auto& [id, window] : windows_) ids.push_back(id);
  for (WindowId id : ids) {
    // The shell, told of an earlier window, may have closed this one already.
    if (auto found = windows_.find(id); found != windows_.end()) DestroyWindow(found->second->handle);
  }
}

HWND TopLevelWindows::handle(WindowId id) const {
  auto found = windows_.find(id);
  return found != windows_.end() ? found->second->handle : nullptr;
}

std::optional<std::string> TopLevelWindows::title(WindowId id) const {
  HWND window = handle(id);
  if (window == nullptr) return std::nullopt;
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return utf8_from_wide(text);
}

std::optional<bool> TopLevelWindows::closable(WindowId id) const {
  auto found = windows_.find(id);
  if (found == windows_.end()) return std::nullopt;
  return found->second->closable;
}

HWND TopLevelWindows::handle_of_label(const std::string& label) const {
  for (const auto& [id, window] : windows_) {
    if (window->label == label) return window->handle;
  }
  return nullptr;
}

// The sink may close the window: nothing of `window` is used after it.
void TopLevelWindows::report(const Window& window, BackendEventKind event) {
  if (!window.reporting || !window.owner->sink_) return;
  window.owner->sink_(BackendEvent{window.id, std::move(event)});
}

void TopLevelWindows::going(WindowId id) {
  if (going_) going_(id);
}

void TopLevelWindows::changing(const Window& window, WindowChange change) {
  if (window.reporting && changing_) changing_(window.id, change);
}

void TopLevelWindows::destroyed(WindowId id) {
  auto found = windows_.find(id);
  if (found == windows_.end()) return;
  std::unique_ptr<Window> window = std::move(found->second);
  windows_.erase(found);
  if (window->icon != nullptr) DestroyIcon(window->icon);
  // Unknown to the shell still while create() has not returned.
  if (window->reporting && sink_) sink_(BackendEvent{id, WindowDestroyed{}});
}

LRESULT CALLBACK TopLevelWindows::procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
  if (window != nullptr) {
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
      window->owner->destroyed(window->id);
    } else if (message == WM_DESTROY && window->reporting) {
      window->owner->going(window->id);
    } else if (LRESULT result = 0; handle_message(*window, handle, message, wparam, lparam, result)) {
      return result;
    }
  }
  return DefWindowProcW(handle, message, wparam, lparam);
}

bool TopLevelWindows::handle_message(Window& window, HWND handle, UINT message, WPARAM wparam, LPARAM lparam,
                                     LRESULT& result) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      const UINT dpi = dpi_of_window(handle);
      const RECT insets = frame_insets(static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE)),
                                       static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_EXSTYLE)), dpi,
                                       GetMenu(handle) != nullptr);
      const FrameLimits limits = frame_limits(window.limits_from, static_cast<double>(dpi) / kBaseDpi, insets);
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      if (limits.min) info->ptMinTrackSize = POINT{limits.min->cx, limits.min->cy};
      if (limits.max) info->ptMaxTrackSize = POINT{limits.max->cx, limits.max->cy};
      result = 0;
      return true;
    }
    case WM_SIZE:
      window.owner->changing(window, wparam == SIZE_MINIMIZED ? WindowChange::minimized : WindowChange::resized);
      if (wparam != SIZE_MINIMIZED) {
        report(window, WindowResized{PhysicalSize{LOWORD(lparam), HIWORD(lparam)}});
      }
      return false;
    case WM_MOVE: {
      window.owner->changing(window, WindowChange::moved);
      RECT frame{};
      GetWindowRect(handle, &frame);
      report(window, WindowMoved{PhysicalPosition{frame.left, frame.top}});
      return false;
    }
    case WM_SETFOCUS:
      // The window itself holds the focus only until its child takes it.
      window.owner->changing(window, WindowChange::focused);
      return false;
    case WM_ACTIVATE:
      report(window, WindowFocusChanged{LOWORD(wparam) != WA_INACTIVE});
      return false;
    case WM_DPICHANGED: {
      // The system suggests the frame that keeps the window's logical size.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(handle, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      report(window, WindowScaleChanged{static_cast<double>(HIWORD(wparam)) / kBaseDpi, client_size(handle)});
      result = 0;
      return true;
    }
    case WM_CLOSE:
      // Told, not asked: the window closes once the shell has heard it.
      if (window.closable) {
        report(window, WindowCloseRequested{});
        DestroyWindow(handle);
      }
      result = 0;
      return true;
    default:
      return false;
  }
}

}  // namespace kestrel::win32
