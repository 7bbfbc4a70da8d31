#include "platform/win32/window_style.hpp"

namespace kestrel::win32 {

namespace {

constexpr DWORD kDarkModeAttribute = 20;        // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr DWORD kDarkModeAttributeBefore20H1 = 19;

template <class Function>
Function find_dwm_function(const char* name) {
  HMODULE module = GetModuleHandleW(L"dwmapi.dll");
  if (module == nullptr) module = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

using SetAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
using BlurBehindFn = HRESULT(WINAPI*)(HWND, const DWM_BLURBEHIND*);

}  // namespace

Composition system_composition() {
  static const auto set_attribute = find_dwm_function<SetAttributeFn>("DwmSetWindowAttribute");
  static const auto blur_behind = find_dwm_function<BlurBehindFn>("DwmEnableBlurBehindWindow");
  Composition composition;
  composition.set_attribute = [](HWND window, DWORD attribute, const void* value, DWORD size) {
    return set_attribute != nullptr ? set_attribute(window, attribute, value, size) : E_NOTIMPL;
  };
  composition.blur_behind = [](HWND window, const DWM_BLURBEHIND& blur) {
    return blur_behind != nullptr ? blur_behind(window, &blur) : E_NOTIMPL;
  };
  composition.set_display_affinity = [](HWND window, DWORD affinity) {
    return SetWindowDisplayAffinity(window, affinity);
  };
  return composition;
}

void set_title_bar_theme(HWND window, Theme theme, const Composition& composition) {
  const BOOL dark = theme == Theme::dark ? TRUE : FALSE;
  if (FAILED(composition.set_attribute(window, kDarkModeAttribute, &dark, sizeof(dark)))) {
    composition.set_attribute(window, kDarkModeAttributeBefore20H1, &dark, sizeof(dark));
  }
}

void compose_window(HWND window, const WindowDefinition& def, Theme theme, const Composition& composition) {
  set_title_bar_theme(window, theme, composition);
  if (!def.shadow) {
    // The shadow belongs to the frame the compositor draws: without that
    // frame the system draws a plain one, without a shadow.
    const DWMNCRENDERINGPOLICY policy = DWMNCRP_DISABLED;
    composition.set_attribute(window, DWMWA_NCRENDERING_POLICY, &policy, sizeof(policy));
  }
  if (def.transparent) {
    // Blur behind an empty region: the compositor takes the client area's
    // alpha and blurs nothing, so what is painted clear stays clear.
    DWM_BLURBEHIND blur{};
    blur.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
    blur.fEnable = TRUE;
    blur.hRgnBlur = CreateRectRgn(0, 0, 0, 0);
    composition.blur_behind(window, blur);
    if (blur.hRgnBlur != nullptr) DeleteObject(blur.hRgnBlur);
  }
  if (def.content_protected && !composition.set_display_affinity(window, WDA_EXCLUDEFROMCAPTURE)) {
    // Systems before Windows 10 2004 only know to show it black.
    composition.set_display_affinity(window, WDA_MONITOR);
  }
}

}  // namespace kestrel::win32
