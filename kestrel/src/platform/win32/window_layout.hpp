#pragma once
// A top-level window's styles, frame rectangle and size limits from its
// definition. Definitions give logical pixels; these give physical pixels
// at the scale of the monitor the window opens on.

#include <windows.h>

#include <optional>

#include "kestrel/window_definition.hpp"

namespace kestrel::win32 {

struct WindowStyles {
  DWORD style = 0;
  DWORD ex_style = 0;
};

// Decorations give the usual frame and caption, less the resize border
// and buttons the definition turns off; without decorations a bare popup.
WindowStyles window_styles(const WindowDefinition& def);

struct FramePlacement {
  std::optional<POINT> position;  // the frame's top-left; absent: the system's choice
  SIZE size{};                    // the frame's, with the client area the definition asks for
};

// `insets` is what frame_insets() gives for the window's styles;
// `work_area` is the desktop less the taskbar of the monitor it opens on.
// A centred window is centred in the work area; else x and y, both given,
// place the frame. With preventOverflow the frame is shrunk, and a given
// position moved, to keep it inside the work area less the margin (logical
// pixels, scaled like the size).
FramePlacement place_window(const WindowDefinition& def, double scale, const RECT& work_area, const RECT& insets);

struct FrameLimits {
  std::optional<SIZE> min;
  std::optional<SIZE> max;
};

// The frame sizes that keep the client area within the definition's
// minimum and maximum; a bound the definition leaves open stays open (the
// other dimension of a half-given bound is 0 for min, unbounded for max).
FrameLimits frame_limits(const WindowDefinition& def, double scale, const RECT& insets);

}  // namespace kestrel::win32
