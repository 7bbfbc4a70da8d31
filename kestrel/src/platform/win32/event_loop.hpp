#pragma once
// The UI thread's message loop, with a queue of tasks that any thread may
// add to. A message-only window wakes the loop for them: its messages are
// dispatched by every message loop of the thread, so tasks also run while
// a modal loop (a dialog, a window being moved) has the thread. The first
// of the Win32 backend's parts.

#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "kestrel/backend/event_loop.hpp"
#include "kestrel/result.hpp"

namespace kestrel::win32 {

class EventLoop final : public kestrel::EventLoop {
 public:
  EventLoop() = default;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  ~EventLoop() override;

  // Creates the task window on the calling thread, which becomes the UI
  // thread.
  Result<void> init();

  // Runs `on_ready` as the first task queued from now on, then the loop
  // until exit(); returns the status given to the first exit() of the run.
  // An exit() before run() ends it at once, without on_ready.
  int run(std::function<void()> on_ready) override;

  // UI thread only. The first call of a run decides the status.
  void exit(int status) override;

  // Any thread. Tasks run on the UI thread in the order they were posted.
  void post(std::function<void()> task) override;

  // UI thread only. Runs `task` once after `delay`, by a timer of the task
  // window; a task still waiting when the loop goes never runs.
  void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) override;

  // UI thread. `filter` sees each message the loop takes before it is
  // dispatched, and keeps it from dispatch by returning true (a keyboard
  // accelerator that became a command). One filter; a later call replaces it.
  void filter_messages(std::function<bool(MSG&)> filter) { filter_ = std::move(filter); }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run_queued_tasks();
  void run_timer(UINT_PTR timer);

  HWND task_window_ = nullptr;
  std::function<bool(MSG&)> filter_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  bool wake_pending_ = false;                // guarded by mutex_: a wake message is on its way
  std::map<UINT_PTR, std::function<void()>> timers_;  // UI thread
  UINT_PTR next_timer_ = 1;
  bool quit_ = false;
  int exit_status_ = 0;
};

}  // namespace kestrel::win32
