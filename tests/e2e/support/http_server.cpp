#include "http_server.hpp"

#include <arpa/inet.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

LoopbackHttpServer::LoopbackHttpServer() : LoopbackHttpServer(0) {}

LoopbackHttpServer::LoopbackHttpServer(unsigned port) : impl_(std::make_unique<Impl>()) {
  impl_->server = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(impl_->server, nullptr, &Impl::on_request, this, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(impl_->server, port, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::fprintf(stderr, "loopback HTTP server on port %u: %s\n", port, error->message);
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

unsigned free_loopback_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  // Bound but never listening or connected: closing it leaves no
  // TIME_WAIT behind, so the port can be bound again at once.
  const bool found = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  const int cause = errno;
  if (fd >= 0) close(fd);
  if (!found) {
    std::fprintf(stderr, "no free loopback port: %s\n", std::strerror(cause));
    std::abort();
  }
  return ntohs(address.sin_port);
}

}  // namespace kestrel::e2e
