#pragma once
// The headless backend. It shows nothing and records what the shell asked
// for, so the shell's start-up, dispatch and shutdown run without a display.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "kestrel/platform.hpp"

namespace kestrel {

class NullPlatform : public Platform {
 public:
  struct Window {
    WindowId id = 0;
    WindowDefinition definition;
    bool has_icon = false;
    std::function<void()> on_destroyed;
    bool open = true;
  };
  struct WebView {
    WindowId window = 0;
    WebViewSpec spec;
    std::vector<std::string> evaluated;  // scripts run by evaluate_script
  };

  Result<void> init() override { return {}; }
  int run(std::function<void()> on_ready) override;
  void exit(int status) override;
  void post(std::function<void()> task) override;
  Result<WindowId> create_window(const WindowDefinition& def, const Image* icon,
                                 std::function<void()> on_destroyed) override;
  Result<void> create_webview(WindowId window, WebViewSpec spec) override;
  void evaluate_script(std::string_view webview_label, std::string script) override;
  void close_all_windows() override;
  std::optional<std::string> window_title(WindowId window) const override;

  // Test hooks, UI thread only (e.g. from a posted task or on_ready).
  void close_window(WindowId id);
  const std::map<WindowId, Window>& windows() const { return windows_; }
  std::map<std::string, WebView>& webviews() { return webviews_; }
  // Called inside run() after on_ready and after every task; lets a test
  // drive the loop. When unset, run() returns once no task is queued and
  // exit() was called.
  std::function<void(NullPlatform&)> on_idle;

 private:
  std::map<WindowId, Window> windows_;
  std::map<std::string, WebView> webviews_;
  WindowId next_id_ = 1;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_status_;
};

}  // namespace kestrel
