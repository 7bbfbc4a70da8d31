/*
 * Turns a window definition into Win32 style bits, an outer frame rectangle and frame size limits.
 * The functions keep no state and ask nothing of the system: scale, work area and insets all come
 * from the caller. Lengths are scaled from logical to physical pixels first and the insets,
 * already physical, are added after, so the results measure the frame and not the client area.
 */
#include "platform/win32/window_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

namespace kestrel::win32 {

namespace {

LONG to_physical(double logical, double scale) { return static_cast<LONG>(std::lround(logical * scale)); }

// The insets are edge offsets around a client area, so left and top are normally negative: a left
// of -8 and a right of 8 add 16 pixels.
LONG frame_width(const RECT& insets) { return insets.right - insets.left; }
LONG frame_height(const RECT& insets) { return insets.bottom - insets.top; }

}  // namespace

WindowStyles window_styles(const WindowDefinition& def) {
  WindowStyles styles;
  if (def.decorations) {
    styles.style = WS_OVERLAPPEDWINDOW;
    if (!def.resizable) styles.style &= ~static_cast<DWORD>(WS_THICKFRAME);
    // A window that cannot be resized loses its maximize box too, whatever `maximizable` says.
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

namespace {

// The room the frame may take, for a definition that asks to stay inside
// the work area.
std::optional<SIZE> overflow_room(const WindowDefinition& def, double scale, const RECT& work_area) {
  if (!def.prevent_overflow) return std::nullopt;
  OverflowMargin margin;
  // The setting holds either a switch or a margin: false counts as absent, and true keeps the
  // default-constructed margin.
  if (const bool* on = std::get_if<bool>(&*def.prevent_overflow)) {
    if (!*on) return std::nullopt;
  } else {
    margin = std::get<OverflowMargin>(*def.prevent_overflow);
  }
  // At least 1 pixel remains even when the margin exceeds the work area, so the frame size never
  // shrinks to zero or below.
  return SIZE{std::max<LONG>(1, work_area.right - work_area.left - to_physical(margin.width, scale)),
              std::max<LONG>(1, work_area.bottom - work_area.top - to_physical(margin.height, scale))};
}

}  // namespace

// The size is settled before the position, since centring and clamping both use the shrunk size.
// At scale 1.5, a width of 800 with 16 pixels of insets gives a frame of 1216; centred in a work
// area 1920 wide from 0, it starts at (1920 - 1216) / 2 = 352.
FramePlacement place_window(const WindowDefinition& def, double scale, const RECT& work_area, const RECT& insets) {
  FramePlacement placement;
  placement.size.cx = to_physical(def.width, scale) + frame_width(insets);
  placement.size.cy = to_physical(def.height, scale) + frame_height(insets);
  const std::optional<SIZE> room = overflow_room(def, scale, work_area);
  if (room) {
    placement.size.cx = std::min(placement.size.cx, room->cx);
    placement.size.cy = std::min(placement.size.cy, room->cy);
  }
  if (def.center) {
    const LONG room_x = work_area.right - work_area.left - placement.size.cx;
    const LONG room_y = work_area.bottom - work_area.top - placement.size.cy;
    // A window larger than the work area keeps its title bar on screen.
    placement.position = POINT{work_area.left + std::max<LONG>(room_x / 2, 0),
                               work_area.top + std::max<LONG>(room_y / 2, 0)};
  } else if (def.x && def.y) {
    placement.position = POINT{to_physical(*def.x, scale), to_physical(*def.y, scale)};
    if (room) {
      // The upper bound cannot fall below the lower one, as std::clamp requires, because the size
      // was already cut to the room.
      placement.position->x = std::clamp(placement.position->x, work_area.left,
                                         work_area.left + room->cx - placement.size.cx);
      placement.position->y = std::clamp(placement.position->y, work_area.top,
                                         work_area.top + room->cy - placement.size.cy);
    }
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
    // Half the LONG range stands for no limit, which leaves headroom for adding to it without
    // overflow.
    constexpr LONG kOpen = std::numeric_limits<LONG>::max() / 2;
    limits.max = SIZE{def.max_width ? to_physical(*def.max_width, scale) + frame_width(insets) : kOpen,
                      def.max_height ? to_physical(*def.max_height, scale) + frame_height(insets) : kOpen};
  }
  return limits;
}

}  // namespace kestrel::win32
