#pragma once
// The one way out of the GTK backend: every part reports through the same
// BackendEvents, which hands each event to the sink the shell gave init().

#include <utility>

#include "kestrel/backend/events.hpp"

namespace kestrel::gtk {

class BackendEvents {
 public:
  void connect(EventSink sink) { sink_ = std::move(sink); }

  // Hands `what` about `window` (0 for the desktop's) to the sink; dropped
  // before init() gave one. The sink may close the window or destroy the
  // web view the event came from, so a caller touches nothing of that
  // object's after sending.
  void send(WindowId window, BackendEventKind what) const {
    if (!sink_) return;
    auto sink = sink_;  // the sink may replace itself
    sink(BackendEvent{window, std::move(what)});
  }

 private:
  EventSink sink_;
};

}  // namespace kestrel::gtk
