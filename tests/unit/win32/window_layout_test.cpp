// A window's styles, frame placement and size limits from its definition.
#include <gtest/gtest.h>

#include "platform/win32/window_layout.hpp"

namespace kestrel::win32 {
namespace {

// A frame of 8 px at the sides and bottom and 31 px at the top.
const RECT kInsets{-8, -31, 8, 8};

// Each case applies one change to a default definition and names the style bits that must and must
// not appear. The switches interact: a window that can't be resized loses its maximize box as
// well, and one without decorations becomes a popup but keeps its sizing frame while it is
// resizable.
TEST(WindowLayout, StylesFollowTheFrameSwitches) {
  struct Case {
    const char* name;
    void (*change)(WindowDefinition&);
    DWORD present;
    DWORD absent;
  };
  const Case cases[] = {
      {"defaults", [](WindowDefinition&) {}, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
       WS_POPUP},
      {"not resizable", [](WindowDefinition& d) { d.resizable = false; }, WS_CAPTION | WS_MINIMIZEBOX,
       WS_THICKFRAME | WS_MAXIMIZEBOX},
      {"not maximizable", [](WindowDefinition& d) { d.maximizable = false; }, WS_THICKFRAME | WS_MINIMIZEBOX,
       WS_MAXIMIZEBOX},
      {"not minimizable", [](WindowDefinition& d) { d.minimizable = false; }, WS_MAXIMIZEBOX, WS_MINIMIZEBOX},
      {"no decorations", [](WindowDefinition& d) { d.decorations = false; }, WS_POPUP | WS_THICKFRAME, WS_CAPTION},
      {"no decorations, fixed size",
       [](WindowDefinition& d) {
         d.decorations = false;
         d.resizable = false;
       },
       WS_POPUP, WS_CAPTION | WS_THICKFRAME},
  };
  for (const Case& c : cases) {
    WindowDefinition def;
    c.change(def);
    const WindowStyles styles = window_styles(def);
    // Compared with the whole mask because WS_CAPTION is made of two bits; a test for non-zero
    // would pass with only one of them set.
    EXPECT_EQ(styles.style & c.present, c.present) << c.name;
    EXPECT_EQ(styles.style & c.absent, 0u) << c.name;
    EXPECT_EQ(styles.ex_style & WS_EX_TOPMOST, 0u) << c.name;
  }
  WindowDefinition on_top;
  on_top.always_on_top = true;
  EXPECT_NE(window_styles(on_top).ex_style & WS_EX_TOPMOST, 0u);
}

// The logical size is scaled first and the frame added afterwards, unscaled, since the insets are
// already physical pixels. At 1.25 a width of 1280 becomes 1600, plus 8 + 8 for the sides; a
// height of 720 becomes 900, plus 31 + 8.
TEST(WindowLayout, TheClientAreaGetsTheLogicalSizeAtTheMonitorsScale) {
  WindowDefinition def;
  def.width = 1280;
  def.height = 720;
  const RECT work{0, 0, 1920, 1040};
  EXPECT_EQ(place_window(def, 1.0, work, kInsets).size.cx, 1280 + 16);
  EXPECT_EQ(place_window(def, 1.0, work, kInsets).size.cy, 720 + 39);
  EXPECT_EQ(place_window(def, 1.25, work, kInsets).size.cx, 1600 + 16);
  EXPECT_EQ(place_window(def, 1.25, work, kInsets).size.cy, 900 + 39);
  def.width = 223;  // 334.5 physical pixels: rounded, not cut
  EXPECT_EQ(place_window(def, 1.5, work, kInsets).size.cx, 335 + 16);
}

// Centring puts half of the free space before the frame, measured from the work area's own origin:
// (1920 - 816) / 2 = 552, and on the left monitor -1280 + 232 = -1048. An odd remainder is cut, so
// 401 / 2 gives 200. A frame too large would start at 100 - 158 = -58 and is held at 100 instead.
// Without centring, both coordinates are needed, and they are scaled like the size.
TEST(WindowLayout, PlacedByCentringOrByPositionOrByTheSystem) {
  struct Case {
    const char* name;
    bool center;
    std::optional<double> x;
    std::optional<double> y;
    double scale;
    RECT work;
    std::optional<POINT> position;
  };
  // The frame is 816 x 639 at scale 1.
  const Case cases[] = {
      {"centred in the work area", true, {}, {}, 1.0, RECT{0, 0, 1920, 1040}, POINT{552, 200}},
      {"centred on a monitor left of the primary", true, {}, {}, 1.0, RECT{-1280, 0, 0, 1024}, POINT{-1048, 192}},
      {"centring wins over a position", true, 10.0, 20.0, 1.0, RECT{0, 0, 1920, 1040}, POINT{552, 200}},
      {"larger than the work area: its top-left stays on it", true, {}, {}, 1.0, RECT{100, 50, 600, 450},
       POINT{100, 50}},
      {"at x and y, scaled", false, 10.0, 20.0, 1.5, RECT{0, 0, 1920, 1040}, POINT{15, 30}},
      {"x without y: the system's choice", false, 10.0, {}, 1.0, RECT{0, 0, 1920, 1040}, std::nullopt},
      {"neither: the system's choice", false, {}, {}, 1.0, RECT{0, 0, 1920, 1040}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Width and height stay at their defaults, and the expected positions depend on them: a
    // changed default size would move the centred cases.
    WindowDefinition def;
    def.center = c.center;
    def.x = c.x;
    def.y = c.y;
    const FramePlacement placed = place_window(def, c.scale, c.work, kInsets);
    // Fatal, because the comparison below dereferences the placement whenever the case expects a
    // position.
    ASSERT_EQ(placed.position.has_value(), c.position.has_value()) << c.name;
    if (c.position) {
      EXPECT_EQ(placed.position->x, c.position->x) << c.name;
      EXPECT_EQ(placed.position->y, c.position->y) << c.name;
    }
  }
}

// The size is limited first, and the position is then fitted to the resulting frame. The margin is
// logical and is taken off once per axis: 1920 - 100 = 1820 at scale 1, 1920 - 200 = 1720 at scale
// 2. The furthest position is the far edge less the frame, so x = 1500 becomes 1920 - 816 = 1104,
// or 1820 - 816 = 1004 with the margin. On the left monitor the far edge is 0, which gives -816.
TEST(WindowLayout, PreventOverflowKeepsTheFrameInsideTheWorkAreaLessTheMargin) {
  struct Case {
    const char* name;
    // Three states: absent and `false` both leave the frame alone, `true` uses the whole work
    // area, and a margin reduces it.
    std::optional<PreventOverflow> rule;
    double width, height;
    std::optional<double> x, y;
    double scale;
    RECT work;
    SIZE size;
    std::optional<POINT> position;
  };
  const RECT work{0, 0, 1920, 1040};
  // The frame adds 16 x 39 (kInsets).
  const Case cases[] = {
      {"absent", std::nullopt, 2000, 1200, {}, {}, 1.0, work, SIZE{2016, 1239}, std::nullopt},
      {"false", false, 2000, 1200, {}, {}, 1.0, work, SIZE{2016, 1239}, std::nullopt},
      {"true shrinks to the work area", true, 2000, 1200, {}, {}, 1.0, work, SIZE{1920, 1040}, std::nullopt},
      {"a margin is left free", OverflowMargin{100, 40}, 2000, 1200, {}, {}, 1.0, work, SIZE{1820, 1000},
       std::nullopt},
      {"the margin scales", OverflowMargin{100, 40}, 2000, 1200, {}, {}, 2.0, work, SIZE{1720, 960}, std::nullopt},
      {"a window that fits keeps its size", true, 800, 600, {}, {}, 1.0, work, SIZE{816, 639}, std::nullopt},
      {"a position past the far edges moves in", true, 800, 600, 1500.0, 900.0, 1.0, work, SIZE{816, 639},
       POINT{1104, 401}},
      {"a position before the near edges moves in", true, 800, 600, -50.0, -20.0, 1.0, work, SIZE{816, 639},
       POINT{0, 0}},
      {"the margin counts for the position", OverflowMargin{100, 40}, 800, 600, 1500.0, 900.0, 1.0, work,
       SIZE{816, 639}, POINT{1004, 361}},
      {"on a monitor left of the primary", true, 800, 600, -100.0, 10.0, 1.0, RECT{-1280, 0, 0, 1024},
       SIZE{816, 639}, POINT{-816, 10}},
      {"without the rule a position stays", std::nullopt, 800, 600, 1500.0, 900.0, 1.0, work, SIZE{816, 639},
       POINT{1500, 900}},
  };
  for (const Case& c : cases) {
    WindowDefinition def;
    def.prevent_overflow = c.rule;
    def.width = c.width;
    def.height = c.height;
    def.x = c.x;
    def.y = c.y;
    const FramePlacement placed = place_window(def, c.scale, c.work, kInsets);
    EXPECT_EQ(placed.size.cx, c.size.cx) << c.name;
    EXPECT_EQ(placed.size.cy, c.size.cy) << c.name;
    // A rule without a position must not invent one: the size may shrink while the placement is
    // still left to the system.
    ASSERT_EQ(placed.position.has_value(), c.position.has_value()) << c.name;
    if (c.position) {
      EXPECT_EQ(placed.position->x, c.position->x) << c.name;
      EXPECT_EQ(placed.position->y, c.position->y) << c.name;
    }
  }
}

TEST(WindowLayout, SizeLimitsBoundTheClientArea) {
  WindowDefinition def;
  // With no limit on either axis, the whole size is absent rather than filled with zeros or large
  // numbers.
  EXPECT_FALSE(frame_limits(def, 1.0, kInsets).min);
  EXPECT_FALSE(frame_limits(def, 1.0, kInsets).max);

  // One axis is set for each limit, so the other has to be filled in: a limit is a complete size
  // as soon as either axis has one.
  def.min_width = 400;
  def.max_height = 600;
  const FrameLimits limits = frame_limits(def, 2.0, kInsets);
  ASSERT_TRUE(limits.min);
  // Limits are scaled and framed like the window size: 400 x 2 + 16 = 816.
  EXPECT_EQ(limits.min->cx, 800 + 16);
  EXPECT_EQ(limits.min->cy, 39) << "no minimum height: the frame alone";
  ASSERT_TRUE(limits.max);
  EXPECT_EQ(limits.max->cy, 1200 + 39);
  // The open axis gets a value far beyond a real window's width; a zero plus the frame would pin
  // the window to 16 pixels.
  EXPECT_GT(limits.max->cx, 100000) << "no maximum width";
}

}  // namespace
}  // namespace kestrel::win32
