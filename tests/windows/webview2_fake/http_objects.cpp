/*
 * Builds COM request and response objects from plain test data and reads a finished response back
 * into plain data. A request is made from a WebRequest with its own header collection and body
 * stream. A response starts as raw header text, which is parsed into a collection that stays open
 * to additions until read_response() walks it through the public interfaces. Headers are held as
 * UTF-8 pairs and turned into wide text at the COM surface. Strings handed out are COM task memory
 * that the receiver must free, which is why the copying and taking helpers come as a pair.
 */
#include "http_objects.hpp"

#include <shlwapi.h>

#include <algorithm>
#include <cwctype>
#include <utility>
#include <vector>

#include "platform/win32/system/wide_text.hpp"

namespace kestrel::webview2_fake {

using win32::utf8_from_wide;
using win32::wide_from_utf8;

namespace {

// Compares names without case, as HTTP header names are. The casts matter: std::tolower is
// undefined for a negative char, which a UTF-8 byte above 127 can be. The four-iterator form of
// std::equal also makes names of different lengths unequal.
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string utf8(PCWSTR text) { return text == nullptr ? std::string() : utf8_from_wide(text); }

// Walks its own copy of the headers, so setting, appending or removing one in the collection does
// not disturb a walk under way. The index runs from 0 to the size; at the size there is no current
// header.
class HeaderIterator final : public ComObject<ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  HeaderIterator(std::shared_ptr<LiveObjects> live, Headers headers)
      : ComObject(std::move(live), "HttpHeadersCollectionIterator"), headers_(std::move(headers)) {}

  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    if (name == nullptr || value == nullptr) return E_POINTER;
    // Past the end, or on an empty list, this fails before the out parameters are written.
    if (at_ >= headers_.size()) return HRESULT_FROM_WIN32(ERROR_INVALID_INDEX);
    *name = co_task_copy(wide_from_utf8(headers_[at_].first));
    *value = co_task_copy(wide_from_utf8(headers_[at_].second));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
    if (has == nullptr) return E_POINTER;
    *has = at_ < headers_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override {
    if (has_next == nullptr) return E_POINTER;
    // The index stops at the size, so further calls keep answering FALSE. With two headers, the
    // first call moves to 1 and gives TRUE, the second moves to 2 and gives FALSE.
    if (at_ < headers_.size()) ++at_;
    *has_next = at_ < headers_.size();
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override {
    return IsEqualIID(iid, IID_ICoreWebView2HttpHeadersCollectionIterator) ? this : nullptr;
  }

 private:
  Headers headers_;
  std::size_t at_ = 0;
};

// Keeps every match in stored order and with its stored spelling, where header_value() stops at
// the first.
Headers named(const Headers& headers, std::string_view name) {
  Headers found;
  for (const auto& header : headers) {
    if (same_name(header.first, name)) found.push_back(header);
  }
  return found;
}

// The read side both header collections share.
template <typename Interface>
class HeaderCollection : public ComObject<Interface> {
 public:
  // The live-object counter is copied to the base and then moved into live_, because the iterators
  // made later need it too.
  HeaderCollection(std::shared_ptr<LiveObjects> live, std::string_view kind, Headers headers)
      : ComObject<Interface>(live, kind), live_(std::move(live)), headers_(std::move(headers)) {}

  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    if (name == nullptr || value == nullptr) return E_POINTER;
    *value = nullptr;
    // Of several headers with the same name, the first one stored is the answer. The out value was
    // cleared before this, so a caller that finds nothing holds null.
    auto found = header_value(headers_, utf8(name));
    if (!found) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *value = co_task_copy(wide_from_utf8(*found));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) override {
    if (name == nullptr || value == nullptr) return E_POINTER;
    // A name with no match is no error here: the caller gets S_OK and an iterator that is already
    // at its end.
    make_object<HeaderIterator>(live_, named(headers_, utf8(name))).copy_to(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
    if (name == nullptr || value == nullptr) return E_POINTER;
    *value = header_value(headers_, utf8(name)).has_value();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) override {
    if (value == nullptr) return E_POINTER;
    make_object<HeaderIterator>(live_, headers_).copy_to(value);
    return S_OK;
  }

 protected:
  std::shared_ptr<LiveObjects> live_;
  Headers headers_;
};

class RequestHeaders final : public HeaderCollection<ICoreWebView2HttpRequestHeaders> {
 public:
  RequestHeaders(std::shared_ptr<LiveObjects> live, Headers headers)
      : HeaderCollection(std::move(live), "HttpRequestHeaders", std::move(headers)) {}

  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
    if (name == nullptr || value == nullptr) return E_POINTER;
    // Drops every header of that name, whatever its case, before adding the new one at the end.
    // With "accept: a" and "Accept: b" stored, setting "ACCEPT" to "c" leaves the single pair
    // "ACCEPT: c".
    std::erase_if(headers_, [&](const auto& header) { return same_name(header.first, utf8(name)); });
    headers_.emplace_back(utf8(name), utf8(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override {
    if (name == nullptr) return E_POINTER;
    std::erase_if(headers_, [&](const auto& header) { return same_name(header.first, utf8(name)); });
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override { return IsEqualIID(iid, IID_ICoreWebView2HttpRequestHeaders) ? this : nullptr; }
};

class ResponseHeaders final : public HeaderCollection<ICoreWebView2HttpResponseHeaders> {
 public:
  ResponseHeaders(std::shared_ptr<LiveObjects> live, Headers headers)
      : HeaderCollection(std::move(live), "HttpResponseHeaders", std::move(headers)) {}

  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
    if (name == nullptr || value == nullptr) return E_POINTER;
    // Adds without looking for the name, so repeated headers such as two Set-Cookie lines both
    // stay, in order.
    headers_.emplace_back(utf8(name), utf8(value));
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override { return IsEqualIID(iid, IID_ICoreWebView2HttpResponseHeaders) ? this : nullptr; }
};

// SHCreateMemStream copies the bytes, so the string may go away afterwards. The stream comes back
// with one reference, which adopt() takes over without adding another.
Ref<IStream> stream_of(const std::string& bytes) {
  return Ref<IStream>::adopt(
      SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
}

class Request final : public ComObject<ICoreWebView2WebResourceRequest> {
 public:
  // The counter is passed on by copy, since the base and the header collection both need it.
  Request(std::shared_ptr<LiveObjects> live, const WebRequest& request)
      : ComObject(live, "WebResourceRequest"),
        uri_(wide_from_utf8(request.uri)),
        method_(wide_from_utf8(request.method)),
        headers_(make_request_headers(live, request.headers)) {
    // A request without a body has no stream at all, rather than an empty one.
    if (!request.body.empty()) content_ = stream_of(request.body);
  }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override { return copy_in(uri, uri_); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return copy_out(method_, method); }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override { return copy_in(method, method_); }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (content == nullptr) return E_POINTER;
    content_.copy_to(content);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    content_ = Ref<IStream>(content);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    if (headers == nullptr) return E_POINTER;
    headers_.copy_to(headers);
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override { return IsEqualIID(iid, IID_ICoreWebView2WebResourceRequest) ? this : nullptr; }

 private:
  static HRESULT copy_out(const std::wstring& from, LPWSTR* to) {
    if (to == nullptr) return E_POINTER;
    *to = co_task_copy(from);
    return S_OK;
  }
  static HRESULT copy_in(LPCWSTR from, std::wstring& to) {
    if (from == nullptr) return E_POINTER;
    to = from;
    return S_OK;
  }

  std::wstring uri_;
  std::wstring method_;
  Ref<IStream> content_;
  Ref<ICoreWebView2HttpRequestHeaders> headers_;
};

class Response final : public ComObject<ICoreWebView2WebResourceResponse> {
 public:
  Response(std::shared_ptr<LiveObjects> live, IStream* content, int status, std::wstring_view reason, Headers headers)
      : ComObject(live, "WebResourceResponse"),
        content_(content),
        status_(status),
        reason_(reason),
        headers_(make_object<ResponseHeaders>(live, std::move(headers))) {}

  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (content == nullptr) return E_POINTER;
    // Hands out the stream itself, not a clone, so whoever reads it moves the position for the
    // next reader as well.
    content_.copy_to(content);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    content_ = Ref<IStream>(content);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
    if (headers == nullptr) return E_POINTER;
    headers_.copy_to(headers);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    if (status == nullptr) return E_POINTER;
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
    status_ = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
    if (reason == nullptr) return E_POINTER;
    *reason = co_task_copy(reason_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
    if (reason == nullptr) return E_POINTER;
    reason_ = reason;
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override { return IsEqualIID(iid, IID_ICoreWebView2WebResourceResponse) ? this : nullptr; }

 private:
  Ref<IStream> content_;
  int status_;
  std::wstring reason_;
  Ref<ICoreWebView2HttpResponseHeaders> headers_;
};

Headers parse_header_text(std::wstring_view text) {
  Headers headers;
  const std::string all = utf8_from_wide(text);
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find("\r\n", start);
    if (end == std::string::npos) end = all.size();
    const std::string line = all.substr(start, end - start);
    // Steps over the CRLF. After a last line without one, this lands beyond the size and the loop
    // ends.
    start = end + 2;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    // Strips leading spaces only. For a value that is empty or all spaces the search gives npos,
    // and the erase then empties the whole string.
    value.erase(0, value.find_first_not_of(' '));
    headers.emplace_back(line.substr(0, colon), value);
  }
  return headers;
}

}  // namespace

Ref<ICoreWebView2WebResourceRequest> make_request(std::shared_ptr<LiveObjects> live, const WebRequest& request) {
  return make_object<Request>(std::move(live), request);
}

Ref<ICoreWebView2HttpRequestHeaders> make_request_headers(std::shared_ptr<LiveObjects> live, Headers headers) {
  return make_object<RequestHeaders>(std::move(live), std::move(headers));
}

Ref<ICoreWebView2WebResourceResponse> make_response(std::shared_ptr<LiveObjects> live, IStream* content, int status,
                                                    std::wstring_view reason, std::wstring_view headers) {
  return make_object<Response>(std::move(live), content, status, reason, parse_header_text(headers));
}

// Goes through the interface alone, so changes made after creation are seen as well. A part that
// cannot be read keeps its default: status 0, or empty text.
WebResponse read_response(ICoreWebView2WebResourceResponse* response) {
  WebResponse read;
  response->get_StatusCode(&read.status);
  LPWSTR reason = nullptr;
  if (SUCCEEDED(response->get_ReasonPhrase(&reason))) read.reason = utf8_from_wide(take_co_task(reason));

  Ref<ICoreWebView2HttpResponseHeaders> headers;
  Ref<ICoreWebView2HttpHeadersCollectionIterator> it;
  if (SUCCEEDED(response->get_Headers(headers.put())) && headers && SUCCEEDED(headers->GetIterator(it.put())) && it) {
    BOOL has = FALSE;
    // The flag starts FALSE, so a failed first query means no turns. MoveNext() then refreshes it
    // after each header.
    for (it->get_HasCurrentHeader(&has); has; it->MoveNext(&has)) {
      LPWSTR name = nullptr;
      LPWSTR value = nullptr;
      if (FAILED(it->GetCurrentHeader(&name, &value))) break;
      read.headers.emplace_back(utf8_from_wide(take_co_task(name)), utf8_from_wide(take_co_task(value)));
    }
  }

  Ref<IStream> content;
  if (SUCCEEDED(response->get_Content(content.put())) && content) {
    // Read in pieces until a read yields nothing: 5000 bytes in a memory stream come as 4096, then
    // 904, then 0. The byte count ends the loop, as a stream may report its end with a success
    // code.
    char chunk[4096];
    ULONG got = 0;
    while (SUCCEEDED(content->Read(chunk, sizeof chunk, &got)) && got > 0) read.body.append(chunk, got);
  }
  return read;
}

std::optional<std::string> header_value(const Headers& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (same_name(header.first, name)) return header.second;
  }
  return std::nullopt;
}

// Allocates room for the terminator too: two characters take 6 bytes with a 2-byte wchar_t. The
// receiver owns the memory and frees it with CoTaskMemFree; null means the allocation failed.
LPWSTR co_task_copy(std::wstring_view text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return nullptr;
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = L'\0';
  return copy;
}

// Takes ownership: the pointer must not be used after this. Null gives an empty string, and
// CoTaskMemFree accepts null.
std::wstring take_co_task(LPWSTR text) {
  std::wstring taken = text == nullptr ? std::wstring() : std::wstring(text);
  CoTaskMemFree(text);
  return taken;
}

}  // namespace kestrel::webview2_fake
