#pragma once
// A web resource request of the runtime as the shell's SchemeRequest, and
// the shell's SchemeResponse as the runtime's response. The private schemes
// are hosts under localhost ("http://ipc.localhost/greet"), which the
// runtime hands over through its resource filter.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "WebView2.h"

#include "kestrel/backend/web_engine.hpp"
#include "kestrel/result.hpp"
#include "platform/win32/webview2/com_ptr.hpp"

namespace kestrel::win32::webview2 {

// "http://<scheme>.localhost/" ("https://" with `https`).
std::string private_scheme_prefix(std::string_view scheme, bool https);

// Which of `schemes` the URL `uri` belongs to; nothing for any other URL.
std::optional<std::string> private_scheme_of(std::string_view uri, std::span<const std::string> schemes, bool https);

// The response's headers as the runtime takes them: "Name: value" lines
// joined by CRLF. A header whose name or value holds a line break or NUL
// is left out: it would add a header of the page's choosing.
std::wstring response_header_text(const HeaderList& headers);

// The usual reason phrase of an HTTP status; empty for one without.
std::wstring_view reason_phrase(int status);

// The request's URL, method and headers; the body is read from its stream
// only when the shell asks (RequestBody).
SchemeRequest read_resource_request(ICoreWebView2WebResourceRequest* request);

// The runtime's response for `response`, its body in a memory stream.
Result<ComPtr<ICoreWebView2WebResourceResponse>> make_resource_response(ICoreWebView2Environment* environment,
                                                                       const SchemeResponse& response);

}  // namespace kestrel::win32::webview2
