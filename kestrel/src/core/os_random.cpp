#include "core/os_random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace kestrel {

Result<void> fill_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // Large requests may be cut short, and a signal can interrupt the wait
    // for the entropy pool at early boot; both are retried.
    const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      return make_error("getrandom failed: " + std::generic_category().message(err));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::uint64_t> random_u64() {
  std::uint8_t bytes[sizeof(std::uint64_t)];
  if (auto r = fill_random(bytes); !r) return r.error();
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace kestrel
