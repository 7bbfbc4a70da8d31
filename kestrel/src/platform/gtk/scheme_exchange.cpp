/*
 * Carries one private-scheme request across the boundary with WebKit in both directions.
 * read_scheme_request copies the headers at once but wraps the body stream in a reader that runs
 * on demand with a size limit. The request is later ended by finish_scheme_request, which hands
 * over status, headers and body, or by fail_scheme_request, which reports a network error. No
 * state is shared between the calls except the request itself.
 */
#include "platform/gtk/scheme_exchange.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/gtk/gobject_ptr.hpp"

namespace kestrel::gtk {
namespace {

// The stream's bytes, or nothing once it holds more than `limit` or fails.
std::optional<std::string> read_at_most(GInputStream* stream, std::size_t limit) {
  std::string body;
  char chunk[65536];
  for (;;) {
    GError* error = nullptr;
    // Blocks until some bytes arrive, the stream ends (0) or it fails (negative); a read may
    // return less than a full chunk, hence the loop.
    const gssize got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, &error);
    if (got < 0) {
      g_error_free(error);
      return std::nullopt;
    }
    if (got == 0) return body;
    // body.size() never exceeds limit, so the subtraction cannot wrap. With a limit of 100 and 60
    // bytes held, a chunk of 40 is taken and one of 41 refuses the whole body.
    if (static_cast<std::size_t>(got) > limit - body.size()) return std::nullopt;
    body.append(chunk, static_cast<std::size_t>(got));
  }
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first, which also keeps the comparison within both views; they need not
  // end in a null byte.
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

SchemeRequest read_scheme_request(WebKitURISchemeRequest* request) {
  SchemeRequest out;
  out.uri = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A request for which WebKit names no method counts as GET.
  out.method = method != nullptr ? method : "GET";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) out.headers.emplace_back(name, value);
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    // Read when the shell asks, which it does for admitted calls only.
    std::shared_ptr<GInputStream> stream(body, g_object_unref);
    // The lambda shares ownership of the stream, which is released with the last copy of the
    // lambda. Reading consumes the stream, so a second call continues where the first stopped.
    out.body = RequestBody([stream](std::size_t limit) { return read_at_most(stream.get(), limit); });
  }
  return out;
}

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  // The body moves into the stream's buffer without a copy.
  auto* owned = new std::string(std::move(response.body));
  // The bytes point into the heap string, which therefore has to live until the last reference to
  // them is gone; the free function deletes it then.
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); },
                                             owned);
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  // The memory stream keeps its own reference, so the string outlives this one.
  g_bytes_unref(bytes);

  auto reply = adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (equals_ignoring_case(name, "Content-Type")) {
      // Only the part before any parameters is the MIME type: "text/html; charset=utf-8" gives
      // "text/html". Without a semicolon find returns npos and min picks the whole value. The
      // header appended above keeps the full text.
      const std::size_t end = std::min(value.find(';'), value.size());
      gchar* mime = g_strstrip(g_strndup(value.data(), end));
      webkit_uri_scheme_response_set_content_type(reply.get(), mime);
      g_free(mime);
    }
  }
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

void fail_scheme_request(WebKitURISchemeRequest* request, std::string_view message) {
  // The precision bounds the read, as a string_view need not be null-terminated, and passing the
  // message as an argument keeps percent signs in it from being read as a format.
  GError* error = g_error_new(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, "%.*s",
                              static_cast<int>(message.size()), message.data());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace kestrel::gtk
