/*
 * Gets pixel densities and frame sizes from newer Win32 functions looked up by name, with an older
 * call behind each. A lookup's result is kept in a function-local static, so it is made once and a
 * null result sends later calls straight to the fallback. Both density queries end in
 * system_dpi(), which never returns 0.
 */
#include "platform/win32/dpi.hpp"

namespace kestrel::win32 {

namespace {

// The functions newer systems have are looked up at run time, so the
// program still starts where they are missing.
template <class Function>
Function find_function(const wchar_t* module_name, const char* name) {
  HMODULE module = GetModuleHandleW(module_name);
  if (module == nullptr) module = LoadLibraryExW(module_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  // The step through void* keeps compilers from warning about a cast between unrelated function
  // pointer types.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

using SetAwarenessContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
using DpiForWindowFn = UINT(WINAPI*)(HWND);
using DpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using AdjustForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI

UINT system_dpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kBaseDpi;
}

}  // namespace

void become_dpi_aware() {
  static const auto set_context = find_function<SetAwarenessContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext");
  if (set_context != nullptr && set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
  // Fails harmlessly when the awareness is already set.
  SetProcessDPIAware();
}

UINT dpi_of_window(HWND window) {
  static const auto for_window = find_function<DpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (for_window != nullptr) {
    if (const UINT dpi = for_window(window); dpi != 0) return dpi;
  }
  return system_dpi();
}

UINT dpi_of_monitor(HMONITOR monitor) {
  static const auto for_monitor = find_function<DpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
  UINT x = 0;
  UINT y = 0;
  // One axis is enough: the effective density is the same in x and y.
  if (for_monitor != nullptr && SUCCEEDED(for_monitor(monitor, kEffectiveDpi, &x, &y)) && x != 0) return x;
  return system_dpi();
}

// Growing an empty rectangle leaves the distances themselves: a frame 8 wide at the left and 31
// high at the top gives left -8 and top -31.
RECT frame_insets(DWORD style, DWORD ex_style, UINT dpi, bool menu) {
  static const auto adjust_for_dpi = find_function<AdjustForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
  RECT rect{0, 0, 0, 0};
  if (adjust_for_dpi == nullptr || !adjust_for_dpi(&rect, style, menu, ex_style, dpi)) {
    // Start from empty again, as the failed call may have written to it. This fallback takes no
    // account of `dpi`.
    rect = RECT{0, 0, 0, 0};
    AdjustWindowRectEx(&rect, style, menu, ex_style);
  }
  return rect;
}

}  // namespace kestrel::win32
