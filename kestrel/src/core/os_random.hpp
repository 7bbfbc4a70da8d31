#pragma once
// The operating system's cryptographic random source.

#include <cstdint>
#include <span>

#include "kestrel/result.hpp"

namespace kestrel {

// Fills `out` completely or fails; never returns partially filled data as
// success.
Result<void> fill_random(std::span<std::uint8_t> out);

Result<std::uint64_t> random_u64();

}  // namespace kestrel
