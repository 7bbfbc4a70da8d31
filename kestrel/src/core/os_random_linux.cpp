// The system's random source on Linux.
#include "core/os_random.hpp"

#include <sys/random.h>

#include <cerrno>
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

}  // namespace kestrel
