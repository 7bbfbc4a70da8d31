#pragma once
// Images: borrowed and owned RGBA pixels, and the system's decoder for the
// PNG and ICO files pages hand over.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "kestrel/result.hpp"

namespace kestrel {

// An RGBA image, 8 bits a channel, rows top to bottom; borrowed bytes.
struct Image {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// An RGBA image that owns its pixels.
struct DecodedImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Decodes the contents of a PNG or ICO file with the system's own decoder
// (gdk-pixbuf on Linux). Bytes come from pages and are hostile: anything
// else, anything malformed and anything larger than the shell allows is an
// error text, never a crash. Stateless: any thread may call it.
Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes);

using ImageDecoder = std::function<Result<DecodedImage>(std::span<const std::uint8_t>)>;

}  // namespace kestrel
