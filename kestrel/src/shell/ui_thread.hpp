#pragma once
// The thread that runs the event loop, and the way onto it. Backend calls
// and the shell's own state belong to that thread, so work from elsewhere
// is queued there.

#include <functional>
#include <thread>

#include "kestrel/backend/event_loop.hpp"

namespace kestrel {

class UiThread {
 public:
  explicit UiThread(EventLoop& loop) : loop_(loop) {}

  // Called by the thread that is about to run the loop, before it does.
  void claim() { id_ = std::this_thread::get_id(); }

  // Runs `task` at once when called on the UI thread (a command that replies
  // while it is dispatched), else queues it there: a queued hop costs a
  // main-loop iteration.
  void run(std::function<void()> task) const {
    if (std::this_thread::get_id() == id_) {
      task();
    } else {
      loop_.post(std::move(task));
    }
  }

 private:
  EventLoop& loop_;
  std::thread::id id_;
};

}  // namespace kestrel
