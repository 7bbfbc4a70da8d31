#include "platform/win32/window_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrel::win32 {

namespace {

LONG to_physical(double logical, double scale) { return static_cast<LONG>(std::lround(logical * scale)); }

LONG frame_width(const RECT& insets) { return insets.right - insets.left; }
LONG frame_height(const RECT& insets) { return insets.bottom - insets.top; }

}  // namespace

WindowStyles window_styles(const WindowDefinition& def) {
  WindowStyles styles;
  if (def.decorations) {
    styles.style = WS_OVERLAPPEDWINDOW;
    if (!def.resizable) styles.style &= ~static_cast<DWORD>(WS_THICKFRAME);
    if (!def.resizable || !def.maximizable) styles.style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
    if (!def.minimizable) styles.style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
  } else {
    styles.style = WS_POPUP;
    if (def.resizable) styles.style |= WS_THICKFRAME;
  }
  styles.style |= WS_CLIPCHILDREN;
  if (def.always_on_top) styles.ex_style |= WS_EX_TOPMOST;
  return styles;
}

FramePlacement place_window(const WindowDefinition& def, double scale, const RECT& work_area, const RECT& insets) {
  FramePlacement placement;
  placement.size.cx = to_physical(def.width, scale) + frame_width(insets);
  placement.size.cy = to_physical(def.height, scale) + frame_height(insets);
  if (def.center) {
    const LONG room_x = work_area.right - work_area.left - placement.size.cx;
    const LONG room_y = work_area.bottom - work_area.top - placement.size.cy;
    // A window larger than the work area keeps its title bar on screen.
    placement.position = POINT{work_area.left + std::max<LONG>(room_x / 2, 0),
                               work_area.top + std::max<LONG>(room_y / 2, 0)};
  } else if (def.x && def.y) {
    placement.position = POINT{to_physical(*def.x, scale), to_physical(*def.y, scale)};
  }
  return placement;
}

FrameLimits frame_limits(const WindowDefinition& def, double scale, const RECT& insets) {
  FrameLimits limits;
  if (def.min_width || def.min_height) {
    limits.min = SIZE{to_physical(def.min_width.value_or(0), scale) + frame_width(insets),
                      to_physical(def.min_height.value_or(0), scale) + frame_height(insets)};
  }
  if (def.max_width || def.max_height) {
    constexpr LONG kOpen = std::numeric_limits<LONG>::max() / 2;
    limits.max = SIZE{def.max_width ? to_physical(*def.max_width, scale) + frame_width(insets) : kOpen,
                      def.max_height ? to_physical(*def.max_height, scale) + frame_height(insets) : kOpen};
  }
  return limits;
}

}  // namespace kestrel::win32
