#pragma once
// IUnknown for the backend's own COM objects (the web runtime's handlers,
// its environment options, the drop target, the network listener): one
// interface, a reference count, and deletion with the last reference.

#include <unknwn.h>

#include <atomic>

namespace kestrel::win32 {

// A COM object deletes itself when its last reference goes, never through
// an interface pointer, so the interface needs no virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// `Interface` with its interface id `iid` from the SDK's header. A new
// object has one reference, its maker's.
template <class Interface, const IID& iid>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(asked, IID_IUnknown) || IsEqualIID(asked, iid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};
#pragma GCC diagnostic pop

}  // namespace kestrel::win32
