// What a web view's signals report: each becomes an event of the view's
// window, or the answer of a scheme request.
#include <string>
#include <utility>

#include "platform/gtk/load_failures.hpp"
#include "platform/gtk/message_route.hpp"
#include "platform/gtk/scheme_exchange.hpp"
#include "platform/gtk/webkit_engine.hpp"

namespace kestrel::gtk {
namespace {

std::string uri_of(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

}  // namespace

void WebKitEngine::on_view_destroy(GtkWidget* view, gpointer self) {
  auto* engine = static_cast<WebKitEngine*>(self);
  for (auto it = engine->webviews_.begin(); it != engine->webviews_.end(); ++it) {
    if (GTK_WIDGET(it->second->view) == view) {
      engine->forget_webview(it);
      return;
    }
  }
}

// Each report below may destroy the web view: nothing of the entry is
// touched after sending.
void WebKitEngine::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer webview) {
  auto* entry = static_cast<WebView*>(webview);
  // The route opens on commit, and again when the load finishes in case the
  // first call reached the page before the document's own scripts had run.
  if (event == WEBKIT_LOAD_FINISHED) open_message_route(view, entry->replies.document());
  if (event != WEBKIT_LOAD_COMMITTED) return;
  open_message_route(view, entry->replies.new_document());
  entry->events->send(entry->window, DocumentCommitted{uri_of(view)});
}

// Handled: the engine's own error page is not loaded, the shell shows its own.
gboolean WebKitEngine::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer webview) {
  const auto kind = load_failure_kind(error);
  if (!kind) return FALSE;  // not a failure: the engine carries on as usual
  auto* entry = static_cast<WebView*>(webview);
  entry->events->send(entry->window,
                      LoadFailure{uri != nullptr ? uri : "", *kind, error != nullptr ? error->message : ""});
  return TRUE;
}

gboolean WebKitEngine::on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags errors,
                                     gpointer webview) {
  // Never an exception for the certificate: the load stays failed.
  auto* entry = static_cast<WebView*>(webview);
  entry->events->send(entry->window,
                      LoadFailure{uri != nullptr ? uri : "", LoadFailureKind::insecure,
                                  "the certificate is not trusted (TLS certificate flags " + std::to_string(errors) +
                                      ")"});
  return TRUE;
}

void WebKitEngine::on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                         gpointer webview) {
  auto* entry = static_cast<WebView*>(webview);
  // Whatever the dead document was owed is dropped here, before a reload
  // could give the web view a document those answers would reach; an end
  // the program asked for (end_web_process) too.
  entry->replies.new_document();
  ++entry->process_generation;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // the program asked for it: not reported
  entry->events->send(entry->window, WebProcessEnd{reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                                       ? WebProcessEndReason::memory_limit
                                                       : WebProcessEndReason::crashed,
                                                   uri_of(view)});
}

void WebKitEngine::on_responsiveness_notify(WebKitWebView* view, GParamSpec*, gpointer webview) {
  auto* entry = static_cast<WebView*>(webview);
  entry->events->send(entry->window,
                      WebProcessResponsiveness{webkit_web_view_get_is_web_process_responsive(view) != FALSE,
                                               uri_of(view)});
}

gboolean WebKitEngine::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                         gpointer webview) {
  auto* entry = static_cast<WebView*>(webview);
  // Holds nothing of the entry's: a message's handling may destroy the web view.
  const std::function<void(PageMessage)> deliver = [events = entry->events, window = entry->window](
                                                       PageMessage message) { events->send(window, std::move(message)); };
  receive_route_message(entry->replies, value, reply, deliver);
  return TRUE;  // the reply is ours: answered now, later, or with undefined when dropped
}

void WebKitEngine::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* engine = static_cast<WebKitEngine*>(self);
  const std::string scheme = webkit_uri_scheme_request_get_scheme(request);
  auto entry = engine->webview_of(webkit_uri_scheme_request_get_web_view(request));
  // Copied: the handler may destroy the web view.
  SchemeHandler handle;
  if (entry) {
    if (auto found = entry->schemes.find(scheme); found != entry->schemes.end()) handle = found->second;
  }
  if (!handle) {
    fail_scheme_request(request, "no handler for the " + scheme + " scheme in this web view");
    return;
  }
  // The answer may come later: the request stays referenced until then,
  // and is dropped unanswered if the web view is gone by that time.
  struct Pending {
    GObjectPtr<WebKitURISchemeRequest> request;
    std::weak_ptr<WebView> owner;
    std::uint64_t process_generation = 0;
  };
  auto pending = std::make_shared<Pending>(Pending{retain(request), entry, entry->process_generation});
  SchemeResponder respond = [pending](SchemeResponse response) {
    auto held = std::move(pending->request);
    auto owner = pending->owner.lock();
    // Answered before, the view is gone, or the process that asked has ended.
    if (!held || !owner || owner->process_generation != pending->process_generation) return;
    finish_scheme_request(held.get(), std::move(response));
  };
  handle(read_scheme_request(request), std::move(respond));
}

}  // namespace kestrel::gtk
