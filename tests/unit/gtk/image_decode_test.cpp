// Image decoding on Linux (gdk-pixbuf; no display needed): every
// PNG colour type and ICO come out as tightly packed RGBA rows with the
// file's values; other formats, files cut short and size claims over the
// limits are refused with a text, before any pixels are allocated.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/image_format.hpp"
#include "core/image_limits.hpp"
#include "kestrel/image.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "unit/gtk/png_fixture.hpp"

namespace kestrel {
namespace {

using png_fixture::Bytes;
using png_fixture::encode;
using png_fixture::Png;
using png_fixture::rows;


// A pixbuf whose channel values are `values`, row by row, at the pixbuf's
// own (padded) row stride.
gtk::GObjectPtr<GdkPixbuf> pixbuf(int width, int height, bool alpha, const Bytes& values) {
  auto made = gtk::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height));
  const int channels = alpha ? 4 : 3;
  const int stride = gdk_pixbuf_get_rowstride(made.get());
  guint8* pixels = gdk_pixbuf_get_pixels(made.get());
  for (int y = 0; y < height; ++y) {
    std::copy_n(values.begin() + y * width * channels, width * channels, pixels + y * stride);
  }
  return made;
}

Bytes save(GdkPixbuf* image, const char* type) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(image, &buffer, &size, type, &error, nullptr)) {
    ADD_FAILURE() << "saving " << type << ": " << error->message;
    g_clear_error(&error);
    return {};
  }
  Bytes bytes(buffer, buffer + size);
  g_free(buffer);
  return bytes;
}

class GtkImageDecodeTest : public ::testing::Test {
 protected:
  static Result<DecodedImage> decode(const Bytes& bytes) { return decode_image(bytes); }
};

TEST_F(GtkImageDecodeTest, EveryPngColourTypeBecomesRgba) {
  for (const auto& c : png_fixture::colour_type_cases()) {
    auto image = decode(encode(c.png));
    ASSERT_TRUE(image.ok()) << c.name << ": " << image.error().message;
    EXPECT_EQ(image->width, c.png.width) << c.name;
    EXPECT_EQ(image->height, c.png.height) << c.name;
    EXPECT_EQ(image->rgba, c.want) << c.name;
  }
}

