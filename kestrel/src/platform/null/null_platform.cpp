#include "kestrel/null_platform.hpp"

#include <utility>

namespace kestrel {

namespace {

// Calls web view `label`'s handler `member` with `args`, if both exist; the
// handler is copied first, as it may close the web view.
template <class Handler, class... Args>
void call_spec_handler(std::map<std::string, NullPlatform::WebView>& webviews, std::string_view label,
                       Handler WebViewSpec::*member, const Args&... args) {
  auto it = webviews.find(std::string(label));
  if (it == webviews.end() || !(it->second.spec.*member)) return;
  auto handler = it->second.spec.*member;
  handler(args...);
}

}  // namespace

std::unique_ptr<NullPlatform> make_null_platform() { return std::make_unique<NullPlatform>(); }

int NullPlatform::run(std::function<void()> on_ready) {
  on_ready();
  if (on_idle) on_idle(*this);
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      if (tasks_.empty() && exit_status_) return *exit_status_;
      wake_.wait(lock, [this] { return !tasks_.empty() || exit_status_.has_value(); });
      if (tasks_.empty()) return *exit_status_;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    if (on_idle) on_idle(*this);
  }
}

void NullPlatform::exit(int status) {
  {
    std::lock_guard lock(mutex_);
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

Result<WindowId> NullPlatform::create_window(const WindowDefinition& def, const Image* icon,
                                             std::function<void()> on_destroyed) {
  const WindowId id = next_id_++;
  windows_[id] = Window{id, def, icon != nullptr, std::move(on_destroyed), true, initial_state(def), 0, {}};
  return id;
}

Result<void> NullPlatform::create_webview(WindowId window, WebViewSpec spec) {
  if (!windows_.contains(window)) return Error{"no such window"};
  const std::string label = spec.label;
  const PhysicalRect client{{0, 0}, windows_.at(window).state.inner.size};
  webviews_[label] = WebView{window, std::move(spec), {}, {}, {}, 0, 0, client, false};
  return {};
}

void NullPlatform::evaluate_script(std::string_view webview_label, std::string script) {
  auto it = webviews_.find(std::string(webview_label));
  if (it != webviews_.end()) it->second.evaluated.push_back(std::move(script));
}

void NullPlatform::send_to_page(std::string_view webview_label, std::string text) {
  auto it = webviews_.find(std::string(webview_label));
  if (it != webviews_.end()) it->second.sent.push_back(std::move(text));
}

void NullPlatform::close_window(WindowId id) {
  auto it = windows_.find(id);
  if (it == windows_.end() || !it->second.open) return;
  it->second.open = false;
  std::erase_if(webviews_, [id](const auto& entry) { return entry.second.window == id; });
  auto on_destroyed = std::move(it->second.on_destroyed);
  if (on_destroyed) on_destroyed();
}

void NullPlatform::close_all_windows() {
  std::vector<WindowId> open;
  for (const auto& [id, window] : windows_) {
    if (window.open) open.push_back(id);
  }
  for (auto id : open) close_window(id);
}

void NullPlatform::set_window_event_handler(WindowId window, WindowEventHandler handler) {
  if (auto it = windows_.find(window); it != windows_.end()) it->second.on_event = std::move(handler);
}

void NullPlatform::fire_window_event(WindowId window, const WindowEvent& event) {
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.open || !it->second.on_event) return;
  auto handler = it->second.on_event;  // the handler may close the window
  handler(event);
}

void NullPlatform::fire_new_document(std::string_view webview_label, const std::string& url) {
  call_spec_handler(webviews_, webview_label, &WebViewSpec::on_new_document, url);
}

void NullPlatform::fire_process_ended(std::string_view webview_label, const WebProcessEnd& end) {
  call_spec_handler(webviews_, webview_label, &WebViewSpec::on_process_ended, end);
}

void NullPlatform::fire_load_failed(std::string_view webview_label, const LoadFailure& failure) {
  call_spec_handler(webviews_, webview_label, &WebViewSpec::on_load_failed, failure);
}

void NullPlatform::fire_responsiveness_changed(std::string_view webview_label,
                                               const WebProcessResponsiveness& change) {
  call_spec_handler(webviews_, webview_label, &WebViewSpec::on_responsiveness_changed, change);
}

Result<void> NullPlatform::load_url(std::string_view webview_label, const std::string& url) {
  auto it = webviews_.find(std::string(webview_label));
  if (it == webviews_.end()) return Error{"no web view labelled `" + std::string(webview_label) + "`"};
  it->second.loads.push_back(url);
  return {};
}

Result<void> NullPlatform::reload(std::string_view webview_label) {
  auto it = webviews_.find(std::string(webview_label));
  if (it == webviews_.end()) return Error{"no web view labelled `" + std::string(webview_label) + "`"};
  ++it->second.reloads;
  return {};
}

Result<void> NullPlatform::end_web_process(std::string_view webview_label) {
  auto it = webviews_.find(std::string(webview_label));
  if (it == webviews_.end()) return Error{"no web view labelled `" + std::string(webview_label) + "`"};
  ++it->second.processes_ended;
  return {};
}

void NullPlatform::post_delayed(std::chrono::milliseconds delay, std::function<void()> task) {
  delayed.push_back({delay, std::move(task)});
}

void NullPlatform::run_delayed() {
  auto due = std::exchange(delayed, {});
  for (auto& d : due) d.task();
}

std::optional<std::string> NullPlatform::window_title(WindowId window) const {
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.open) return std::nullopt;
  return it->second.definition.title;
}

}  // namespace kestrel
