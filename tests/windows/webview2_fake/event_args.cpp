/*
 * Builds the objects that event handlers receive and implements the two whose outcome is wanted
 * afterwards. The simpler classes hold values and copy them out through `give` and `give_text`;
 * the factories at the end return them as interface references. A web-resource request has a
 * longer life: handlers may set a response or take deferrals, and `settle` writes the outcome into
 * the shared exchange once `handlers_done` has been called and the deferral count is back at zero.
 * Key presses write their handled flag into a shared `KeyPress`.
 */
#include "event_args.hpp"

#include <cstdio>
#include <utility>

#include "http_objects.hpp"

namespace kestrel::webview2_fake {

namespace {

// `T` is deduced from both arguments, so a `bool` going to a `BOOL*` needs `give<BOOL>` spelled
// out; otherwise deduction finds both `bool` and `int` and the call doesn't compile.
template <typename T>
HRESULT give(T value, T* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

// The null check comes before the copy, so nothing is allocated that no one would receive and
// free.
HRESULT give_text(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = co_task_copy(text);
  return S_OK;
}

// `text` as a JSON string literal, as a page's posted string reads as JSON.
std::wstring json_string(const std::wstring& text) {
  std::wstring json = L"\"";
  for (wchar_t c : text) {
    switch (c) {
      case L'"': json += L"\\\""; break;
      case L'\\': json += L"\\\\"; break;
      case L'\n': json += L"\\n"; break;
      case L'\r': json += L"\\r"; break;
      case L'\t': json += L"\\t"; break;
      default:
        if (c < 0x20) {
          // Six characters and the terminator take seven places.
          wchar_t escaped[8];
          std::swprintf(escaped, 8, L"\\u%04x", static_cast<unsigned>(c));
          json += escaped;
        } else {
          json += c;
        }
    }
  }
  return json + L"\"";
}

// One delay taken on a web-resource request. The first `Complete` lowers the open count in the
// arguments object; a second is refused, so one deferral can't cancel out another that is still
// open.
class Deferral final : public ComObject<ICoreWebView2Deferral> {
 public:
  Deferral(std::shared_ptr<LiveObjects> live, WebResourceRequestedArgs* args)
      : ComObject(std::move(live), "Deferral"), args_(args), holder_(args) {}

  HRESULT STDMETHODCALLTYPE Complete() override {
    if (done_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // Set before the call below, which may settle the request and run its continuation; a
    // `Complete` made from there is refused.
    done_ = true;
    args_->deferral_completed();
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override { return IsEqualIID(iid, IID_ICoreWebView2Deferral) ? this : nullptr; }

 private:
  // The concrete class, since `deferral_completed` is not on the interface that `holder_` refers
  // to.
  WebResourceRequestedArgs* args_;
  Ref<ICoreWebView2WebResourceRequestedEventArgs2> holder_;  // keeps args_ alive
  bool done_ = false;
};

class ContentLoadingArgs final : public ComObject<ICoreWebView2ContentLoadingEventArgs> {
 public:
  ContentLoadingArgs(std::shared_ptr<LiveObjects> live, std::uint64_t id, bool error_page)
      : ComObject(std::move(live), "ContentLoadingEventArgs"), id_(id), error_page_(error_page) {}

  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override { return give<BOOL>(error_page_, value); }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give<UINT64>(id_, id); }

 protected:
  void* find(REFIID iid) override { return IsEqualIID(iid, IID_ICoreWebView2ContentLoadingEventArgs) ? this : nullptr; }

 private:
  std::uint64_t id_;
  bool error_page_;
};

class NavigationCompletedArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(std::shared_ptr<LiveObjects> live, std::uint64_t id, bool success,
                          COREWEBVIEW2_WEB_ERROR_STATUS status)
      : ComObject(std::move(live), "NavigationCompletedEventArgs"), id_(id), success_(success), status_(status) {}

  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override { return give<BOOL>(success_, value); }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    return give(status_, status);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give<UINT64>(id_, id); }

 protected:
  void* find(REFIID iid) override {
    return IsEqualIID(iid, IID_ICoreWebView2NavigationCompletedEventArgs) ? this : nullptr;
  }

 private:
  std::uint64_t id_;
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

// Keeps one text and serves it in two forms. For a posted `say "hi"` the string getter gives those
// eight characters and the JSON getter gives `"say \"hi\""`.
class WebMessageArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageArgs(std::shared_ptr<LiveObjects> live, std::wstring source, std::wstring text)
      : ComObject(std::move(live), "WebMessageReceivedEventArgs"), source_(std::move(source)), text_(std::move(text)) {}

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return give_text(source_, source); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override { return give_text(json_string(text_), json); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override { return give_text(text_, text); }

 protected:
  void* find(REFIID iid) override {
    return IsEqualIID(iid, IID_ICoreWebView2WebMessageReceivedEventArgs) ? this : nullptr;
  }

 private:
  std::wstring source_;
  std::wstring text_;
};

class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
 public:
  ProcessFailedArgs(std::shared_ptr<LiveObjects> live, COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : ComObject(std::move(live), "ProcessFailedEventArgs"), kind_(kind) {}

  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    return give(kind_, kind);
  }

 protected:
  void* find(REFIID iid) override { return IsEqualIID(iid, IID_ICoreWebView2ProcessFailedEventArgs) ? this : nullptr; }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// Reads and writes through a `KeyPress` shared with whoever raised the key, so a handler's
// `put_Handled` can still be seen there after these arguments are released.
class AcceleratorKeyArgs final : public ComObject<ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  AcceleratorKeyArgs(std::shared_ptr<LiveObjects> live, std::shared_ptr<KeyPress> press)
      : ComObject(std::move(live), "AcceleratorKeyPressedEventArgs"), press_(std::move(press)) {}

  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    return give(press_->kind, kind);
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override { return give(press_->virtual_key, key); }
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override {
    // On 64-bit Windows `LPARAM` is wider than `INT`; the cast keeps the low 32 bits, where a key
    // message has its fields.
    return give(static_cast<INT>(press_->lparam), lparam);
  }
  // As the window message's lparam says it.
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
    if (status == nullptr) return E_POINTER;
    // Unsigned, so shifts bring in no sign bits. An lparam of 0xC01E0001 splits into repeat count
    // 1, scan code 0x1E, bits 24 and 29 clear, and bits 30 and 31 set: the key was down before and
    // is now being released.
    const auto bits = static_cast<UINT32>(press_->lparam);
    auto bit = [bits](int at) -> BOOL { return ((bits >> at) & 1) != 0 ? TRUE : FALSE; };
    *status = COREWEBVIEW2_PHYSICAL_KEY_STATUS{bits & 0xFFFF, (bits >> 16) & 0xFF, bit(24), bit(29), bit(30), bit(31)};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return give<BOOL>(press_->handled, handled); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    press_->handled = handled != FALSE;
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override {
    return IsEqualIID(iid, IID_ICoreWebView2AcceleratorKeyPressedEventArgs) ? this : nullptr;
  }

 private:
  std::shared_ptr<KeyPress> press_;
};

}  // namespace

NavigationStartingArgs::NavigationStartingArgs(std::shared_ptr<LiveObjects> live, std::wstring uri, std::uint64_t id,
                                               bool user_initiated)
    : ComObject(live, "NavigationStartingEventArgs"),
      live_(std::move(live)),
      uri_(std::move(uri)),
      id_(id),
      user_initiated_(user_initiated) {}

HRESULT NavigationStartingArgs::get_Uri(LPWSTR* uri) { return give_text(uri_, uri); }
HRESULT NavigationStartingArgs::get_IsUserInitiated(BOOL* value) { return give<BOOL>(user_initiated_, value); }
HRESULT NavigationStartingArgs::get_IsRedirected(BOOL* value) { return give<BOOL>(FALSE, value); }
HRESULT NavigationStartingArgs::get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) {
  if (headers == nullptr) return E_POINTER;
  // Each call makes a new headers object. `copy_to` adds the caller's reference and the temporary
  // then drops its own.
  make_request_headers(live_, {}).copy_to(headers);
  return S_OK;
}
HRESULT NavigationStartingArgs::get_Cancel(BOOL* cancel) { return give<BOOL>(cancel_, cancel); }
// The last handler to call this decides: a later FALSE undoes an earlier TRUE.
HRESULT NavigationStartingArgs::put_Cancel(BOOL cancel) {
  cancel_ = cancel != FALSE;
  return S_OK;
}
HRESULT NavigationStartingArgs::get_NavigationId(UINT64* id) { return give<UINT64>(id_, id); }
void* NavigationStartingArgs::find(REFIID iid) {
  return IsEqualIID(iid, IID_ICoreWebView2NavigationStartingEventArgs) ? this : nullptr;
}

