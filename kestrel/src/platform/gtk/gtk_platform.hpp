#pragma once
// The GTK 3 + WebKitGTK backend: the GLib main loop, GtkWindows, and one
// WebKitWebView filling each. See window_attributes.hpp and
// webview_factory.hpp for how definitions and web view specs map.

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/route_replies.hpp"
#include "kestrel/platform.hpp"
#include "platform/gtk/file_drop.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/idle_task.hpp"
#include "platform/gtk/menus.hpp"
#include "platform/gtk/popup_windows.hpp"
#include "platform/gtk/web_profile.hpp"
#include "platform/gtk/window_events.hpp"
#include "platform/gtk/window_queries.hpp"

namespace kestrel::gtk {

class GtkPlatform final : public Platform {
 public:
  GtkPlatform();
  GtkPlatform(const GtkPlatform&) = delete;
  GtkPlatform& operator=(const GtkPlatform&) = delete;
  // Destroys the windows still open, without their on_destroyed callbacks.
  ~GtkPlatform() override;

  PlatformConventions conventions() const override { return kLinuxConventions; }
  void declare_schemes(std::span<const std::string> names) override;
  Result<void> init() override;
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
  void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) override;
  void watch_network(std::function<void()> on_back) override;
  void close_all_windows() override;
  void set_window_event_handler(WindowId window, WindowEventHandler handler) override;
  std::optional<std::string> window_title(WindowId window) const override;

  // ---- Window queries, monitors, pointer and window actions ----
  // (gtk_platform_desktop.cpp)
  std::optional<WindowState> window_state(WindowId window) const override;
  std::optional<PhysicalRect> webview_bounds(std::string_view webview_label) const override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  std::optional<Monitor> window_monitor(WindowId window) const override;
  std::optional<DesktopPoint> cursor_position() const override;
  Result<void> toggle_maximize(WindowId window) override;
  Result<void> start_dragging(WindowId window) override;
  Result<void> toggle_inspector(std::string_view webview_label) override;
  Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) const override;

  // ---- Menus ---- (menus.hpp)
  Result<void> set_menu_bar(WindowId window, std::optional<MenuEntry> bar,
                            MenuActivationHandler on_activate) override;
  Result<void> popup_menu(WindowId window, MenuEntry menu, std::optional<PhysicalPosition> position,
                          MenuActivationHandler on_activate) override;
  void set_menu_items(MenuItemHandle container, const std::vector<MenuEntry>& items) override;
  void update_menu_item(MenuItemHandle item, const MenuItemState& state) override;

 private:
  struct ShellWindow {
    GtkWidget* widget = nullptr;
    std::string label;
    gulong destroy_handler = 0;
    std::function<void()> on_destroyed;
    WindowHints hints;  // what GTK cannot read back
    WindowEventHandler on_event;
    std::unique_ptr<WindowEvents> events;  // reports to on_event
  };
  struct WebView {
    std::string label;
    WindowId window = 0;
    WebKitWebView* view = nullptr;
    GObjectPtr<WebKitUserContentManager> content;
    gulong message_handler = 0;
    std::map<std::string, SchemeHandler, std::less<>> schemes;
    std::function<void(PageMessage)> on_message;
    RouteReplies replies{add_idle_task};
    std::function<void(const std::string&)> on_new_document;
    std::function<void(const WebProcessEnd&)> on_process_ended;
    std::function<void(const WebProcessResponsiveness&)> on_responsiveness_changed;
    std::function<void(const LoadFailure&)> on_load_failed;
    // Counts the web processes that ended under this view: an answer to a
    // scheme request of an ended process is dropped, never sent on.
    std::uint64_t process_generation = 0;
    std::vector<gulong> view_handlers;  // on `view`, disconnected when it is forgotten
    std::unique_ptr<FileDropCatcher> file_drops;  // when its WebViewSpec catches file drops
  };

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer webview);
  static void on_view_destroy(GtkWidget* view, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer webview);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                                 gpointer webview);
  static gboolean on_tls_failed(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                                GTlsCertificateFlags errors, gpointer webview);
  static void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                    gpointer webview);
  static void on_responsiveness_notify(WebKitWebView* view, GParamSpec* property, gpointer webview);
  static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);
  static gboolean on_quit_signal(gpointer self);

  void window_destroyed(WindowId id);
  // Hands `event` to window `id`'s event handler, if it has one.
  void report(WindowId id, const WindowEvent& event);
  void forget_webview(std::map<std::string, std::shared_ptr<WebView>, std::less<>>::iterator it);
  std::shared_ptr<WebView> webview_of(WebKitWebView* view) const;
  GtkWindow* gtk_window_of(WindowId id) const;
  WebKitWebView* view_of_window(WindowId id) const;
  // Hands `failure` to the web view's handler; false when it has none.
  static bool report_load_failure(WebView& entry, const LoadFailure& failure);

  ProfileRegistry profiles_;
  PopupWindows popups_;
  Menus menus_;
  std::map<WindowId, ShellWindow> windows_;
  std::map<std::string, std::shared_ptr<WebView>, std::less<>> webviews_;
  WindowId next_window_ = 1;
  bool initialized_ = false;
  bool quit_ = false;
  int exit_status_ = 0;
  guint sigterm_source_ = 0;
  guint sigint_source_ = 0;
  std::set<guint> delayed_sources_;  // post_delayed tasks still waiting
  std::function<void()> on_network_back_;
  gulong network_handler_ = 0;
  bool network_available_ = true;
  // Expires with the backend; tasks queued by post() check it (on the UI
  // thread, where the backend is also destroyed).
  std::shared_ptr<void> alive_ = std::make_shared<char>();
};

}  // namespace kestrel::gtk
