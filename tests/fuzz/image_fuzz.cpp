// Image bytes from pages through the system's decoder: any bytes decode or
// are refused with a text, and a decoded image is within the limits and
// holds exactly width × height × 4 bytes.
#include "core/image_limits.hpp"
#include "fuzz_check.hpp"
#include "kestrel/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = kestrel::decode_image(std::span<const std::uint8_t>(data, size));
  if (!image) {
    FUZZ_CHECK(!image.error().message.empty());
    return 0;
  }
  FUZZ_CHECK(image->width > 0 && image->height > 0);
  FUZZ_CHECK(kestrel::check_image_dimensions(image->width, image->height).ok());
  FUZZ_CHECK(image->rgba.size() == std::size_t{image->width} * image->height * 4);
  return 0;
}