// `request_` is built from `exchange_`, so `exchange_` must stay declared before it: members
// initialise in declaration order. `live` is copied rather than moved because the last initialiser
// still uses it.
WebResourceRequestedArgs::WebResourceRequestedArgs(std::shared_ptr<LiveObjects> live,
                                                   std::shared_ptr<Exchange> exchange, bool offers_source_kind,
                                                   std::function<void()> then)
    : ComObject(live, "WebResourceRequestedEventArgs"),
      live_(live),
      exchange_(std::move(exchange)),
      offers_source_kind_(offers_source_kind),
      then_(std::move(then)),
      request_(make_request(live, exchange_->request)) {}

void WebResourceRequestedArgs::handlers_done() {
  handlers_done_ = true;
  settle();
}

// A deferral completed while handlers are still running takes the count from 1 to 0 but settles
// nothing, as `handlers_done_` is false; `handlers_done` then finds the count at 0 and settles.
void WebResourceRequestedArgs::deferral_completed() {
  --open_deferrals_;
  settle();
}

void WebResourceRequestedArgs::settle() {
  if (settled_ || !handlers_done_ || open_deferrals_ > 0) return;
  // Raised first, so a call that comes back in while the response is read or the continuation runs
  // finds the request closed.
  settled_ = true;
  if (response_) {
    exchange_->response = read_response(response_.get());
    exchange_->state = Exchange::State::answered;
  } else {
    // Also the outcome when the last `put_Response` passed null.
    exchange_->state = Exchange::State::unanswered;
  }
  // What the runtime keeps of a settled request is the answer, not the
  // engine's objects.
  response_ = {};
  // From here on `get_Request` and `get_Response` still return S_OK but hand out null.
  request_ = {};
  // Comes last so that the continuation sees the exchange in its final state. Moving it out of
  // `then_` also frees what it captured as soon as it has run, even if a deferral keeps these
  // arguments alive.
  if (auto then = std::exchange(then_, nullptr)) then();
}

