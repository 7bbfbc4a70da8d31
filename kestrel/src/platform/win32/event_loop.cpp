/*
 * Runs the thread's messages, and the tasks that reach it through a message-only window. A post
 * puts its task in a locked queue and asks for a wake message, whose handler takes the whole queue
 * and runs it without the lock. Delayed tasks wait in a map under their timer's id until WM_TIMER
 * comes. The task window carries all of this, so init() comes before anything is posted. The quit
 * flag is checked between messages and between tasks, and run() clears it on return so that the
 * loop can run again.
 */
#include "platform/win32/event_loop.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/win32/system/system_error_text.hpp"

namespace kestrel::win32 {

namespace {

constexpr wchar_t kTaskWindowClass[] = L"KestrelTaskWindow";
constexpr UINT kRunTasksMessage = WM_APP + 1;
// The procedure has no case for this one: its arrival alone makes GetMessage return, and the loop
// then sees quit_.
constexpr UINT kWakeMessage = WM_APP + 2;

}  // namespace

EventLoop::~EventLoop() {
  // Windows lets only the creating thread destroy a window, so the loop must be destroyed on the
  // thread that called init().
  if (task_window_ != nullptr) DestroyWindow(task_window_);
}

Result<void> EventLoop::init() {
  if (task_window_ != nullptr) return {};
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &EventLoop::procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kTaskWindowClass;
  // The class stays registered for the process, so a second loop finds it there and uses it.
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return Error{"cannot register the task window class: " + system_error_text(GetLastError())};
  }
  task_window_ = CreateWindowExW(0, kTaskWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), this);
  if (task_window_ == nullptr) return Error{"cannot create the task window: " + system_error_text(GetLastError())};
  return {};
}

LRESULT CALLBACK EventLoop::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Falls through to DefWindowProcW, whose TRUE lets the creation go on.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == kRunTasksMessage) {
    if (auto* loop = reinterpret_cast<EventLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA))) loop->run_queued_tasks();
    return 0;
  } else if (message == WM_TIMER) {
    if (auto* loop = reinterpret_cast<EventLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA))) loop->run_timer(wparam);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

int EventLoop::run(std::function<void()> on_ready) {
  if (!quit_) {
    post(std::move(on_ready));
    MSG message;
    while (!quit_) {
      const BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got == 0) {
        // Someone posted WM_QUIT; its code ends the run unless exit() came first.
        exit(static_cast<int>(message.wParam));
        break;
      }
      if (got == -1) {
        exit(1);
        break;
      }
      // A message the filter takes skips TranslateMessage too, so a key press used up here yields
      // no WM_CHAR.
      if (filter_ && filter_(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  quit_ = false;
  return exit_status_;
}

void EventLoop::exit(int status) {
  // The first code stands: the exit(0) of the last window closing must not
  // hide an earlier start-up failure's 101.
  if (!quit_) exit_status_ = status;
  quit_ = true;
  // GetMessage may be waiting: give it something to return.
  if (task_window_ != nullptr) PostMessageW(task_window_, kWakeMessage, 0, 0);
}

void EventLoop::post(std::function<void()> task) {
  bool send_wake = false;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // Only the post that finds no wake pending sends one: ten posts before the loop wakes make ten
    // tasks and one message.
    send_wake = !std::exchange(wake_pending_, true);
  }
  if (send_wake && !PostMessageW(task_window_, kRunTasksMessage, 0, 0)) {
    // The thread's queue is full: let the next post try again.
    std::lock_guard lock(mutex_);
    wake_pending_ = false;
  }
}

void EventLoop::post_delayed(std::chrono::milliseconds delay, std::function<void()> task) {
  const UINT_PTR timer = next_timer_++;
  // A delay of 0 or less becomes USER_TIMER_MINIMUM, 10 ms.
  const auto ms = static_cast<UINT>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), USER_TIMER_MINIMUM,
                                                                              USER_TIMER_MAXIMUM));
  if (task_window_ == nullptr || SetTimer(task_window_, timer, ms, nullptr) == 0) return;
  // Storing the task after the timer starts is soon enough: WM_TIMER is dispatched only when this
  // thread next takes messages.
  timers_.emplace(timer, std::move(task));
}

void EventLoop::run_timer(UINT_PTR timer) {
  KillTimer(task_window_, timer);  // once only
  auto found = timers_.find(timer);
  if (found == timers_.end()) return;
  // Out of the map before it runs, since the task may call post_delayed() and change the map.
  auto task = std::move(found->second);
  timers_.erase(found);
  task();
}

void EventLoop::run_queued_tasks() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    // Tasks posted while the batch runs go to the emptied queue with a wake of their own, so a
    // task that posts itself again still lets other messages through. With the lock released,
    // tasks may call post().
    batch.swap(tasks_);
    wake_pending_ = false;
  }
  while (!batch.empty()) {
    if (quit_) {
      // The loop is ending: what is left waits for a later run, in order.
      std::lock_guard lock(mutex_);
      // In front of what was posted meanwhile: with B and C left over and D newly queued, the
      // order is B, C, D.
      tasks_.insert(tasks_.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
      if (!std::exchange(wake_pending_, true) && !PostMessageW(task_window_, kRunTasksMessage, 0, 0)) {
        wake_pending_ = false;
      }
      return;
    }
    auto task = std::move(batch.front());
    batch.pop_front();
    task();
  }
}

}  // namespace kestrel::win32
