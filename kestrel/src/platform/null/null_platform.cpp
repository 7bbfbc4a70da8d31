/*
 * Keeps windows and web views as plain records and runs an event loop on queued tasks, with no
 * real window system behind it. Closed windows stay in their map, marked not open, while web views
 * are stored under their window's label and go when it closes. Events reach the sink given to
 * init, and then the tap if one is set. Other calls queue work or an exit status under the mutex
 * and wake run, which takes one task at a time.
 */
#include "kestrel/null_platform.hpp"

#include <algorithm>
#include <utility>

namespace kestrel {

std::unique_ptr<NullPlatform> make_null_platform() { return std::make_unique<NullPlatform>(); }

Result<void> NullPlatform::init(EventSink sink) {
  sink_ = std::move(sink);
  return {};
}

// Calls on_ready, then on_idle once before the first wait and again after each task. An exit
// status ends the loop first; posted tasks come next, and delayed ones run only when the queue is
// empty and their time has come.
int NullPlatform::run(std::function<void()> on_ready) {
  on_ready();
  if (on_idle) on_idle(*this);
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      while (!task) {
        if (exit_status_) {
          // Tasks still queued wait for the next run, as on a real loop.
          return *std::exchange(exit_status_, std::nullopt);
        } else if (!tasks_.empty()) {
          task = std::move(tasks_.front());
          tasks_.pop_front();
        } else if (delayed_by_time && !delayed.empty()) {
          auto next = std::min_element(delayed.begin(), delayed.end(),
                                       [](const auto& a, const auto& b) { return a.due < b.due; });
          if (std::chrono::steady_clock::now() >= next->due) {
            task = std::move(next->task);
            delayed.erase(next);
          } else {
            // A post or an exit can end this wait early, so the loop looks at everything again
            // instead of assuming the task is due.
            wake_.wait_until(lock, next->due);
          }
        } else {
          wake_.wait(lock);
        }
      }
    }
    // Run without the lock, because a task may call post or exit, which take it themselves.
    task();
    if (on_idle) on_idle(*this);
  }
}

void NullPlatform::exit(int status) {
  {
    std::lock_guard lock(mutex_);
    // The first status wins until run has returned it; later calls do not change it.
    if (!exit_status_) exit_status_ = status;
  }
  wake_.notify_all();
}

void NullPlatform::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
}

Result<WindowId> NullPlatform::create_window(const WindowDefinition& def, const Image* icon) {
  const WindowId id = next_id_++;
  windows_[id] = Window{id, def, icon != nullptr, true, initial_state(def), 0};
  return id;
}

NullPlatform::WebView* NullPlatform::webview_of(WindowId window) {
  for (auto& [label, view] : webviews_) {
    if (view.window == window) return &view;
  }
  return nullptr;
}

const NullPlatform::WebView* NullPlatform::webview_of(WindowId window) const {
  for (const auto& [label, view] : webviews_) {
    if (view.window == window) return &view;
  }
  return nullptr;
}

Result<void> NullPlatform::create_webview(WindowId window, WebViewSpec spec) {
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.open) return Error{"no such window"};
  const PhysicalRect client{{0, 0}, it->second.state.inner.size};
  // Stored by label, so a second web view for the same window replaces the first along with its
  // records.
  webviews_[it->second.definition.label] = WebView{window, std::move(spec), {}, {}, {}, 0, 0, client, false};
  return {};
}

void NullPlatform::evaluate_script(WindowId window, std::string script) {
  if (auto* view = webview_of(window)) view->evaluated.push_back(std::move(script));
}

void NullPlatform::send_to_page(WindowId window, std::string text) {
  if (auto* view = webview_of(window)) view->sent.push_back(std::move(text));
}

void NullPlatform::close_window(WindowId id) {
  auto it = windows_.find(id);
  if (it == windows_.end() || !it->second.open) return;
  // Marked closed before the event goes out, so a handler that closes the window again returns at
  // once and WindowDestroyed is sent once.
  it->second.open = false;
  std::erase_if(webviews_, [id](const auto& entry) { return entry.second.window == id; });
  menu_bars.erase(id);
  // Sent directly, since fire drops events for windows that are no longer open.
  send(BackendEvent{id, WindowDestroyed{}});
}

void NullPlatform::close_all_windows() {
  // The ids are gathered first, because closing sends events and a handler may add windows to the
  // map during the walk.
  std::vector<WindowId> open;
  for (const auto& [id, window] : windows_) {
    if (window.open) open.push_back(id);
  }
  for (auto id : open) close_window(id);
}

void NullPlatform::fire(WindowId window, BackendEventKind what) {
  // Window 0 stands for events that belong to no window; they skip the check.
  if (window != 0) {
    auto it = windows_.find(window);
    if (it == windows_.end() || !it->second.open) return;
  }
  send(BackendEvent{window, std::move(what)});
}

void NullPlatform::send(BackendEvent event) {
  if (!tap) {
    if (sink_) sink_(std::move(event));
    return;
  }
  // The sink takes the event by move, so the tap needs its own copy. The tap is tested again
  // afterwards because the sink may have cleared it.
  const BackendEvent copy = event;
  if (sink_) sink_(std::move(event));
  if (tap) tap(copy);
}

void NullPlatform::fire(std::string_view label, BackendEventKind what) {
  for (const auto& [id, window] : windows_) {
    // Closed windows with the same label are passed over. If no open one matches, the event is
    // dropped.
    if (window.open && window.definition.label == label) return fire(id, std::move(what));
  }
}

namespace {

Error no_webview(WindowId window) { return Error{"no web view in window " + std::to_string(window)}; }

}  // namespace

Result<void> NullPlatform::load_url(WindowId window, const std::string& url) {
  auto* view = webview_of(window);
  if (view == nullptr) return no_webview(window);
  view->loads.push_back(url);
  return {};
}

Result<void> NullPlatform::reload(WindowId window) {
  auto* view = webview_of(window);
  if (view == nullptr) return no_webview(window);
  ++view->reloads;
  return {};
}

Result<void> NullPlatform::end_web_process(WindowId window) {
  auto* view = webview_of(window);
  if (view == nullptr) return no_webview(window);
  ++view->processes_ended;
  return {};
}

// Takes no lock and wakes nobody, unlike post, so it belongs on the thread that runs the loop.
void NullPlatform::post_delayed(std::chrono::milliseconds delay, std::function<void()> task) {
  delayed.push_back({delay, std::move(task), std::chrono::steady_clock::now() + delay});
}

void NullPlatform::run_delayed() {
  // The list is emptied first: tasks delayed again meanwhile wait for the next call. Due times are
  // ignored.
  auto due = std::exchange(delayed, {});
  for (auto& d : due) d.task();
}

std::optional<std::string> NullPlatform::window_title(WindowId window) const {
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.open) return std::nullopt;
  return it->second.definition.title;
}

}  // namespace kestrel
