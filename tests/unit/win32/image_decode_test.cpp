// Image decoding on Windows (the Windows Imaging Component) gives what the
// Linux build gives for the same files: every PNG colour type and ICO as
// tightly packed RGBA rows with straight alpha and the file's values, the
// icon's image the Linux build picks, and the same refusals before any
// pixels are allocated.
#include <gtest/gtest.h>

#include <windows.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/image_format.hpp"
#include "core/image_limits.hpp"
#include "kestrel/image.hpp"
#include "unit/gtk/png_fixture.hpp"

namespace kestrel {
namespace {

using png_fixture::Bytes;
using png_fixture::encode;
using png_fixture::Png;
using png_fixture::rows;


void put_le(Bytes& out, std::uint32_t v, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An icon image as a bitmap: the header (its height counting the mask's
// rows too), the pixels bottom-up in rows of whole 32-bit words, then the
// transparency mask, all opaque. `values` are RGBA (32 bits a pixel) or
// RGB (24) rows, top-down.
Bytes icon_bitmap(std::uint32_t width, std::uint32_t height, int bits, const Bytes& values) {
  Bytes out;
  put_le(out, 40, 4);
  put_le(out, width, 4);
  put_le(out, height * 2, 4);
  put_le(out, 1, 2);
  put_le(out, static_cast<std::uint32_t>(bits), 2);
  for (int i = 0; i < 6; ++i) put_le(out, 0, 4);
  const std::size_t channels = static_cast<std::size_t>(bits / 8);
  const std::size_t stride = (width * channels + 3) / 4 * 4;
  for (std::uint32_t y = height; y-- > 0;) {
    const std::size_t start = out.size();
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* in = values.data() + (std::size_t{y} * width + x) * channels;
      out.insert(out.end(), {in[2], in[1], in[0]});
      if (channels == 4) out.push_back(in[3]);
    }
    out.resize(start + stride, 0);
  }
  out.resize(out.size() + std::size_t{(width + 31) / 32 * 4} * height, 0);
  return out;
}

struct IconEntry {
  std::uint8_t width, height;  // as the directory says them; 0 is 256
  int bits;
  Bytes data;
};

Bytes icon(const std::vector<IconEntry>& entries) {
  Bytes out;
  put_le(out, 0, 2);
  put_le(out, 1, 2);
  put_le(out, static_cast<std::uint32_t>(entries.size()), 2);
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (const IconEntry& e : entries) {
    out.insert(out.end(), {e.width, e.height, 0, 0});
    put_le(out, 1, 2);
    put_le(out, static_cast<std::uint32_t>(e.bits), 2);
    put_le(out, static_cast<std::uint32_t>(e.data.size()), 4);
    put_le(out, offset, 4);
    offset += static_cast<std::uint32_t>(e.data.size());
  }
  for (const IconEntry& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
  return out;
}

// A one-colour icon image of `width` × `height` pixels.
IconEntry plain(std::uint8_t width, std::uint8_t height, std::uint8_t red, int bits = 32) {
  Bytes values;
  for (int i = 0; i < width * height; ++i) {
    values.insert(values.end(), {red, 0, 0});
    if (bits == 32) values.push_back(255);
  }
  return {width, height, bits, icon_bitmap(width, height, bits, values)};
}

TEST(Win32ImageDecode, EveryPngColourTypeBecomesRgba) {
  for (const auto& c : png_fixture::colour_type_cases()) {
    auto image = decode_image(encode(c.png));
    ASSERT_TRUE(image.ok()) << c.name << ": " << image.error().message;
    EXPECT_EQ(image->width, c.png.width) << c.name;
    EXPECT_EQ(image->height, c.png.height) << c.name;
    EXPECT_EQ(image->rgba, c.want) << c.name;
  }
}

TEST(Win32ImageDecode, IcoFilesWithAndWithoutAlphaBecomeRgba) {
  const Bytes rgba_values{255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 64, 10, 20, 30, 255, 40, 50, 60, 200, 70, 80, 90, 1};
  auto with_alpha = decode_image(icon({{3, 2, 32, icon_bitmap(3, 2, 32, rgba_values)}}));
  ASSERT_TRUE(with_alpha.ok()) << with_alpha.error().message;
  EXPECT_EQ(with_alpha->width, 3u);
  EXPECT_EQ(with_alpha->height, 2u);
  EXPECT_EQ(with_alpha->rgba, rgba_values) << "straight alpha, not premultiplied";

  const Bytes rgb_values{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  auto opaque = decode_image(icon({{3, 2, 24, icon_bitmap(3, 2, 24, rgb_values)}}));
  ASSERT_TRUE(opaque.ok()) << opaque.error().message;
  EXPECT_EQ(opaque->rgba, (Bytes{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255}));
}

// The image the Linux build shows of an icon with several: the largest by
// area, the later of equals whatever their depth, never one that is a PNG.
TEST(Win32ImageDecode, AnIconShowsTheImageTheLinuxBuildPicks) {
  const Bytes png_2x2 = encode({2, 2, png_fixture::rgba, 8, {}, {}, rows({{9, 9, 9, 255, 9, 9, 9, 255}, {9, 9, 9, 255, 9, 9, 9, 255}})});
  struct Case {
    const char* name;
    std::vector<IconEntry> entries;
    std::uint32_t width, height;
    std::uint8_t red;
  };
  const Case cases[] = {
      {"the largest", {plain(1, 1, 1), plain(3, 2, 3), plain(2, 2, 2)}, 3, 2, 3},
      {"equal sizes: the later", {plain(2, 2, 1), plain(2, 2, 2)}, 2, 2, 2},
      {"equal sizes, the later of less depth", {plain(2, 2, 32), plain(2, 2, 24, 24)}, 2, 2, 24},
      {"equal areas: the later, wide", {plain(2, 2, 22), plain(4, 1, 41)}, 4, 1, 41},
      {"equal areas: the later, square", {plain(4, 1, 41), plain(2, 2, 22)}, 2, 2, 22},
      {"a larger PNG left out", {{2, 2, 32, png_2x2}, plain(1, 1, 5)}, 1, 1, 5},
  };
  for (const Case& c : cases) {
    auto image = decode_image(icon(c.entries));
    ASSERT_TRUE(image.ok()) << c.name << ": " << image.error().message;
    EXPECT_EQ(image->width, c.width) << c.name;
    EXPECT_EQ(image->height, c.height) << c.name;
    EXPECT_EQ(image->rgba.at(0), c.red) << c.name;
  }
}

TEST(Win32ImageDecode, OtherFormatsCutFilesAndOversizedClaimsAreRefused) {
  Bytes whole = encode({16, 16, png_fixture::rgba, 8, {}, {}, Bytes(16 * (1 + 16 * 4), 0)});
  Bytes cut = whole;
  cut.resize(cut.size() / 2);
  Bytes bad_crc = whole;
  bad_crc[29] ^= 0xff;  // the header chunk's CRC
  Bytes bad_ancillary_crc = encode({1, 1, png_fixture::rgba, 8, {}, {}, rows({{1, 2, 3, 4}})});
  Bytes text_chunk;
  png_fixture::chunk(text_chunk, "tEXt", {'a', 0, 'b'});
  text_chunk.back() ^= 0xff;
  bad_ancillary_crc.insert(bad_ancillary_crc.begin() + 33, text_chunk.begin(), text_chunk.end());
  std::mt19937 random(7);
  Bytes garbage(512);
  for (auto& b : garbage) b = static_cast<std::uint8_t>(random());
  garbage[0] = 0x42;  // neither magic
  // An icon that lists one 16 × 16 image whose 40 bytes are all zero.
  Bytes empty_icon{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, 22, 0, 0, 0};
  empty_icon.resize(62, 0);
  // An icon whose one image is a PNG, which the Linux build refuses.
  const Bytes inner_png = encode({1, 1, png_fixture::rgba, 8, {}, {}, rows({{1, 2, 3, 4}})});
  const Bytes png_icon = icon({{1, 1, 32, inner_png}});
  // An icon whose bitmap header claims more than the directory's byte can.
  Bytes huge_icon = icon({plain(1, 1, 1)});
  huge_icon[22 + 4] = 0x20;  // width 0x4e20 = 20000
  huge_icon[22 + 5] = 0x4e;
  const Bytes gif{0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xff, 0xff,
                  0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
                  0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
  // A 1 × 1 BMP file, which WIC reads and the shell does not.
  Bytes bmp{'B', 'M'};
  put_le(bmp, 58, 4);
  put_le(bmp, 0, 4);
  put_le(bmp, 54, 4);
  const Bytes bitmap = icon_bitmap(1, 1, 24, {1, 2, 3});
  bmp.insert(bmp.end(), bitmap.begin(), bitmap.begin() + 40 + 4);
  bmp[14 + 8] = 1;  // the file's height is the image's own

  const std::string not_image(kNotPngOrIcoText);
  const std::string truncated(kTruncatedImageText);
  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;  // empty: the decoder's own words
  };
  const Case cases[] = {
      {"empty", {}, not_image},
      {"garbage", garbage, not_image},
      {"GIF", gif, not_image},
      {"BMP (WIC reads it, the shell does not)", bmp, not_image},
      {"PNG cut in half", cut, truncated},
      {"PNG claiming 30000 × 30000", encode({30000, 30000, png_fixture::rgba, 8, {}, {}, rows({{1, 2, 3, 4}})}),
       check_image_dimensions(30000, 30000).error().message},
      {"PNG claiming 20000 × 1", encode({20000, 1, png_fixture::rgba, 8, {}, {}, rows({{1, 2, 3, 4}})}),
       check_image_dimensions(20000, 1).error().message},
      {"ICO claiming 20000 × 1", huge_icon, check_image_dimensions(20000, 1).error().message},
      {"PNG with a broken header CRC", bad_crc, "the PNG file's IHDR chunk fails its CRC check"},
      {"ICO whose image is all zeros", empty_icon, "the decoded image is empty"},
      {"ICO holding a PNG", png_icon, ""},
  };
  for (const Case& c : cases) {
    auto image = decode_image(c.bytes);
    ASSERT_FALSE(image.ok()) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(image.error().message, c.error) << c.name;
    } else {
      EXPECT_FALSE(image.error().message.empty()) << c.name;
    }
  }
  // A damaged chunk that is not needed for the pixels is let through, as on
  // Linux.
  auto kept = decode_image(bad_ancillary_crc);
  ASSERT_TRUE(kept.ok()) << kept.error().message;
  EXPECT_EQ(kept->rgba, (Bytes{1, 2, 3, 4}));
}

// Pixel data that stops before the last row is refused; so is data that is
// no zlib stream at all.
TEST(Win32ImageDecode, DataThatDoesNotCoverEveryRowIsRefused) {
  Bytes row(1 + 4 * 4, 0xab);
  row[0] = 0;  // filter byte: none
  Bytes three_rows;
  for (int y = 0; y < 3; ++y) three_rows.insert(three_rows.end(), row.begin(), row.end());
  Bytes not_zlib{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  png_fixture::chunk(not_zlib, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, png_fixture::rgba, 0, 0, 0});
  png_fixture::chunk(not_zlib, "IDAT", {0xde, 0xad, 0xbe, 0xef, 0, 1, 2, 3});
  png_fixture::chunk(not_zlib, "IEND", {});

  ASSERT_TRUE(decode_image(encode({4, 3, png_fixture::rgba, 8, {}, {}, three_rows})).ok());
  auto short_rows = decode_image(encode({4, 4, png_fixture::rgba, 8, {}, {}, three_rows}));
  ASSERT_FALSE(short_rows.ok());
  std::printf("rows missing: %s\n", short_rows.error().message.c_str());
  auto garbled = decode_image(not_zlib);
  ASSERT_FALSE(garbled.ok());
  std::printf("no zlib stream: %s\n", garbled.error().message.c_str());
}

// The image group decodes on worker threads, and the UI thread's COM is
// single-threaded.
TEST(Win32ImageDecode, DecodesOnSeveralThreadsAtOnceWhateverTheirCom) {
  const Bytes png = encode({2, 1, png_fixture::rgba, 8, {}, {}, rows({{1, 2, 3, 4, 5, 6, 7, 8}})});
  const Bytes ico = icon({{1, 1, 32, icon_bitmap(1, 1, 32, {9, 8, 7, 255})}});
  std::vector<std::thread> threads;
  std::vector<int> good(8, 0);
  for (std::size_t t = 0; t < good.size(); ++t) {
    threads.emplace_back([&, t] {
      // Half the threads come with single-threaded COM of their own.
      const bool sta = t % 2 == 0 && SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
      for (int i = 0; i < 50; ++i) {
        auto a = decode_image(png);
        auto b = decode_image(ico);
        good[t] += a.ok() && a->rgba == Bytes{1, 2, 3, 4, 5, 6, 7, 8} && b.ok() && b->rgba == Bytes{9, 8, 7, 255};
      }
      if (sta) CoUninitialize();
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : good) EXPECT_EQ(count, 50);
}

}  // namespace
}  // namespace kestrel
