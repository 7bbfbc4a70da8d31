#pragma once
// The engine's own COM objects for the runtime's completion and event
// handlers: one class template around a std::function. The runtime holds a
// handler as long as it may call it and releases it afterwards; the object
// goes with its last reference.

#include <unknwn.h>

#include <functional>
#include <utility>

#include "platform/win32/com_object.hpp"
#include "platform/win32/webview2/com_ptr.hpp"

namespace kestrel::win32::webview2 {

// `Interface` has one method besides IUnknown's, Invoke(A, B); `iid` is its
// interface id from the SDK's header.
template <class Interface, const IID& iid, class A, class B>
class Handler final : public ComObject<Interface, iid> {
 public:
  using Function = std::function<HRESULT(A, B)>;

  // A new handler with one reference, the caller's.
  static ComPtr<Interface> make(Function function) {
    return ComPtr<Interface>::adopt(new Handler(std::move(function)));
  }

  HRESULT STDMETHODCALLTYPE Invoke(A a, B b) override {
    // Held while it runs: the function may drop the last other reference.
    ComPtr<Interface> self = ComPtr<Interface>::retain(this);
    return function_ ? function_(a, b) : S_OK;
  }

 private:
  explicit Handler(Function function) : function_(std::move(function)) {}

  Function function_;
};

}  // namespace kestrel::win32::webview2

#include "WebView2.h"

namespace kestrel::win32::webview2 {

// The handlers the engine gives the runtime.
using EnvironmentCreated = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                   ICoreWebView2Environment*>;
using ControllerCreated = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                  IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                  ICoreWebView2Controller*>;
using ScriptAdded = Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using ScriptRun =
    Handler<ICoreWebView2ExecuteScriptCompletedHandler, IID_ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
using MessageReceived = Handler<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler,
                                ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using ResourceRequested =
    Handler<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler,
            ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler,
                                   ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using ContentLoading = Handler<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler,
                               ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>;
using NavigationCompleted =
    Handler<ICoreWebView2NavigationCompletedEventHandler, IID_ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
            ICoreWebView2NavigationCompletedEventArgs*>;
using AcceleratorKeyPressed =
    Handler<ICoreWebView2AcceleratorKeyPressedEventHandler, IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
            ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs*>;
using ProcessFailed = Handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
                              ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;

}  // namespace kestrel::win32::webview2
