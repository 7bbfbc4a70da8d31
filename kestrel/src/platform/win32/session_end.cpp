#include "platform/win32/session_end.hpp"

#include <utility>

#include "platform/win32/system/system_error_text.hpp"

namespace kestrel::win32 {

namespace {

constexpr wchar_t kSessionWindowClass[] = L"KestrelSessionWindow";

}  // namespace

SessionEnd::~SessionEnd() {
  if (window_ != nullptr) DestroyWindow(window_);
}

Result<void> SessionEnd::watch(std::function<void()> ending) {
  ending_ = std::move(ending);
  if (window_ != nullptr) return {};
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &SessionEnd::procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kSessionWindowClass;
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return Error{"cannot register the session window class: " + system_error_text(GetLastError())};
  }
  // Top-level, unlike a message-only window, so the system asks it too;
  // never shown, and a tool window, so no taskbar button would show it.
  window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kSessionWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
  if (window_ == nullptr) return Error{"cannot create the session window: " + system_error_text(GetLastError())};
  return {};
}

LRESULT CALLBACK SessionEnd::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == WM_QUERYENDSESSION) {
    return TRUE;  // nothing to save that closing the windows does not
  } else if (message == WM_ENDSESSION) {
    // FALSE: another program refused, and the session goes on.
    auto* self = reinterpret_cast<SessionEnd*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (wparam != FALSE && self != nullptr && self->ending_) {
      auto ending = self->ending_;
      ending();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace kestrel::win32
