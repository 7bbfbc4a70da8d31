#pragma once
// What tests against the test runtime share: handlers made from lambdas
// (the engine's side of a completion or an event), and running the message
// loop until something has arrived.

#include <windows.h>

#include "WebView2.h"

#include <atomic>
#include <functional>

#include "com.hpp"

namespace kestrel::webview2_fake::test {

template <typename Interface, typename Invoke = decltype(&Interface::Invoke)>
class Callback;

// A completed or event handler calling `fn` with Invoke's arguments. It ends
// itself in its last Release, never through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Interface, typename... Args>
class Callback<Interface, HRESULT (Interface::*)(Args...)> final : public Interface {
 public:
  static Ref<Interface> make(std::function<void(Args...)> fn) {
    return Ref<Interface>::adopt(new Callback(std::move(fn)));
  }
  virtual ~Callback() = default;

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    fn_(args...);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = IsEqualIID(iid, IID_IUnknown) ? this : nullptr;
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

 private:
  explicit Callback(std::function<void(Args...)> fn) : fn_(std::move(fn)) {}
  std::function<void(Args...)> fn_;
  std::atomic<long> refs_{1};
};
#pragma GCC diagnostic pop

// Dispatches the thread's messages until `done` holds or `ms` pass;
// whether it holds.
inline bool pump_until(const std::function<bool()>& done, DWORD ms = 2000) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  while (!done()) {
    if (GetTickCount64() > deadline) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

// Dispatches the thread's messages for `ms`.
inline void pump_for(DWORD ms) {
  pump_until([] { return false; }, ms);
}

}  // namespace kestrel::webview2_fake::test
