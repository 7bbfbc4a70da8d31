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
    // What window_state() reports; starts from the definition (client
    // area at x/y or 0,0, no frame, scale 1). Tests may change it.
    WindowState state;
    int drags_started = 0;
    WindowEventHandler on_event;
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

  // What conventions() reports: the Linux ones unless a test sets others.
  PlatformConventions platform_conventions = kLinuxConventions;
  PlatformConventions conventions() const override { return platform_conventions; }

  Result<void> init() override { return {}; }
  int run(std::function<void()> on_ready) override;
  void exit(int status) override;
  void post(std::function<void()> task) override;
  Result<WindowId> create_window(const WindowDefinition& def, const Image* icon,
                                 std::function<void()> on_destroyed) override;
  Result<void> create_webview(WindowId window, WebViewSpec spec) override;
  void evaluate_script(std::string_view webview_label, std::string script) override;
  void send_to_page(std::string_view webview_label, std::string text) override;
  Result<void> load_url(std::string_view webview_label, const std::string& url) override;
  Result<void> reload(std::string_view webview_label) override;
  Result<void> end_web_process(std::string_view webview_label) override;
  // Kept until run_delayed(); nothing runs them by time.
  void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) override;
  void watch_network(std::function<void()> on_back) override { network_back = std::move(on_back); }
  void close_all_windows() override;
  std::optional<std::string> window_title(WindowId window) const override;
  void set_window_event_handler(WindowId window, WindowEventHandler handler) override;

  // Reports `event` as window `window` would; for tests.
  void fire_window_event(WindowId window, const WindowEvent& event);
  // Reports that web view `label` committed a new document at `url`; for
  // tests.
  void fire_new_document(std::string_view webview_label, const std::string& url = "");
  // Reports that web view `label`'s web process ended, or that a load failed
  // there; for tests.
  void fire_process_ended(std::string_view webview_label, const WebProcessEnd& end);
  void fire_load_failed(std::string_view webview_label, const LoadFailure& failure);
  void fire_responsiveness_changed(std::string_view webview_label, const WebProcessResponsiveness& change);

  struct DelayedTask {
    std::chrono::milliseconds delay{};
    std::function<void()> task;
  };
  // Tasks given to post_delayed that have not run, in order.
  std::vector<DelayedTask> delayed;
  // Runs the delayed tasks waiting now (not those they add); UI thread.
  void run_delayed();
  std::function<void()> network_back;  // what watch_network was given

  // ---- Window queries, monitors, pointer and window actions ----
  std::optional<WindowState> window_state(WindowId window) const override;
  std::optional<PhysicalRect> webview_bounds(std::string_view webview_label) const override;
  std::vector<Monitor> monitors() const override { return monitor_list; }
  std::optional<Monitor> primary_monitor() const override;
  std::optional<Monitor> window_monitor(WindowId window) const override;
  std::optional<DesktopPoint> cursor_position() const override { return pointer; }
  Result<void> toggle_maximize(WindowId window) override;
  Result<void> start_dragging(WindowId window) override;
  Result<void> toggle_inspector(std::string_view webview_label) override;
  // Answers with `image_decoder` when a test set one.
  Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) const override;
  std::function<Result<DecodedImage>(std::span<const std::uint8_t>)> image_decoder;

  // ---- Menus ----
  // Bars and popups are recorded as given and kept in step with every
  // update, so tests read what a real backend would show.
  Result<void> set_menu_bar(WindowId window, std::optional<MenuEntry> bar,
                            MenuActivationHandler on_activate) override;
  Result<void> popup_menu(WindowId window, MenuEntry menu, std::optional<PhysicalPosition> position,
                          MenuActivationHandler on_activate) override;
  void set_menu_items(MenuItemHandle container, const std::vector<MenuEntry>& items) override;
  void update_menu_item(MenuItemHandle item, const MenuItemState& state) override;

  struct ShownMenu {
    WindowId window = 0;
    MenuEntry menu;
    std::optional<PhysicalPosition> position;  // popups: absent means at the pointer
    MenuActivationHandler on_activate;
    bool open = true;  // popups close when an item is chosen
  };
  std::map<WindowId, ShownMenu> menu_bars;
  std::vector<ShownMenu> popups;  // in the order they opened
  // Predefined items chosen, with the window they were chosen in.
  std::vector<std::pair<WindowId, PredefinedMenuItem>> predefined_actions;

  // Chooses the item reached from `menu` through the items with these
  // texts, as the user would: nothing for a disabled item or submenu on
  // the way, a check item toggles, a predefined item is recorded (Quit
  // closes every window, CloseWindow its window), any other is reported.
  // False when no enabled item is found that way.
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
  std::map<std::string, WebView>& webviews() { return webviews_; }
  // Called inside run() after on_ready and after every task; lets a test
  // drive the loop. When unset, run() returns once no task is queued and
  // exit() was called.
  std::function<void(NullPlatform&)> on_idle;

 private:
  static WindowState initial_state(const WindowDefinition& def);

  std::map<WindowId, Window> windows_;
  std::map<std::string, WebView> webviews_;
  WindowId next_id_ = 1;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_status_;
};

}  // namespace kestrel
