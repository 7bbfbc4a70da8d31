#pragma once
// How much image the shell takes from a page. Pages are hostile, so every
// image request is bounded before anything is allocated for it: the file to
// decode, each side, and the pixels in all (4096 × 4096 RGBA is 64 MiB).

#include <cstdint>
#include <string>

#include "kestrel/result.hpp"

namespace kestrel {

inline constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t{32} << 20;
inline constexpr std::uint64_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixelsSide = 4096;  // the pixel count's limit, as a square
inline constexpr std::uint64_t kMaxImagePixels = kMaxImagePixelsSide * kMaxImagePixelsSide;

inline std::string image_file_too_large_text() {
  return "image file is larger than " + std::to_string(kMaxImageFileBytes >> 20) + " MiB";
}

// An image of `width` × `height` pixels within the limits; zero sides are
// the caller's to refuse. Any two 64-bit sides are safe to pass: the
// product is only formed once both are known to be small.
inline Result<void> check_image_dimensions(std::uint64_t width, std::uint64_t height) {
  if (width <= kMaxImageSide && height <= kMaxImageSide && width * height <= kMaxImagePixels) return {};
  const std::string square = std::to_string(kMaxImagePixelsSide);
  return Error{"image of " + std::to_string(width) + " × " + std::to_string(height) +
               " pixels is too large: at most " + std::to_string(kMaxImageSide) + " pixels a side and " + square +
               " × " + square + " pixels in all"};
}

}  // namespace kestrel
