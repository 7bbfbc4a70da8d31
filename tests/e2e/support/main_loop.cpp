#include "main_loop.hpp"

#include <glib.h>

#include <memory>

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

bool run_queued_tasks(std::chrono::milliseconds timeout) {
  // Sources of one priority are dispatched in the order they were added,
  // and a source runs only when none of a higher priority is ready: at the
  // lowest priority this one runs after everything queued before it,
  // idle tasks included.
  auto ran = std::make_shared<bool>(false);
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        **static_cast<std::shared_ptr<bool>*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<bool>(ran), [](gpointer data) { delete static_cast<std::shared_ptr<bool>*>(data); });
  return spin_until([&] { return *ran; }, timeout);
}

}  // namespace kestrel::e2e
