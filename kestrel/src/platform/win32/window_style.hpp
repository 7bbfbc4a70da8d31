#pragma once
// What the desktop compositor makes of a window beyond its styles: the
// title bar's colour scheme, the frame shadow, a clear client area, and
// whether screen capture sees the window. The compositor's calls go through
// Composition, so a test can see what a window asks of it: under Wine the
// compositor answers nothing back.

#include <windows.h>
#include <dwmapi.h>

#include <functional>

#include "kestrel/window_definition.hpp"

namespace kestrel::win32 {

struct Composition {
  std::function<HRESULT(HWND, DWORD attribute, const void* value, DWORD size)> set_attribute;
  std::function<HRESULT(HWND, const DWM_BLURBEHIND&)> blur_behind;
  std::function<BOOL(HWND, DWORD affinity)> set_display_affinity;
};

// The system's: dwmapi.dll's functions, looked up at run time (where one is
// missing it answers E_NOTIMPL), and user32's display affinity.
Composition system_composition();

// The attributes a definition asks for, applied once the window exists:
// the title bar drawn in `theme`, no frame shadow (nor the compositor's
// frame) without `shadow`, the client area's alpha honoured for a
// `transparent` window, and kept out of screen capture when
// `contentProtected` (hidden from capture where the system can, else shown
// black in it).
void compose_window(HWND window, const WindowDefinition& def, Theme theme, const Composition& composition);

// The title bar follows `theme` (the immersive dark mode attribute; its
// number before Windows 10 20H1 where the current one is refused).
void set_title_bar_theme(HWND window, Theme theme, const Composition& composition);

}  // namespace kestrel::win32
