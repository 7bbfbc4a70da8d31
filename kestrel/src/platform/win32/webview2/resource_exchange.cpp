/*
 * Translates between the runtime's web resource requests and the shell's SchemeRequest and
 * SchemeResponse. The engine calls read_resource_request(), then private_scheme_of() on the URL to
 * find the scheme, and make_resource_response() once there is an answer. Nothing is kept between
 * calls except a request's body stream, which its RequestBody callback holds until asked for the
 * bytes.
 */
#include "platform/win32/webview2/resource_exchange.hpp"

#include <shlwapi.h>

#include <memory>

#include "platform/win32/system/wide_text.hpp"
#include "platform/win32/webview2/hresult_text.hpp"

namespace kestrel::win32::webview2 {
namespace {

// Takes a string the runtime handed out, and frees it.
std::string take(LPWSTR text) {
  std::string out = text != nullptr ? utf8_from_wide(text) : std::string();
  // CoTaskMemFree accepts null, so a null string needs no case of its own.
  CoTaskMemFree(text);
  return out;
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// The length 3 is spelled out because the NUL would otherwise end the set after CR and LF.
bool safe_in_header(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == text.npos; }

// The stream's bytes, or nothing once it holds more than `limit` or fails.
std::optional<std::string> read_at_most(IStream* stream, std::size_t limit) {
  std::string body;
  char chunk[65536];
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(chunk, sizeof chunk, &got);
    if (FAILED(hr)) return std::nullopt;
    // `body` never exceeds `limit`, so the subtraction cannot wrap. With a limit of 10 and 8 bytes
    // held, 2 more are accepted and 3 give nothing.
    if (got > limit - body.size()) return std::nullopt;
    body.append(chunk, got);
    // A stream may mark its end with S_FALSE, perhaps along with last bytes, or with S_OK and no
    // bytes.
    if (hr == S_FALSE || got == 0) return body;
  }
}

}  // namespace

std::string private_scheme_prefix(std::string_view scheme, bool https) {
  // The closing slash ends the host: a URL on ipc.localhost:8080 does not match the prefix of
  // `ipc`.
  return std::string(https ? "https://" : "http://") + std::string(scheme) + ".localhost/";
}

std::optional<std::string> private_scheme_of(std::string_view uri, std::span<const std::string> schemes, bool https) {
  for (const std::string& scheme : schemes) {
    // The runtime writes hosts in lower case; a scheme name is one already.
    if (starts_with_ignoring_case(uri, private_scheme_prefix(scheme, https))) return scheme;
  }
  return std::nullopt;
}

std::wstring response_header_text(const HeaderList& headers) {
  std::string text;
  for (const auto& [name, value] : headers) {
    if (name.empty() || !safe_in_header(name) || !safe_in_header(value)) continue;
    // Written before each kept header but the first, so a skipped header leaves no blank line
    // behind.
    if (!text.empty()) text += "\r\n";
    text += name + ": " + value;
  }
  return wide_from_utf8(text);
}

std::wstring_view reason_phrase(int status) {
  switch (status) {
    case 200: return L"OK";
    case 204: return L"No Content";
    case 301: return L"Moved Permanently";
    case 302: return L"Found";
    case 304: return L"Not Modified";
    case 400: return L"Bad Request";
    case 403: return L"Forbidden";
    case 404: return L"Not Found";
    case 405: return L"Method Not Allowed";
    case 413: return L"Content Too Large";
    case 415: return L"Unsupported Media Type";
    case 500: return L"Internal Server Error";
    case 503: return L"Service Unavailable";
    default: return L"";
  }
}

SchemeRequest read_resource_request(ICoreWebView2WebResourceRequest* request) {
  SchemeRequest out;
  LPWSTR text = nullptr;
  if (SUCCEEDED(request->get_Uri(&text))) out.uri = take(text);
  text = nullptr;
  out.method = SUCCEEDED(request->get_Method(&text)) ? take(text) : std::string();
  if (out.method.empty()) out.method = "GET";

  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (SUCCEEDED(request->get_Headers(headers.put())) && headers &&
      SUCCEEDED(headers->GetIterator(iterator.put())) && iterator) {
    BOOL has = FALSE;
    while (SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has) {
      LPWSTR name = nullptr;
      LPWSTR value = nullptr;
      if (SUCCEEDED(iterator->GetCurrentHeader(&name, &value))) out.headers.emplace_back(take(name), take(value));
      BOOL more = FALSE;
      // An iterator that did not move would offer the same header again without end.
      if (FAILED(iterator->MoveNext(&more)) || !more) break;
    }
  }

  ComPtr<IStream> content;
  // The callback's own ComPtr keeps the stream alive after the request object is released.
  if (SUCCEEDED(request->get_Content(content.put())) && content) {
    // Read when the shell asks, which it does for admitted calls only.
    out.body = RequestBody([content](std::size_t limit) { return read_at_most(content.get(), limit); });
  }
  return out;
}

Result<ComPtr<ICoreWebView2WebResourceResponse>> make_resource_response(ICoreWebView2Environment* environment,
                                                                       const SchemeResponse& response) {
  // SHCreateMemStream copies the body, so the stream may outlive `response`. It returns a
  // reference already counted, hence adopt().
  auto stream = ComPtr<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                                                         static_cast<UINT>(response.body.size())));
  if (!stream) return Error{"could not make a stream of " + std::to_string(response.body.size()) + " bytes"};
  const std::wstring headers = response_header_text(response.headers);
  // A string of its own, since the call needs a terminated pointer and a string_view does not
  // promise one.
  const std::wstring reason(reason_phrase(response.status));
  ComPtr<ICoreWebView2WebResourceResponse> made;
  const HRESULT hr =
      environment->CreateWebResourceResponse(stream.get(), response.status, reason.c_str(), headers.c_str(), made.put());
  if (FAILED(hr) || !made) {
    return Error{"the runtime made no response (" + hresult_text(hr) + ")"};
  }
  return made;
}

}  // namespace kestrel::win32::webview2
