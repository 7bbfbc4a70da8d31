#pragma once
// Z85 (ZeroMQ Base-85): four bytes as five printable characters, big-endian.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/result.hpp"

namespace kestrel {

// nullopt unless the input length is a multiple of 4.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// nullopt unless the length is a multiple of 5, every character is in the
// alphabet and no group exceeds 32 bits.
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

// The per-run key that pages attach to every call: 16 random bytes from the
// OS, encoded as 20 Z85 characters.
Result<std::string> make_invoke_key();

}  // namespace kestrel
