/*
 * Declares what the event-raising side passes to handlers. Two classes are exposed because that
 * side needs methods no COM interface has: `cancelled` after a navigation's start handlers and
 * `handlers_done` after a request's. The other kinds come from factories as interface references
 * only. A request has a fixed order: build it, call the handlers, then call `handlers_done`;
 * without that last step it never settles, even when its deferrals are complete.
 */
#pragma once
// The events' argument objects. Two have something to say back after the
// handlers ran: a navigation's start can be cancelled, and a web-resource
// request is answered now, later under a deferral, or not at all.

#include <windows.h>

#include "WebView2.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "com.hpp"
#include "fake_runtime.hpp"

namespace kestrel::webview2_fake {

class NavigationStartingArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::shared_ptr<LiveObjects> live, std::wstring uri, std::uint64_t id, bool user_initiated);

  // Final only once the handlers have returned, since a later one can still change it.
  bool cancelled() const { return cancel_; }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override;
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

 protected:
  void* find(REFIID iid) override;

 private:
  // Kept beside the base's private copy, for the headers object that `get_RequestHeaders` makes.
  std::shared_ptr<LiveObjects> live_;
  std::wstring uri_;
  std::uint64_t id_;
  bool user_initiated_;
  bool cancel_ = false;
};

// Settles its exchange once the handlers have run and every deferral taken
// is complete, then runs `then`.
class WebResourceRequestedArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs2> {
 public:
  WebResourceRequestedArgs(std::shared_ptr<LiveObjects> live, std::shared_ptr<Exchange> exchange,
                           bool offers_source_kind, std::function<void()> then);

  // The handlers have all been called.
  void handlers_done();
  // Called by the deferral object, once for each deferral taken.
  void deferral_completed();

  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override;
  HRESULT STDMETHODCALLTYPE get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* kind) override;

 protected:
  void* find(REFIID iid) override;

 private:
  // Does nothing until both conditions hold, so either path can call it without checking first.
  void settle();

  std::shared_ptr<LiveObjects> live_;
  // Shared, so the outcome can be read after these arguments are gone.
  std::shared_ptr<Exchange> exchange_;
  bool offers_source_kind_;
  // Emptied when run, so it runs at most once.
  std::function<void()> then_;
  Ref<ICoreWebView2WebResourceRequest> request_;
  Ref<ICoreWebView2WebResourceResponse> response_;
  // Deferrals handed out and not yet completed.
  int open_deferrals_ = 0;
  bool handlers_done_ = false;
  // Never goes back to false; from then on new responses and deferrals are refused.
  bool settled_ = false;
};

// Each factory gives the caller the object's first reference, so dropping the returned `Ref` ends
// the object unless a handler kept its own.
Ref<ICoreWebView2ContentLoadingEventArgs> make_content_loading_args(std::shared_ptr<LiveObjects> live,
                                                                    std::uint64_t id, bool error_page);
Ref<ICoreWebView2NavigationCompletedEventArgs> make_navigation_completed_args(std::shared_ptr<LiveObjects> live,
                                                                              std::uint64_t id, bool success,
                                                                              COREWEBVIEW2_WEB_ERROR_STATUS status);
Ref<ICoreWebView2WebMessageReceivedEventArgs> make_web_message_args(std::shared_ptr<LiveObjects> live,
                                                                    std::wstring source, std::wstring text);
// Writes what the handlers put into `press`.
Ref<ICoreWebView2AcceleratorKeyPressedEventArgs> make_accelerator_key_args(std::shared_ptr<LiveObjects> live,
                                                                           std::shared_ptr<KeyPress> press);
Ref<ICoreWebView2ProcessFailedEventArgs> make_process_failed_args(std::shared_ptr<LiveObjects> live,
                                                                  COREWEBVIEW2_PROCESS_FAILED_KIND kind);

}  // namespace kestrel::webview2_fake
