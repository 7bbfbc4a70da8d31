/*
 * Draws eight bytes from fill_random and reads them as one integer, passing failures on.
 */
#include "core/os_random.hpp"

#include <cstring>

namespace kestrel {

Result<std::uint64_t> random_u64() {
  std::uint8_t bytes[sizeof(std::uint64_t)];
  if (auto r = fill_random(bytes); !r) return r.error();
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace kestrel
