// Images on Windows: no system decoder is wired up yet, so every image is
// refused with the one refusal text.
#include "kestrel/backend/capabilities.hpp"
#include "kestrel/image.hpp"

namespace kestrel {

Result<DecodedImage> decode_image(std::span<const std::uint8_t>) { return Error{unsupported_text("image decoding")}; }

}  // namespace kestrel
