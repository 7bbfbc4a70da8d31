#pragma once
// Byte texts read as UTF-8 the lossy way: each maximal invalid subpart
// becomes one U+FFFD, as browsers and the WHATWG Encoding Standard do.

#include <string>
#include <string_view>

namespace kestrel {

std::string utf8_lossy(std::string_view bytes);

}  // namespace kestrel
