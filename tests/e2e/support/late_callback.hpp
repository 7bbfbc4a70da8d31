#pragma once
// Outcomes of the engine's asynchronous calls that a test may stop waiting
// for. The engine answers a cancelled call only when it gets round to it,
// and an evaluation sent while a document is being replaced only when that
// page goes, which can be during a later test. So the callback's user data
// is a share of the outcome, never a pointer into the waiting function's
// frame, and a late answer lands in memory that is still there.

#include <glib.h>

#include <memory>

namespace kestrel::e2e {

// User data for a callback: a new share of `outcome`, which the callback
// takes back with `take_share`.
template <typename Outcome>
gpointer share_with_callback(const std::shared_ptr<Outcome>& outcome) {
  return new std::shared_ptr<Outcome>(outcome);
}

// In the callback: the share that `share_with_callback` handed out, now
// owned by the caller again.
template <typename Outcome>
std::shared_ptr<Outcome> take_share(gpointer data) {
  const std::unique_ptr<std::shared_ptr<Outcome>> share(static_cast<std::shared_ptr<Outcome>*>(data));
  return std::move(*share);
}

}  // namespace kestrel::e2e
