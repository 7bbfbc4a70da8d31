#pragma once
// An image a page holds: decoded pixels in the web view's resource table,
// shared with whatever shows it (a menu item's icon).

#include "kestrel/platform.hpp"
#include "kestrel/resources.hpp"

namespace kestrel {

struct ImageResource final : Resource {
  explicit ImageResource(DecodedImage decoded) : image(std::move(decoded)) {}
  const DecodedImage image;
};

}  // namespace kestrel
