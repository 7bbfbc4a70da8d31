// The window icon made from RGBA pixels keeps each pixel's colour and alpha.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/win32/window_icon.hpp"

namespace kestrel::win32 {
namespace {

// The icon's colour bitmap as top-down BGRA rows.
std::vector<std::uint8_t> color_pixels(HICON icon, int width, int height) {
  ICONINFO info{};
  // GetIconInfo creates new bitmaps for the colour and the mask, which belong to the caller; hence
  // the two DeleteObject calls below.
  if (!GetIconInfo(icon, &info)) return {};
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof(request.bmiHeader);
  request.bmiHeader.biWidth = width;
  // A negative height asks for top-down rows; a positive one would deliver the bottom row first
  // and break the comparison by index.
  request.bmiHeader.biHeight = -height;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  // Rows of 32-bit pixels need no padding, so 3 x 2 pixels take exactly 24 bytes.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(height), pixels.data(), &request,
                             DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  // Checked only after the cleanup, so a short read releases its handles too. The empty result
  // then fails the caller's size check.
  if (rows != height) return {};
  return pixels;
}

TEST(WindowIcon, KeepsColourAndAlphaOfEveryPixel) {
  // 3 x 2, not square: red, green, blue / half-transparent white, clear, grey.
  const std::vector<std::uint8_t> rgba{
      255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
      255, 255, 255, 128, 0, 0, 0, 0, 10, 20, 30, 255,
  };
  auto icon = icon_from_rgba(Image{rgba, 3, 2});
  ASSERT_TRUE(icon) << icon.error().message;
  const std::vector<std::uint8_t> bgra = color_pixels(*icon, 3, 2);
  // The pixels are already copied out, so the icon can go before a fatal check has a chance to
  // leave the test.
  DestroyIcon(*icon);
  ASSERT_EQ(bgra.size(), rgba.size());
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    // Red and blue trade places between the two layouts: the red pixel 255, 0, 0, 255 reads back
    // as 0, 0, 255, 255.
    EXPECT_EQ(bgra[i + 0], rgba[i + 2]) << "blue of pixel " << i / 4;
    EXPECT_EQ(bgra[i + 1], rgba[i + 1]) << "green of pixel " << i / 4;
    EXPECT_EQ(bgra[i + 2], rgba[i + 0]) << "red of pixel " << i / 4;
    EXPECT_EQ(bgra[i + 3], rgba[i + 3]) << "alpha of pixel " << i / 4;
  }
}

// The byte count must be width x height x 4, and neither side may be zero. The 24 bytes fall short
// of the 36 that 3 x 3 needs, 0 x 0 is refused even with no bytes to contradict it, and 5 x 1
// needs 20 bytes but gets 16.
TEST(WindowIcon, PixelsThatDoNotMatchTheSizeAreRefused) {
  const std::vector<std::uint8_t> six_pixels(24, 0xFF);
  EXPECT_FALSE(icon_from_rgba(Image{six_pixels, 3, 3}));
  EXPECT_FALSE(icon_from_rgba(Image{six_pixels, 0, 0}));
  EXPECT_FALSE(icon_from_rgba(Image{{}, 0, 0}));
  const auto refused = icon_from_rgba(Image{std::span<const std::uint8_t>(six_pixels).first(16), 5, 1});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "the window icon is not 5 x 1 RGBA pixels");
}

}  // namespace
}  // namespace kestrel::win32
