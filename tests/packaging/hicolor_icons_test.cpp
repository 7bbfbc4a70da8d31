// The hicolor icons the build makes: one square PNG per size, from the window
// icon's own pixels, padded to a square and never stretched.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "velmora_icon/icon.hpp"

namespace {

constexpr int kSizes[] = {VELMORA_HICOLOR_SIZES};
constexpr int kLargest = 256;

struct PixbufUnref {
  void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

Pixbuf load_icon(int size) {
  const std::string dim = std::to_string(size) + "x" + std::to_string(size);
  const std::string file = std::string(VELMORA_HICOLOR_DIR) + "/" + dim + "/apps/com.velmora.png";
  GError* error = nullptr;
  Pixbuf icon(gdk_pixbuf_new_from_file(file.c_str(), &error));
  if (error != nullptr) {
    ADD_FAILURE() << file << ": " << error->message;
    g_error_free(error);
  }
  return icon;
}

std::uint8_t alpha_at(GdkPixbuf* p, int x, int y) {
  return gdk_pixbuf_get_pixels(p)[y * gdk_pixbuf_get_rowstride(p) + x * 4 + 3];
}

// How much of the picture's height and width the icon covers along its two
// middle columns and two middle rows, in pixels of the icon (alpha summed).
struct Extent {
  double height;
  double width;
};

Extent middle_extent(GdkPixbuf* p) {
  const int n = gdk_pixbuf_get_width(p);
  double height = 0;
  double width = 0;
  for (int i = 0; i < n; ++i) {
    height += (alpha_at(p, n / 2 - 1, i) + alpha_at(p, n / 2, i)) / 2.0 / 255.0;
    width += (alpha_at(p, i, n / 2 - 1) + alpha_at(p, i, n / 2)) / 2.0 / 255.0;
  }
  return {height, width};
}

TEST(HicolorIcons, EachSizeIsASquareImageWithAlpha) {
  for (const int size : kSizes) {
    SCOPED_TRACE(size);
    const Pixbuf icon = load_icon(size);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(icon.get()), size);
    EXPECT_EQ(gdk_pixbuf_get_height(icon.get()), size);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon.get()));
    EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(icon.get()), 8);
  }
}

// 256 x 243 on a 256 x 256 canvas: 13 transparent rows, 6 above and 7
// below, and every row of the picture byte for byte as the window shows it.
TEST(HicolorIcons, LargestIsTheWindowIconCentredOnTransparentRows) {
  ASSERT_EQ(velmora::icon::width, 256u);
  ASSERT_EQ(velmora::icon::height, 243u);
  const Pixbuf icon = load_icon(kLargest);
  ASSERT_NE(icon, nullptr);
  ASSERT_EQ(gdk_pixbuf_get_n_channels(icon.get()), 4);
  const std::uint8_t* pixels = gdk_pixbuf_get_pixels(icon.get());
  const int stride = gdk_pixbuf_get_rowstride(icon.get());
  const std::size_t row_bytes = kLargest * 4;
  const std::string transparent(row_bytes, '\0');
  for (int y = 0; y < kLargest; ++y) {
    const auto* row = pixels + y * stride;
    if (y < 6 || y >= 6 + 243) {
      EXPECT_EQ(std::memcmp(row, transparent.data(), row_bytes), 0) << "padding row " << y << " is not transparent";
    } else {
      const auto* source = velmora::icon::rgba().data() + (y - 6) * row_bytes;
      EXPECT_EQ(std::memcmp(row, source, row_bytes), 0) << "row " << y << " differs from window icon row " << y - 6;
    }
  }
}

// Scaling the padded square keeps the picture's proportions: along the middle
// lines it covers 233 of 256 pixels in height and 240 in width at full size,
// and the same shares at every size. Stretching 243 rows to the full height
// would make its height about 5% larger than that.
TEST(HicolorIcons, SmallerSizesKeepThePictureProportions) {
  const Pixbuf largest = load_icon(kLargest);
  ASSERT_NE(largest, nullptr);
  const Extent full = middle_extent(largest.get());
  for (const int size : kSizes) {
    SCOPED_TRACE(size);
    const Pixbuf icon = load_icon(size);
    ASSERT_NE(icon, nullptr);
    const Extent e = middle_extent(icon.get());
    const double scale = static_cast<double>(size) / kLargest;
    EXPECT_NEAR(e.height, full.height * scale, 0.25);
    EXPECT_NEAR(e.width, full.width * scale, 0.25);
  }
}

}  // namespace
