#pragma once
// What an image file from a page must be before any decoder sees it: no
// larger than the limit, a PNG or an ICO by its first bytes, and whole.
// Backends run this check first, so a platform decoder never guesses a
// format from page bytes and never turns a file that ends early into an
// image with blank rows (the decoders accept such files).

#include <cstdint>
#include <span>
#include <string_view>

#include "kestrel/result.hpp"

namespace kestrel {

enum class ImageFormat { png, ico };

inline constexpr std::string_view kNotPngOrIcoText = "image is not a PNG or ICO file";
inline constexpr std::string_view kTruncatedImageText = "image file is truncated";
// For a backend whose decoder lets a whole file through that still leaves
// rows without pixel data.
inline constexpr std::string_view kIncompleteImageText = "image data is incomplete";

// The format of `bytes`, or why they are refused.
Result<ImageFormat> check_image_file(std::span<const std::uint8_t> bytes);

}  // namespace kestrel
