#pragma once
// The event loop and its tasks: the first of a backend's four parts.

#include <chrono>
#include <functional>

namespace kestrel {

class EventLoop {
 public:
  virtual ~EventLoop() = default;

  // Runs the loop; `on_ready` is called once when it runs. Returns the exit
  // status given to exit().
  virtual int run(std::function<void()> on_ready) = 0;

  // Ends the loop; run() then returns `status`. The first call of a run
  // decides the status; later calls in the same run do not change it.
  virtual void exit(int status) = 0;

  // Queues `task` to run on the UI thread. Safe from any thread. A task
  // still queued when the backend is destroyed never runs.
  virtual void post(std::function<void()> task) = 0;

  // Runs `task` once on the UI thread after `delay`. UI thread only; a task
  // still waiting when the backend goes never runs.
  virtual void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

}  // namespace kestrel
