// Velmora's default window icon, compiled in from native/icons/icon.ico.
#pragma once

#include <cstdint>
#include <span>

namespace velmora::icon {

inline constexpr std::uint32_t width = 256;
inline constexpr std::uint32_t height = 243;

// width * height pixels of 8-bit R, G, B, A, rows from top to bottom, no
// padding. The bytes are constant data of the program: borrow, don't copy.
std::span<const std::uint8_t> rgba();

}  // namespace velmora::icon
