#pragma once
// Pixel density. The process asks to be told each monitor's own density, so
// windows are laid out in physical pixels and stay sharp; where the system
// predates that, the whole desktop has one density.

#include <windows.h>

namespace kestrel::win32 {

inline constexpr UINT kBaseDpi = 96;  // scale factor 1

// Once, before the first window.
void become_dpi_aware();

UINT dpi_of_window(HWND window);
UINT dpi_of_monitor(HMONITOR monitor);

// The frame the system adds around a client area for these styles, and a
// one-line menu bar when `menu`, as the distances from the client area's
// edges (left and top negative).
RECT frame_insets(DWORD style, DWORD ex_style, UINT dpi, bool menu = false);

}  // namespace kestrel::win32
