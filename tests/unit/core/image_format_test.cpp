// The checks every image from a page passes before a decoder sees it: the
// size limits, the format by its first bytes, and a whole file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/image_format.hpp"
#include "core/image_limits.hpp"

namespace kestrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Two limits apply together: 16384 pixels a side and 4096 × 4096 = 16,777,216 pixels in all. 16384
// × 1024 gives exactly that count and passes, while 4097 × 4096 is 4,096 pixels over. 5000 × 5000
// is within the side limit but has 25,000,000 pixels.
TEST(ImageLimitsTest, SidesAndPixelCountAreBoundedWithoutOverflow) {
  struct Case {
    std::uint64_t width, height;
    bool fits;
  };
  const Case cases[] = {
      {1, 1, true},
      {4096, 4096, true},
      {16384, 1024, true},  // the longest side at the full pixel count
      {1, 16384, true},
      {4097, 4096, false},
      {16384, 1025, false},
      {16385, 1, false},
      {1, 16385, false},
      // 2^32 × 2^32 wraps to 0 in 64 bits if multiplied first.
      {std::uint64_t{1} << 32, std::uint64_t{1} << 32, false},
      {UINT64_MAX, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_image_dimensions(c.width, c.height).ok(), c.fits) << c.width << " x " << c.height;
  }
  EXPECT_EQ(check_image_dimensions(5000, 5000).error().message,
            "image of 5000 × 5000 pixels is too large: at most 16384 pixels a side and 4096 × 4096 pixels in all");
  EXPECT_EQ(image_file_too_large_text(), "image file is larger than 32 MiB");
}

// Takes ints so that callers can pass the results of shifts and masks without casts. Only the low
// eight bits of each are kept.
void append(Bytes& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
}
void append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// The hex escape ends before "P" because that is no hex digit.
const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

// A chunk's frame (the CRC is the decoder's business, not the check's).
void png_chunk(Bytes& out, const std::string& type, std::size_t length, std::size_t present) {
  // The length is written with its highest byte first, as PNG requires. It is what the chunk
  // claims; present is how many zero bytes really follow the type, so the two can disagree on
  // purpose.
  append(out, {int(length >> 24) & 0xff, int(length >> 16) & 0xff, int(length >> 8) & 0xff, int(length) & 0xff});
  append(out, type);
  out.insert(out.end(), present, 0);
}

Bytes png(std::initializer_list<std::pair<std::string, std::size_t>> chunks) {
  Bytes out;
  append(out, kPngSignature);
  // The four extra bytes stand where the CRC goes. An "IHDR" of 13 thus takes 4 + 4 + 13 + 4 = 25
  // bytes.
  for (const auto& [type, length] : chunks) png_chunk(out, type, length, length + 4);
  return out;
}

// An icon directory with one entry per {size, offset}, padded to `total` bytes.
Bytes ico(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> entries, std::size_t total, int count = -1) {
  Bytes out;
  // A count passed by the caller lets the header promise more entries than the directory holds.
  const int n = count < 0 ? static_cast<int>(entries.size()) : count;
  append(out, {0, 0, 1, 0, n & 0xff, n >> 8});
  for (const auto& [size, offset] : entries) {
    append(out, {16, 16, 0, 0, 1, 0, 32, 0});
    // Size and offset are written lowest byte first, as in the rest of an icon file, which makes
    // each entry 16 bytes long.
    for (std::uint32_t v : {size, offset}) append(out, {int(v & 0xff), int(v >> 8 & 0xff), int(v >> 16 & 0xff), int(v >> 24)});
  }
  // Only ever pads, so a total smaller than the directory does not cut it.
  if (out.size() < total) out.resize(total, 0);
  return out;
}

TEST(ImageFormatTest, RecognisesPngAndIcoByMagicAndRefusesFilesThatEndEarly) {
  const std::string not_image(kNotPngOrIcoText);
  const std::string truncated(kTruncatedImageText);
  Bytes png_cut_in_chunk = png({{"IHDR", 13}, {"IDAT", 100}, {"IEND", 0}});
  // The whole file is 8 + 25 + 112 + 12 = 157 bytes. Cutting 20 removes the end chunk and the last
  // 8 bytes of "IDAT".
  png_cut_in_chunk.resize(png_cut_in_chunk.size() - 20);
  Bytes png_with_trailer = png({{"IHDR", 13}, {"IEND", 0}});
  append(png_with_trailer, "after the end");
  Bytes huge_chunk = png({{"IHDR", 13}});
  // Claims 4,294,967,295 bytes but holds 4, so an end position computed in 32 bits would wrap
  // round and seem to lie within the file.
  png_chunk(huge_chunk, "IDAT", 0xffffffff, 4);

  struct Case {
    const char* name;
    Bytes bytes;
    std::string want;  // "png", "ico" or the error text
  };
  // Wrong first bytes mean "not an image", while a known start with missing data means
  // "truncated". Two icon entries take 6 + 2 × 16 = 38 bytes, so the images fill 38 to 78 and 78
  // to 118; a file of 117 bytes is one short. An entry of size 1 at offset 0xffffffff would wrap
  // to 0 in 32 bits.
  const Case cases[] = {
      {"empty", {}, not_image},
      {"text", {'h', 'e', 'l', 'l', 'o'}, not_image},
      {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, not_image},
      {"BMP", {'B', 'M', 0x3e, 0, 0, 0, 0, 0, 0, 0}, not_image},
      {"cursor (type 2)", {0, 0, 2, 0, 0, 0}, not_image},
      {"PNG signature cut short", {0x89, 'P', 'N', 'G'}, not_image},
      {"whole PNG", png({{"IHDR", 13}, {"IDAT", 100}, {"IEND", 0}}), "png"},
      {"PNG with bytes after its end", png_with_trailer, "png"},
      {"PNG signature alone", png({}), truncated},
      {"PNG without an end chunk", png({{"IHDR", 13}, {"IDAT", 100}}), truncated},
      {"PNG cut inside a chunk", png_cut_in_chunk, truncated},
      {"PNG chunk longer than the file", huge_chunk, truncated},
      {"whole ICO", ico({{40, 38}, {40, 78}}, 118), "ico"},
      {"ICO whose image runs past the end", ico({{40, 38}, {40, 78}}, 117), truncated},
      {"ICO whose offset is past the end", ico({{1, 0xffffffff}}, 40), truncated},
      {"ICO directory cut short", ico({{40, 38}}, 22, 2), truncated},
      {"ICO header alone", {0, 0, 1, 0}, truncated},
  };
  for (const Case& c : cases) {
    auto got = check_image_file(c.bytes);
    const std::string seen = !got ? got.error().message : *got == ImageFormat::png ? "png" : "ico";
    EXPECT_EQ(seen, c.want) << c.name;
  }
}

TEST(ImageFormatTest, AFileOverTheLimitIsRefusedBeforeItIsLookedAt) {
  Bytes big = png({{"IHDR", 13}, {"IEND", 0}});
  // Exactly at the limit, which is still allowed; one byte more is refused although the image at
  // the front is unchanged.
  big.resize(kMaxImageFileBytes, 0);
  EXPECT_TRUE(check_image_file(big).ok());  // the end chunk is found; zeros after it are ignored
  big.push_back(0);
  EXPECT_EQ(check_image_file(big).error().message, image_file_too_large_text());
}

}  // namespace
}  // namespace kestrel
