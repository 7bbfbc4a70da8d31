// The Windows build decodes no image yet: the image commands answer with
// the refusal every backend shares.
#include "kestrel/backend/capabilities.hpp"
#include "kestrel/image.hpp"

namespace kestrel {

Result<DecodedImage> decode_image(std::span<const std::uint8_t>) {
  return Error{unsupported_text("image decoding")};
}

}  // namespace kestrel
