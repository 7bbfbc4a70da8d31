// Image decoding with gdk-pixbuf.
#include "platform/gtk/gtk_platform.hpp"

namespace kestrel::gtk {

Result<DecodedImage> GtkPlatform::decode_image(std::span<const std::uint8_t>) const {
  return Error{"image decoding is not supported on this platform"};
}

}  // namespace kestrel::gtk
