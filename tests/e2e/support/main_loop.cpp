#include "main_loop.hpp"

#include <glib.h>

namespace kestrel::e2e {

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A timer wakes the blocking iteration, so `done` is checked at least
  // this often even when nothing else happens.
  const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool reached = done();
  while (!reached && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    reached = done();
  }
  g_source_remove(tick);
  return reached;
}

void spin_for(std::chrono::milliseconds duration) {
  (void)spin_until([] { return false; }, duration);
}

}  // namespace kestrel::e2e
