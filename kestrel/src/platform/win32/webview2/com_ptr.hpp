#pragma once
// Holds one reference to a COM object and releases it when it goes. What
// the engine keeps of the runtime's objects, and what it makes of its own,
// is held this way, so a reference is never leaked on an early return.

#include <unknwn.h>

#include <utility>

namespace kestrel::win32::webview2 {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(const ComPtr& other) : p_(other.p_) { add_ref(); }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes a reference the caller already owns (a new object, an out
  // parameter).
  static ComPtr adopt(T* p) {
    ComPtr held;
    held.p_ = p;
    return held;
  }
  // Adds a reference of its own (a borrowed argument).
  static ComPtr retain(T* p) {
    ComPtr held;
    held.p_ = p;
    held.add_ref();
    return held;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // For an out parameter: drops what is held first.
  T** put() {
    reset();
    return &p_;
  }
  void reset() {
    if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
  }

  // The same object as interface `U`, or nothing when it lacks it.
  template <class U>
  ComPtr<U> query(const IID& iid) const {
    ComPtr<U> other;
    if (p_ == nullptr || FAILED(p_->QueryInterface(iid, reinterpret_cast<void**>(other.put())))) return {};
    return other;
  }

 private:
  void add_ref() {
    if (p_ != nullptr) p_->AddRef();
  }
  T* p_ = nullptr;
};

}  // namespace kestrel::win32::webview2
