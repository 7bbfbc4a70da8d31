/*
 * Holds the window icon's RGBA pixels to the .ico file named by VELMORA_ICON_ICO.
 * ico_pixels_top_down() decodes the .ico by hand, turning its bottom-up BGRA rows into the
 * top-down RGBA order expected of velmora::icon::rgba(). The last test compares the two byte by
 * byte; the others check size, corners and opacity on the icon data alone.
 */
#include "velmora_icon/icon.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t pixel_count = std::size_t{velmora::icon::width} * velmora::icon::height;

std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  // Little-endian, as the .ico format stores its numbers. Widening before the shift keeps a top
  // byte of 0x80 or more out of the sign bit of int.
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The .ico's pixels read directly, top row first, in R, G, B, A order.
Bytes ico_pixels_top_down() {
  std::ifstream in(VELMORA_ICON_ICO, std::ios::binary);
  const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // One byte per dimension, where 0 stands for 256; a height of 243 fits as it is.
  const std::size_t width = file.at(6) == 0 ? 256 : file.at(6);
  const std::size_t height = file.at(7);
  if (width != velmora::icon::width || height != velmora::icon::height) return {};
  // 18 is the 6-byte file header plus the 12 bytes before the offset field in the first directory
  // entry.
  const std::size_t pixels = u32_at(file, 18) + 40;  // image offset + BITMAPINFOHEADER
  if (pixels + width * height * 4 > file.size()) return {};
  Bytes out;
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t row = pixels + (height - 1 - y) * width * 4;  // stored bottom row first
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t* bgra = &file[row + x * 4];
      out.insert(out.end(), {bgra[2], bgra[1], bgra[0], bgra[3]});
    }
  }
  return out;
}

TEST(WindowIcon, IsTightlyPackedRgbaOfTheDeclaredSize) {
  EXPECT_EQ(velmora::icon::width, 256u);
  EXPECT_EQ(velmora::icon::height, 243u);
  EXPECT_EQ(velmora::icon::rgba().size(), 248'832u);
}

TEST(WindowIcon, CornersAreFullyTransparent) {
  const auto rgba = velmora::icon::rgba();
  ASSERT_EQ(rgba.size(), pixel_count * 4);
  const std::size_t w = velmora::icon::width, h = velmora::icon::height;
  const struct {
    const char* name;
    std::size_t x, y;
  } corners[] = {{"top-left", 0, 0}, {"top-right", w - 1, 0}, {"bottom-left", 0, h - 1},
                 {"bottom-right", w - 1, h - 1}};
  for (const auto& c : corners) {
    SCOPED_TRACE(c.name);
    // Alpha is a pixel's fourth byte: for the bottom-right corner (242 * 256 + 255) * 4 + 3 =
    // 248831, the last byte.
    EXPECT_EQ(rgba[(c.y * w + c.x) * 4 + 3], 0);
  }
}

TEST(WindowIcon, HasAVisibleMark) {
  const auto rgba = velmora::icon::rgba();
  std::size_t opaque = 0;
  for (std::size_t i = 3; i < rgba.size(); i += 4) opaque += rgba[i] == 255;
  EXPECT_GT(opaque, 0u);
}

TEST(WindowIcon, EqualsTheIcoPixelsTurnedTopDownAndRgba) {
  const Bytes expected = ico_pixels_top_down();
  ASSERT_EQ(expected.size(), pixel_count * 4) << "cannot read " << VELMORA_ICON_ICO;

  // The comparison only catches a swapped R/B or an upside-down copy if the
  // picture would change under either.
  const std::size_t stride = std::size_t{velmora::icon::width} * 4;
  bool red_differs_from_blue = false;
  for (std::size_t i = 0; i < expected.size(); i += 4) {
    red_differs_from_blue |= expected[i] != expected[i + 2];
  }
  ASSERT_TRUE(red_differs_from_blue);
  Bytes flipped;
  // The decrement sits in the condition, so the body sees y from 242 down to 0.
  for (std::size_t y = velmora::icon::height; y-- > 0;) {
    flipped.insert(flipped.end(), expected.begin() + y * stride,
                   expected.begin() + (y + 1) * stride);
  }
  ASSERT_NE(flipped, expected);

  const auto rgba = velmora::icon::rgba();
  ASSERT_EQ(rgba.size(), expected.size());
  const auto [got, want] = std::mismatch(rgba.begin(), rgba.end(), expected.begin());
  const std::size_t at = static_cast<std::size_t>(got - rgba.begin());
  // The streamed text is evaluated only on a mismatch, so equal data never dereferences the end
  // iterators. Offset 1030 would read as x 1, y 1, channel 2.
  EXPECT_EQ(got, rgba.end()) << "first difference at x " << at % stride / 4 << ", y "
                             << at / stride << ", channel " << at % 4 << ": "
                             << int{*got} << " instead of " << int{*want};
}

}  // namespace
