#pragma once
// PNG files made byte by byte in a test, so that each fixture shows the one
// thing it is about (a colour type, a size claim, a cut). The rows are
// stored uncompressed in zlib's stored blocks: no encoder is involved, and
// the scanlines in the file are the ones written here.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace kestrel::png_fixture {

using Bytes = std::vector<std::uint8_t>;

inline std::uint32_t crc32(const Bytes& bytes, std::size_t from = 0) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline std::uint32_t adler32(const Bytes& bytes) {
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : bytes) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

inline void put_be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Length, type, data and the CRC over type and data.
inline void chunk(Bytes& out, std::string_view type, const Bytes& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  Bytes typed(type.begin(), type.end());
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  put_be32(out, crc32(typed));
}

inline Bytes zlib_stored(const Bytes& raw) {
  Bytes out{0x78, 0x01};
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    const bool last = at + n == raw.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(n & 0xff));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(~n & 0xff));
    out.push_back(static_cast<std::uint8_t>((~n >> 8) & 0xff));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  put_be32(out, adler32(raw));
  return out;
}

enum ColorType : std::uint8_t { gray = 0, rgb = 2, palette = 3, gray_alpha = 4, rgba = 6 };

struct Png {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  ColorType color = rgba;
  std::uint8_t bit_depth = 8;
  Bytes palette;       // PLTE: r, g, b per entry
  Bytes transparency;  // tRNS, when not empty
  Bytes rows;          // scanlines, each led by its filter byte (0: none)
  std::uint8_t interlace = 0;  // 1: Adam7, rows as adam7_rows makes them
};

// The scanlines of an interlaced RGBA image, pass by pass (Adam7), every
// pixel `rgba`.
inline Bytes adam7_rows(std::uint32_t width, std::uint32_t height, const std::array<std::uint8_t, 4>& rgba) {
  struct Pass {
    std::uint32_t x0, y0, dx, dy;
  };
  constexpr Pass kPasses[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  Bytes out;
  for (const Pass& pass : kPasses) {
    if (pass.x0 >= width) continue;  // a pass without columns has no rows either
    for (std::uint32_t y = pass.y0; y < height; y += pass.dy) {
      out.push_back(0);
      for (std::uint32_t x = pass.x0; x < width; x += pass.dx) out.insert(out.end(), rgba.begin(), rgba.end());
    }
  }
  return out;
}

inline Bytes encode(const Png& png) {
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  put_be32(header, png.width);
  put_be32(header, png.height);
  header.insert(header.end(), {png.bit_depth, png.color, 0, 0, png.interlace});
  chunk(out, "IHDR", header);
  if (!png.palette.empty()) chunk(out, "PLTE", png.palette);
  if (!png.transparency.empty()) chunk(out, "tRNS", png.transparency);
  chunk(out, "IDAT", zlib_stored(png.rows));
  chunk(out, "IEND", {});
  return out;
}

// Scanlines without filtering: each row led by filter byte 0.
inline Bytes rows(std::initializer_list<Bytes> lines) {
  Bytes out;
  for (const Bytes& line : lines) {
    out.push_back(0);
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

// Every colour type, a 16-bit and a packed depth, each with the straight
// RGBA it decodes to: one table for every platform's decoder.
struct ColourTypeCase {
  const char* name;
  Png png;
  Bytes want;
};

inline std::vector<ColourTypeCase> colour_type_cases() {
  return {
      {"RGBA", {2, 1, rgba, 8, {}, {}, rows({{10, 20, 30, 40, 50, 60, 70, 80}})}, {10, 20, 30, 40, 50, 60, 70, 80}},
      // Three pixels a row: a decoder padding its rows to 12 bytes must not
      // pass the padding on.
      {"RGB",
       {3, 2, rgb, 8, {}, {}, rows({{1, 2, 3, 4, 5, 6, 7, 8, 9}, {11, 12, 13, 14, 15, 16, 17, 18, 19}})},
       {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 11, 12, 13, 255, 14, 15, 16, 255, 17, 18, 19, 255}},
      {"RGB, 16 bits a channel", {1, 1, rgb, 16, {}, {}, rows({{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc}})},
       {0x12, 0x56, 0x9a, 255}},
      {"gray", {2, 2, gray, 8, {}, {}, rows({{0, 0x80}, {0xff, 0x10}})},
       {0, 0, 0, 255, 0x80, 0x80, 0x80, 255, 0xff, 0xff, 0xff, 255, 0x10, 0x10, 0x10, 255}},
      {"gray with alpha", {1, 1, gray_alpha, 8, {}, {}, rows({{0x40, 0x80}})}, {0x40, 0x40, 0x40, 0x80}},
      {"palette with transparency",
       {3, 1, palette, 8, {255, 0, 0, 0, 255, 0, 0, 0, 255}, {0x00, 0x80}, rows({{2, 1, 0}})},
       {0, 0, 255, 255, 0, 255, 0, 0x80, 255, 0, 0, 0}},
      // Four 2-bit indices in one byte: 0, 1, 2, 3.
      {"palette, 2 bits a pixel",
       {4, 1, palette, 2, {9, 9, 9, 50, 60, 70, 100, 110, 120, 200, 210, 220}, {}, rows({{0b00011011}})},
       {9, 9, 9, 255, 50, 60, 70, 255, 100, 110, 120, 255, 200, 210, 220, 255}},
  };
}

}  // namespace kestrel::png_fixture