TEST_F(GtkImageDecodeTest, IcoFilesWithAndWithoutAlphaBecomeRgba) {
  const Bytes rgba_values{255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 64, 10, 20, 30, 255, 40, 50, 60, 200, 70, 80, 90, 1};
  auto with_alpha = decode(save(pixbuf(3, 2, true, rgba_values).get(), "ico"));
  ASSERT_TRUE(with_alpha.ok()) << with_alpha.error().message;
  EXPECT_EQ(with_alpha->width, 3u);
  EXPECT_EQ(with_alpha->height, 2u);
  EXPECT_EQ(with_alpha->rgba, rgba_values);

  const Bytes rgb_values{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  auto opaque = decode(save(pixbuf(3, 2, false, rgb_values).get(), "ico"));
  ASSERT_TRUE(opaque.ok()) << opaque.error().message;
  EXPECT_EQ(opaque->rgba, (Bytes{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255}));
}

TEST_F(GtkImageDecodeTest, OtherFormatsCutFilesAndOversizedClaimsAreRefused) {
  Bytes whole = encode({16, 16, png_fixture::rgba, 8, {}, {}, Bytes(16 * (1 + 16 * 4), 0)});
  Bytes cut = whole;
  cut.resize(cut.size() / 2);
  Bytes bad_crc = whole;
  bad_crc[29] ^= 0xff;  // the header chunk's CRC
  std::mt19937 random(7);
  Bytes garbage(512);
  for (auto& b : garbage) b = static_cast<std::uint8_t>(random());
  garbage[0] = 0x42;  // neither magic
  // An icon that lists one 16 × 16 image whose 40 bytes are all zero.
  Bytes empty_icon{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, 22, 0, 0, 0};
  empty_icon.resize(62, 0);
  // An icon whose one image is a PNG, which gdk-pixbuf's ICO loader refuses.
  const Bytes inner_png = encode({1, 1, png_fixture::rgba, 8, {}, {}, rows({{1, 2, 3, 4}})});
  Bytes png_icon{0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 32, 0};
  for (std::uint32_t v : {static_cast<std::uint32_t>(inner_png.size()), 22u}) {
    for (int shift = 0; shift < 32; shift += 8) png_icon.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  png_icon.insert(png_icon.end(), inner_png.begin(), inner_png.end());
  const Bytes gif{0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xff, 0xff,
                  0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
                  0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
  const Bytes bmp = save(pixbuf(1, 1, false, {1, 2, 3}).get(), "bmp");
  ASSERT_FALSE(bmp.empty());

  const std::string not_image(kNotPngOrIcoText);
  const std::string truncated(kTruncatedImageText);
  // Our own texts exactly; the decoder's own messages by a part of them.
  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;
    bool whole_text = true;
  };
  const Case cases[] = {
      {"empty", {}, not_image},
      {"garbage", garbage, not_image},
      {"GIF", gif, not_image},
      {"BMP (gdk-pixbuf reads it, the shell does not)", bmp, not_image},
      {"PNG cut in half", cut, truncated},
      {"PNG claiming 30000 × 30000", encode({30000, 30000, png_fixture::rgba, 8, {}, {}, rows({{1, 2, 3, 4}})}),
       check_image_dimensions(30000, 30000).error().message},
      {"PNG claiming 20000 × 1", encode({20000, 1, png_fixture::rgba, 8, {}, {}, rows({{1, 2, 3, 4}})}),
       check_image_dimensions(20000, 1).error().message},
      {"PNG with a broken header CRC", bad_crc, "CRC", false},
      {"ICO whose image is all zeros", empty_icon, "icon", false},
      {"ICO holding a PNG", png_icon, "icon", false},
  };
  for (const Case& c : cases) {
    auto image = decode(c.bytes);
    ASSERT_FALSE(image.ok()) << c.name;
    if (c.whole_text) {
      EXPECT_EQ(image.error().message, c.error) << c.name;
    } else {
      EXPECT_NE(image.error().message.find(c.error), std::string::npos) << c.name << ": " << image.error().message;
    }
  }
}

// Pixel data that stops before the last row is refused; so is data that is
// no zlib stream at all, which the decoder itself lets through.
TEST_F(GtkImageDecodeTest, DataThatDoesNotCoverEveryRowIsRefused) {
  Bytes row(1 + 4 * 4, 0xab);
  row[0] = 0;  // filter byte: none
  Bytes three_rows;
  for (int y = 0; y < 3; ++y) three_rows.insert(three_rows.end(), row.begin(), row.end());
  Bytes not_zlib{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  png_fixture::chunk(not_zlib, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, png_fixture::rgba, 0, 0, 0});
  png_fixture::chunk(not_zlib, "IDAT", {0xde, 0xad, 0xbe, 0xef, 0, 1, 2, 3});
  png_fixture::chunk(not_zlib, "IEND", {});

  ASSERT_TRUE(decode(encode({4, 3, png_fixture::rgba, 8, {}, {}, three_rows})).ok());
  EXPECT_EQ(decode(encode({4, 4, png_fixture::rgba, 8, {}, {}, three_rows})).error().message, kIncompleteImageText);
  EXPECT_EQ(decode(not_zlib).error().message, kIncompleteImageText);
}

// An interlaced PNG whose data ends after its first passes: the loader
// reports every row as written, having repeated each pixel it has over the
// block the later passes would have filled in, so the image is accepted.
// No pixel may show what the memory held before: a decode of the same size
// with other values comes first, so that the allocator has those bytes to
// hand back.
TEST_F(GtkImageDecodeTest, AnInterlacedPngWhoseDataEndsEarlyShowsItsFirstPassesInBlocks) {
  constexpr std::uint32_t kSide = 32;
  const Bytes before = png_fixture::adam7_rows(kSide, kSide, {0xcd, 0xcd, 0xcd, 0xcd});
  Bytes cut = png_fixture::adam7_rows(kSide, kSide, {0xab, 0xab, 0xab, 0xab});
  cut.resize(cut.size() / 8);  // the first three passes and a part of the fourth
  for (int round = 0; round < 3; ++round) {
    auto whole = decode(encode({kSide, kSide, png_fixture::rgba, 8, {}, {}, before, 1}));
    ASSERT_TRUE(whole.ok()) << whole.error().message;
    EXPECT_EQ(whole->rgba, Bytes(kSide * kSide * 4, 0xcd));

    auto image = decode(encode({kSide, kSide, png_fixture::rgba, 8, {}, {}, cut, 1}));
    ASSERT_TRUE(image.ok()) << image.error().message;
    EXPECT_EQ(image->rgba, Bytes(kSide * kSide * 4, 0xab));
  }
}

// The image group decodes on worker threads.
TEST_F(GtkImageDecodeTest, DecodesOnSeveralThreadsAtOnce) {
  const Bytes png = encode({2, 1, png_fixture::rgba, 8, {}, {}, rows({{1, 2, 3, 4, 5, 6, 7, 8}})});
  const Bytes ico = save(pixbuf(1, 1, true, {9, 8, 7, 255}).get(), "ico");
  std::vector<std::thread> threads;
  std::vector<int> good(8, 0);
  for (std::size_t t = 0; t < good.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        auto a = decode(png);
        auto b = decode(ico);
        good[t] += a.ok() && a->rgba == Bytes{1, 2, 3, 4, 5, 6, 7, 8} && b.ok() && b->rgba == Bytes{9, 8, 7, 255};
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : good) EXPECT_EQ(count, 50);
}

}  // namespace
}  // namespace kestrel
