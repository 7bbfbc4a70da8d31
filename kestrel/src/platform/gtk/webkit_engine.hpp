#pragma once
// The GTK backend's web engine: a WebKitWebView in the content box of each
// window of the window system, named by the window's id. What the view's
// page and web process do leaves as events of that window: PageMessage
// (message_route.hpp), DocumentCommitted, WebProcessEnd,
// WebProcessResponsiveness, LoadFailure and FileDrag (file_drop.hpp).
// See webview_factory.hpp for how a spec maps, web_profile.hpp for
// profiles, popup_windows.hpp for the windows pages open.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/route_replies.hpp"
#include "kestrel/backend/web_engine.hpp"
#include "platform/gtk/backend_events.hpp"
#include "platform/gtk/file_drop.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/idle_task.hpp"
#include "platform/gtk/popup_windows.hpp"
#include "platform/gtk/web_profile.hpp"
#include "platform/gtk/window_host.hpp"

namespace kestrel::gtk {

class WebKitEngine final : public WebEngine {
 public:
  WebKitEngine(const BackendEvents& events, WindowHost& windows);
  WebKitEngine(const WebKitEngine&) = delete;
  WebKitEngine& operator=(const WebKitEngine&) = delete;
  // Forgets every web view (they go with their windows) and destroys the
  // popups still open.
  ~WebKitEngine() override;

  PlatformConventions conventions() const override { return kLinuxConventions; }
  void declare_schemes(std::span<const std::string> names) override;
  Result<void> create_webview(WindowId window, WebViewSpec spec) override;
  void evaluate_script(WindowId window, std::string script) override;
  void send_to_page(WindowId window, std::string text) override;
  Result<void> load_url(WindowId window, const std::string& url) override;
  Result<void> reload(WindowId window) override;
  Result<void> end_web_process(WindowId window) override;
  std::optional<PhysicalRect> webview_bounds(WindowId window) const override;
  Result<void> toggle_inspector(WindowId window) override;

 private:
  struct WebView {
    WindowId window = 0;
    const BackendEvents* events = nullptr;
    WebKitWebView* view = nullptr;
    GObjectPtr<WebKitUserContentManager> content;
    gulong message_handler = 0;
    std::map<std::string, SchemeHandler, std::less<>> schemes;
    RouteReplies replies{add_idle_task};
    // Counts the web processes that ended under this view: an answer to a
    // scheme request of an ended process is dropped, never sent on.
    std::uint64_t process_generation = 0;
    std::vector<gulong> view_handlers;  // on `view`, disconnected when it is forgotten
    std::unique_ptr<FileDropCatcher> file_drops;  // when its WebViewSpec catches file drops
  };
  using WebViews = std::map<WindowId, std::shared_ptr<WebView>>;

  // What the view's signals report (webkit_engine_reports.cpp).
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

  void connect_signals(WebView& entry, bool catch_file_drops);
  void forget_webview(WebViews::iterator it);
  std::shared_ptr<WebView> webview_of(WebKitWebView* view) const;
  // The web view of `window`, or an error naming it.
  Result<WebKitWebView*> view_of(WindowId window) const;

  const BackendEvents& events_;
  WindowHost& windows_;
  ProfileRegistry profiles_;
  PopupWindows popups_;
  WebViews webviews_;
};

}  // namespace kestrel::gtk
