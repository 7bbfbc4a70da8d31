#pragma once
#include <string_view>

namespace kestrel {
// The shell's own version, reported to pages by the app group.
inline constexpr std::string_view kVersion = "0.1.0";
}  // namespace kestrel
