/*
 * Gives the runtime a COM object backed by an EnvironmentSettings value. The getters hand out
 * copies of its fields and the setters overwrite them, so a later get sees the last put. Strings
 * leave through hand_out and enter through put, which keep the memory and null rules in one place.
 */
#include "platform/win32/webview2/environment_options.hpp"

#include <cstring>
#include <utility>

#include "platform/win32/com_object.hpp"

namespace kestrel::win32::webview2 {
namespace {

// A copy the caller frees with CoTaskMemFree, as the runtime's getters
// hand out strings.
HRESULT hand_out(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  // One more for the terminator: with two-byte characters, `en-US` takes (5 + 1) * 2 = 12 bytes.
  // Empty text still gets a buffer, holding just the terminator.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

// Owns its settings, so they last until the final reference is released, whatever becomes of the
// caller's.
class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(EnvironmentSettings settings) : settings_(std::move(settings)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return hand_out(settings_.browser_arguments, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return put(settings_.browser_arguments, value);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return hand_out(settings_.language, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return put(settings_.language, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return hand_out(settings_.target_version, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return put(settings_.target_version, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = settings_.single_sign_on ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
    // BOOL is an integer: anything but zero counts as true.
    settings_.single_sign_on = value != FALSE;
    return S_OK;
  }

 private:
  static HRESULT put(std::wstring& field, LPCWSTR value) {
    // A wstring can't be assigned from a null pointer, so null is stored as empty text.
    field = value != nullptr ? value : L"";
    return S_OK;
  }

  EnvironmentSettings settings_;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(EnvironmentSettings settings) {
  // Adopted, not retained: the new object already carries one reference, and a second would never
  // be released.
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(std::move(settings)));
}

}  // namespace kestrel::win32::webview2
