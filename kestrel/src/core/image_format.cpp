/*
 * Accepts a file as PNG or ICO from its leading bytes, then walks its structure to see that it
 * does not end early. No pixels are decoded and no checksums compared. The size limit is tested
 * first, which bounds the walk.
 */
#include "core/image_format.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/image_limits.hpp"

namespace kestrel {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::array<std::uint8_t, 4> kIcoSignature{0, 0, 1, 0};  // reserved 0, type 1 (icon)
constexpr std::array<std::uint8_t, 4> kPngEndChunk{'I', 'E', 'N', 'D'};

bool starts_with(Bytes bytes, Bytes prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Each byte is widened before shifting, so a high top byte cannot reach a sign bit. The caller
// must ensure four bytes are present at the offset.
std::uint64_t big_endian_u32(Bytes b, std::size_t at) {
  return (std::uint64_t{b[at]} << 24) | (std::uint64_t{b[at + 1]} << 16) | (std::uint64_t{b[at + 2]} << 8) |
         b[at + 3];
}

std::uint64_t little_endian(Bytes b, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = (value << 8) | b[at + i];
  return value;
}

// Chunks (length, type, data, CRC) follow one another up to the end chunk.
bool png_is_whole(Bytes bytes) {
  std::uint64_t at = kPngSignature.size();
  while (at + 8 <= bytes.size()) {
    const std::uint64_t length = big_endian_u32(bytes, at);
    const bool end = starts_with(bytes.subspan(at + 4), kPngEndChunk);
    // 12 covers the length, type and CRC fields, 4 bytes each. An end chunk with no data at offset
    // 33 moves to 45, so a 44-byte file is truncated. The 64-bit sum cannot wrap on a large
    // length.
    at += 12 + length;
    if (at > bytes.size()) return false;
    if (end) return true;
  }
  return false;
}

// The directory and every image it lists lie inside the file.
bool ico_is_whole(Bytes bytes) {
  constexpr std::uint64_t kHeader = 6, kEntry = 16;
  if (bytes.size() < kHeader) return false;
  const std::uint64_t count = little_endian(bytes, 4, 2);
  if (kHeader + count * kEntry > bytes.size()) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t entry = kHeader + i * kEntry;
    const std::uint64_t size = little_endian(bytes, entry + 8, 4);
    const std::uint64_t offset = little_endian(bytes, entry + 12, 4);
    // Both values come from 32-bit fields, so their 64-bit sum cannot wrap past the check.
    if (offset + size > bytes.size()) return false;
  }
  return true;
}

}  // namespace

Result<ImageFormat> check_image_file(Bytes bytes) {
  if (bytes.size() > kMaxImageFileBytes) return Error{image_file_too_large_text()};
  const bool png = starts_with(bytes, kPngSignature);
  if (!png && !starts_with(bytes, kIcoSignature)) return Error{std::string(kNotPngOrIcoText)};
  if (!(png ? png_is_whole(bytes) : ico_is_whole(bytes))) return Error{std::string(kTruncatedImageText)};
  return png ? ImageFormat::png : ImageFormat::ico;
}

}  // namespace kestrel
