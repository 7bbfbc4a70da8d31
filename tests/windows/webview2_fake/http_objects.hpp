#pragma once
// The request and response objects of a web-resource exchange, their
// header collections, and the reading of what the engine put in them.

#include <windows.h>

#include "WebView2.h"

#include <memory>
#include <string>
#include <string_view>

#include "com.hpp"
#include "fake_runtime.hpp"

namespace kestrel::webview2_fake {

Ref<ICoreWebView2WebResourceRequest> make_request(std::shared_ptr<LiveObjects> live, const WebRequest& request);
Ref<ICoreWebView2HttpRequestHeaders> make_request_headers(std::shared_ptr<LiveObjects> live, Headers headers);
// As the environment's CreateWebResourceResponse makes it: `headers` is the
// raw header text, one "Name: value" a line, lines separated by CRLF.
Ref<ICoreWebView2WebResourceResponse> make_response(std::shared_ptr<LiveObjects> live, IStream* content, int status,
                                                    std::wstring_view reason, std::wstring_view headers);

// What a response object holds, read through its interface. The content is
// read from the stream's current position to its end.
WebResponse read_response(ICoreWebView2WebResourceResponse* response);

}  // namespace kestrel::webview2_fake
