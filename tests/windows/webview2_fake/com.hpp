#pragma once
// The COM plumbing of the test runtime: a reference-holding pointer, the
// count of live objects, and the base every handed-out object derives from
// (reference counting and QueryInterface over a fixed list of IIDs).

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kestrel::webview2_fake {

// Holds one reference to a COM object.
template <typename T>
class Ref {
 public:
  Ref() = default;
  // Takes a new reference to `p`.
  explicit Ref(T* p) : p_(p) {
    if (p_ != nullptr) p_->AddRef();
  }
  Ref(const Ref& other) : Ref(other.p_) {}
  // From a reference to a derived class.
  template <typename U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& other) : Ref(other.get()) {}
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() {
    if (p_ != nullptr) p_->Release();
  }
  // Adopts a reference the caller already holds (an out-parameter's).
  static Ref adopt(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: drops what is held and hands the slot.
  T** put() {
    *this = Ref();
    return &p_;
  }
  // Hands a new reference to an out-parameter.
  template <typename U>
  void copy_to(U** out) const {
    *out = p_;
    if (p_ != nullptr) p_->AddRef();
  }

 private:
  T* p_ = nullptr;
};

// How many objects of each kind the runtime has handed out and not yet
// seen released for the last time.
class LiveObjects {
 public:
  void born(std::string_view kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++live_[std::string(kind)];
  }
  void died(std::string_view kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = live_.find(std::string(kind));
    if (it != live_.end() && --it->second == 0) live_.erase(it);
  }
  std::map<std::string, int> now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int> live_;
};

// The base of every object the runtime hands out: counted from birth to
// its last Release, answering QueryInterface for IUnknown and what the
// derived class lists in `find`. `Primary` is the interface whose IUnknown
// stands for the object.
// COM interfaces have no destructor of their own: an object ends itself in
// its last Release, never through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Primary>
class ComObject : public Primary {
 public:
  ComObject(std::shared_ptr<LiveObjects> live, std::string_view kind) : live_(std::move(live)), kind_(kind) {
    live_->born(kind_);
  }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject() { live_->died(kind_); }

  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(static_cast<Primary*>(this));
    } else {
      *out = find(iid);
    }
    if (*out == nullptr) return E_NOINTERFACE;
    static_cast<IUnknown*>(*out)->AddRef();
    return S_OK;
  }

 protected:
  // The interface pointer for `iid` other than IUnknown, or nullptr.
  virtual void* find(REFIID iid) = 0;

 private:
  std::shared_ptr<LiveObjects> live_;
  std::string kind_;
  std::atomic<long> refs_{1};
};
#pragma GCC diagnostic pop

// Makes an object with its first reference, which the caller owns.
template <typename T, typename... Args>
Ref<T> make_object(Args&&... args) {
  return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

// A copy of `text` in memory the receiver frees with CoTaskMemFree, as
// every out-string of the runtime's interfaces is.
LPWSTR co_task_copy(std::wstring_view text);

// Takes an out-string the other side allocated, freeing it.
std::wstring take_co_task(LPWSTR text);

}  // namespace kestrel::webview2_fake
