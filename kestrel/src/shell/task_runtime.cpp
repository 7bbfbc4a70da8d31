/*
 * Runs queued tasks on a fixed set of threads. spawn() and the workers share the queue and the
 * stop flag under one mutex, and stop() lets the workers empty the queue before joining them.
 */
#include "shell/task_runtime.hpp"

#include <pthread.h>

namespace kestrel {

TaskRuntime::TaskRuntime(unsigned workers) {
  for (unsigned i = 0; i < workers; ++i) {
    workers_.emplace_back([this] {
      pthread_setname_np(pthread_self(), "kestrel-task");
      work();
    });
  }
}

TaskRuntime::~TaskRuntime() { stop(); }

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // A task handed over after stop() began is dropped without notice.
    if (stopping_) return;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskRuntime::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  workers_.clear();
}

void TaskRuntime::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Reached only when stopping: workers leave once the queue is empty, not when the flag is
      // set.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, so a task may itself call spawn().
    task();
  }
}

}  // namespace kestrel
