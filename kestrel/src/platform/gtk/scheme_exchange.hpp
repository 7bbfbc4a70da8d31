#pragma once
// Converts WebKit's private-scheme requests to the platform's plain
// request record and answers them from a plain response record.

#include <webkit2/webkit2.h>

#include <string_view>

#include "kestrel/platform.hpp"

namespace kestrel::gtk {

// Reads method and headers; the body (if any) is read when the handler
// asks for it.
SchemeRequest read_scheme_request(WebKitURISchemeRequest* request);

// Answers `request` with `response`; a Content-Type header also becomes the
// response's MIME type.
void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response);

// Fails `request` as a network error with `message`.
void fail_scheme_request(WebKitURISchemeRequest* request, std::string_view message);

}  // namespace kestrel::gtk
