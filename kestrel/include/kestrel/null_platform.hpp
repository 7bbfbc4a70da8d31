#pragma once
// The headless backend. It shows nothing and records what the shell asked
// for, so the shell's start-up, dispatch and shutdown run without a display.
// One object plays all four parts; tests read its records and fire the
// events a real backend would send.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "kestrel/platform.hpp"

namespace kestrel {

class NullPlatform : public Platform,
                     public EventLoop,
                     public WindowSystem,
                     public WebEngine,
                     public DesktopServices {
 public:
  struct Window {
    WindowId id = 0;
    WindowDefinition definition;
    bool has_icon = false;
    bool open = true;
    // What window_state() reports; starts from the definition (client
    // area at x/y or 0,0, no frame, scale 1). Tests may change it.
    WindowState state;
    int drags_started = 0;
  };
  struct WebView {
    WindowId window = 0;
    WebViewSpec spec;
    std::vector<std::string> evaluated;  // scripts run by evaluate_script
    std::vector<std::string> sent;       // texts given to send_to_page
    std::vector<std::string> loads;      // URLs given to load_url, in order
    int reloads = 0;                     // reload() calls
    int processes_ended = 0;             // end_web_process() calls
    PhysicalRect bounds;                 // starts as the whole client area
    bool inspector_open = false;
  };

  // What conventions() and capabilities() report: the Linux conventions
  // and every capability, unless a test sets others.
  PlatformConventions platform_conventions = kLinuxConventions;
  Capabilities platform_capabilities{true, true, true, true, true, true, true, true, true};

  // ---- Platform ----
  Capabilities capabilities() const override { return platform_capabilities; }
  Result<void> init(EventSink sink) override;
  EventLoop& loop() override { return *this; }
  WindowSystem& window_system() override { return *this; }
  WebEngine& web_engine() override { return *this; }
  DesktopServices& desktop_services() override { return *this; }

  // ---- EventLoop ----
  int run(std::function<void()> on_ready) override;
  void exit(int status) override;
  void post(std::function<void()> task) override;
  // Kept until run_delayed(); nothing runs them by time.
  void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) override;

  // ---- WindowSystem ----
  Result<WindowId> create_window(const WindowDefinition& def, const Image* icon) override;
  void close_all_windows() override;
  std::optional<std::string> window_title(WindowId window) const override;
  std::optional<WindowState> window_state(WindowId window) const override;
  std::vector<Monitor> monitors() const override { return monitor_list; }
  std::optional<Monitor> primary_monitor() const override;
  std::optional<Monitor> window_monitor(WindowId window) const override;
  std::optional<DesktopPoint> cursor_position() const override { return pointer; }
  Result<void> toggle_maximize(WindowId window) override;
  Result<void> start_dragging(WindowId window) override;
  // Bars and popups are recorded as given and kept in step with every
  // update, so tests read what a real backend would show.
  Result<void> set_menu_bar(WindowId window, std::optional<MenuEntry> bar) override;
  Result<void> popup_menu(WindowId window, MenuEntry menu, std::optional<PhysicalPosition> position) override;
  void set_menu_items(MenuItemHandle container, const std::vector<MenuEntry>& items) override;
  void update_menu_item(MenuItemHandle item, const MenuItemState& state) override;

  // ---- WebEngine ----
  PlatformConventions conventions() const override { return platform_conventions; }
  Result<void> create_webview(WindowId window, WebViewSpec spec) override;
  void evaluate_script(WindowId window, std::string script) override;
  void send_to_page(WindowId window, std::string text) override;
  Result<void> load_url(WindowId window, const std::string& url) override;
  Result<void> reload(WindowId window) override;
  Result<void> end_web_process(WindowId window) override;
  std::optional<PhysicalRect> webview_bounds(WindowId window) const override;
  Result<void> toggle_inspector(WindowId window) override;

  // ---- DesktopServices ----
  void watch_network() override { watching_network = true; }
  bool watching_network = false;

  // ---- Firing events, as the backend would; UI thread ----
  // Hands `what` to the sink as window `window`'s event; nothing once the
  // window is closed (window 0, the desktop's, always goes).
  void fire(WindowId window, BackendEventKind what);
  // The same for the window whose definition has label `label`.
  void fire(std::string_view label, BackendEventKind what);
  void fire_network_reachable() { fire(WindowId{0}, NetworkReachable{}); }
  // Also hears every event sent, after the sink: for a test whose plugin
  // is set up against the shell without being one of its plugins.
  std::function<void(const BackendEvent&)> tap;

  struct DelayedTask {
    std::chrono::milliseconds delay{};
    std::function<void()> task;
    std::chrono::steady_clock::time_point due{};
  };
  // Tasks given to post_delayed that have not run, in order.
  std::vector<DelayedTask> delayed;
  // Runs the delayed tasks waiting now (not those they add); UI thread.
  void run_delayed();
  // When set, run() also runs each delayed task once its delay is over, as
  // a real loop does; else only run_delayed() runs them, so a test decides
  // when time passes.
  bool delayed_by_time = false;

  struct ShownMenu {
    WindowId window = 0;
    MenuEntry menu;
    std::optional<PhysicalPosition> position;  // popups: absent means at the pointer
    bool open = true;  // popups close when an item is chosen
  };
  std::map<WindowId, ShownMenu> menu_bars;
  std::vector<ShownMenu> popups;  // in the order they opened
  // Predefined items chosen, with the window they were chosen in.
  std::vector<std::pair<WindowId, PredefinedMenuItem>> predefined_actions;

  // Chooses the item reached from `menu` through the items with these
  // texts, as the user would: nothing for a disabled item or submenu on
  // the way, a check item toggles, a predefined item is recorded and done
  // as a real backend does it (Quit closes every window, CloseWindow its
  // window), any other is reported as a MenuActivation event. False when
  // no enabled item is found that way.
  bool activate_menu_item(ShownMenu& menu, const std::vector<std::string>& texts);

  // The desktop the queries above report; tests set it.
  std::vector<Monitor> monitor_list;
  std::optional<std::size_t> primary_index;  // into monitor_list
  std::optional<DesktopPoint> pointer;
  bool button_held = true;  // whether start_dragging finds a press to hand over

  // Test hooks, UI thread only (e.g. from a posted task or on_ready).
  void close_window(WindowId id);
  const std::map<WindowId, Window>& windows() const { return windows_; }
  std::map<WindowId, Window>& windows() { return windows_; }
  // Web views by their window's label.
  std::map<std::string, WebView>& webviews() { return webviews_; }
  // Called inside run() after on_ready and after every task; lets a test
  // drive the loop. When unset, run() returns once no task is queued and
  // exit() was called.
  std::function<void(NullPlatform&)> on_idle;

 private:
  static WindowState initial_state(const WindowDefinition& def);
  void send(BackendEvent event);
  WebView* webview_of(WindowId window);
  const WebView* webview_of(WindowId window) const;

  EventSink sink_;
  std::map<WindowId, Window> windows_;
  std::map<std::string, WebView> webviews_;
  WindowId next_id_ = 1;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_status_;
};

}  // namespace kestrel
