#include "http_server.hpp"

#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>

namespace kestrel::e2e {

struct LoopbackHttpServer::Impl {
  SoupServer* server = nullptr;

  static void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                         gpointer self) {
    auto* owner = static_cast<LoopbackHttpServer*>(self);
    HttpRequest request;
    request.method = soup_server_message_get_method(message);
    request.path = path;
    SoupMessageHeaders* in = soup_server_message_get_request_headers(message);
    if (const char* host = soup_message_headers_get_one(in, "Host")) request.host = host;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, in);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) request.headers.emplace_back(name, value);
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    if (body != nullptr && body->length > 0) {
      request.body.assign(body->data, static_cast<std::size_t>(body->length));
    }
    owner->requests_.push_back(request);

    HttpResponse response{404, "text/plain", "not found", {}};
    if (auto found = owner->handlers_.find(request.path); found != owner->handlers_.end()) {
      response = found->second(request);
    }
    SoupMessageHeaders* out = soup_server_message_get_response_headers(message);
    for (const auto& [header, text] : response.headers) soup_message_headers_append(out, header.c_str(), text.c_str());
    // Tests load pages again and again; nothing may come from a cache.
    soup_message_headers_replace(out, "Cache-Control", "no-store");
    soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
    soup_server_message_set_response(message, response.content_type.c_str(), SOUP_MEMORY_COPY,
                                     response.body.data(), response.body.size());
  }
};

LoopbackHttpServer::LoopbackHttpServer() : impl_(std::make_unique<Impl>()) {
  impl_->server = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(impl_->server, nullptr, &Impl::on_request, this, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(impl_->server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::fprintf(stderr, "loopback HTTP server: %s\n", error->message);
    std::abort();
  }
  GSList* uris = soup_server_get_uris(impl_->server);
  port_ = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

LoopbackHttpServer::~LoopbackHttpServer() {
  soup_server_disconnect(impl_->server);
  g_object_unref(impl_->server);
}

void LoopbackHttpServer::serve(std::string path, HttpResponse response) {
  handlers_[std::move(path)] = [response = std::move(response)](const HttpRequest&) { return response; };
}

void LoopbackHttpServer::serve(std::string path, HttpHandler handler) {
  handlers_[std::move(path)] = std::move(handler);
}

std::string LoopbackHttpServer::url(std::string_view path, std::string_view host) const {
  return "http://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

}  // namespace kestrel::e2e