HRESULT WebResourceRequestedArgs::get_Request(ICoreWebView2WebResourceRequest** request) {
  if (request == nullptr) return E_POINTER;
  request_.copy_to(request);
  return S_OK;
}
HRESULT WebResourceRequestedArgs::get_Response(ICoreWebView2WebResourceResponse** response) {
  if (response == nullptr) return E_POINTER;
  response_.copy_to(response);
  return S_OK;
}
// The latest response wins, and null takes back an earlier one. After settling, the answer has
// already been read, so a new one is refused instead of being silently ignored.
HRESULT WebResourceRequestedArgs::put_Response(ICoreWebView2WebResourceResponse* response) {
  if (settled_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  response_ = Ref<ICoreWebView2WebResourceResponse>(response);
  return S_OK;
}
HRESULT WebResourceRequestedArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  if (deferral == nullptr) return E_POINTER;
  if (settled_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  ++open_deferrals_;
  // Stays true after completion: it says that a deferral was taken, not that one is open.
  exchange_->deferred = true;
  // The deferral holds a reference to this object, so the arguments outlive the event when the
  // answer comes later.
  make_object<Deferral>(live_, this).copy_to(deferral);
  return S_OK;
}
HRESULT WebResourceRequestedArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
  return give(exchange_->request.context, context);
}
HRESULT WebResourceRequestedArgs::get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* kind) {
  return give(exchange_->request.source, kind);
}
// With `offers_source_kind_` false, the second interface is answered with E_NOINTERFACE although
// the class implements it. The explicit casts matter because `QueryInterface` turns the returned
// `void*` straight back into an `IUnknown*`.
void* WebResourceRequestedArgs::find(REFIID iid) {
  if (IsEqualIID(iid, IID_ICoreWebView2WebResourceRequestedEventArgs)) {
    return static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(this);
  }
  if (offers_source_kind_ && IsEqualIID(iid, IID_ICoreWebView2WebResourceRequestedEventArgs2)) {
    return static_cast<ICoreWebView2WebResourceRequestedEventArgs2*>(this);
  }
  return nullptr;
}

// Converting to the interface reference adds one and the temporary drops one, so the count goes 1,
// 2, 1 and the caller is the sole owner. The factories below work the same way.
Ref<ICoreWebView2ContentLoadingEventArgs> make_content_loading_args(std::shared_ptr<LiveObjects> live,
                                                                    std::uint64_t id, bool error_page) {
  return make_object<ContentLoadingArgs>(std::move(live), id, error_page);
}

Ref<ICoreWebView2NavigationCompletedEventArgs> make_navigation_completed_args(std::shared_ptr<LiveObjects> live,
                                                                              std::uint64_t id, bool success,
                                                                              COREWEBVIEW2_WEB_ERROR_STATUS status) {
  return make_object<NavigationCompletedArgs>(std::move(live), id, success, status);
}

Ref<ICoreWebView2WebMessageReceivedEventArgs> make_web_message_args(std::shared_ptr<LiveObjects> live,
                                                                    std::wstring source, std::wstring text) {
  return make_object<WebMessageArgs>(std::move(live), std::move(source), std::move(text));
}

Ref<ICoreWebView2AcceleratorKeyPressedEventArgs> make_accelerator_key_args(std::shared_ptr<LiveObjects> live,
                                                                           std::shared_ptr<KeyPress> press) {
  return make_object<AcceleratorKeyArgs>(std::move(live), std::move(press));
}

Ref<ICoreWebView2ProcessFailedEventArgs> make_process_failed_args(std::shared_ptr<LiveObjects> live,
                                                                  COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  return make_object<ProcessFailedArgs>(std::move(live), kind);
}

}  // namespace kestrel::webview2_fake
