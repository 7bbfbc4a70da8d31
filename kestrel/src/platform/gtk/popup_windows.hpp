#pragma once
// Windows the engine opens for window.open and links with target _blank:
// each is a plain GtkWindow around a web view related to its opener (so
// window.opener works). The backend knows nothing of them: no message
// route, no private-scheme handler (such requests fail). WebKit does run
// the opener's page scripts in them while they share its web process, but
// the message route is shut in each of their documents, so a call there is
// refused (message_route.hpp). They are not
// shell windows: closing one does nothing else, and they never keep the
// program alive.

#include <webkit2/webkit2.h>

#include <set>

namespace kestrel::gtk {

class PopupWindows {
 public:
  PopupWindows() = default;
  PopupWindows(const PopupWindows&) = delete;
  PopupWindows& operator=(const PopupWindows&) = delete;
  ~PopupWindows();

  // Lets `view`, and the popups it opens, open popups.
  void serve(WebKitWebView* view);

  // Destroys the popups still open.
  void destroy_all();

 private:
  static GtkWidget* on_create(WebKitWebView* opener, WebKitNavigationAction* action, gpointer self);
  static void on_ready_to_show(WebKitWebView* view, gpointer self);
  static void on_close(WebKitWebView* view, gpointer self);
  static void on_window_destroy(GtkWidget* window, gpointer self);

  std::set<WebKitWebView*> pending_;  // created, not yet shown
  std::set<GtkWidget*> windows_;
};

}  // namespace kestrel::gtk
