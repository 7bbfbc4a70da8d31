/*
 * Serves fixed or computed answers over libsoup on loopback and keeps a log of what was asked.
 * Both constructors register one catch-all handler with `this` as its data; on_request copies the
 * message into an HttpRequest, logs it, looks the path up in handlers_ and writes the response
 * back. A ReservedPort binds a socket first and can hand it to the second constructor, which
 * starts listening on it. Handlers run on the thread that spins the main context, in the middle of
 * a test's wait.
 */
#include "http_server.hpp"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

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
      // Copied by length, so a body with zero bytes in it arrives whole.
      request.body.assign(body->data, static_cast<std::size_t>(body->length));
    }
    // Logged before the lookup, so paths that end in 404 are logged too, and a handler finds its
    // own request already last in requests().
    owner->requests_.push_back(request);

    HttpResponse response{404, "text/plain", "not found", {}};
    if (auto found = owner->handlers_.find(request.path); found != owner->handlers_.end()) {
      response = found->second(request);
    }
    SoupMessageHeaders* out = soup_server_message_get_response_headers(message);
    // Appending keeps repeated names: two Set-Cookie entries both go out.
    for (const auto& [header, text] : response.headers) soup_message_headers_append(out, header.c_str(), text.c_str());
    // Tests load pages again and again; nothing may come from a cache.
    soup_message_headers_replace(out, "Cache-Control", "no-store");
    soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
    // The body is copied because `response` is gone once this function returns.
    soup_server_message_set_response(message, response.content_type.c_str(), SOUP_MEMORY_COPY,
                                     response.body.data(), response.body.size());
  }
};

namespace {

[[noreturn]] void give_up(const char* what, const char* cause) {
  std::fprintf(stderr, "loopback HTTP server: %s: %s\n", what, cause);
  std::abort();
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() : impl_(std::make_unique<Impl>()) {
  impl_->server = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(impl_->server, nullptr, &Impl::on_request, this, nullptr);
  GError* error = nullptr;
  // Port 0: the system picks a free port and keeps it for this server.
  if (!soup_server_listen_local(impl_->server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    give_up("listen", error->message);
  }
  GSList* uris = soup_server_get_uris(impl_->server);
  // The server listens on a single address, so the first entry holds the port the system chose.
  port_ = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

LoopbackHttpServer::LoopbackHttpServer(ReservedPort reserved) : impl_(std::make_unique<Impl>()) {
  impl_->server = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(impl_->server, nullptr, &Impl::on_request, this, nullptr);
  port_ = reserved.port();
  // take_socket leaves `reserved` with -1, so its destructor does not close the descriptor the
  // server goes on using.
  const int fd = reserved.take_socket();
  // The reserved socket is only bound so far, and libsoup expects one that already listens.
  if (::listen(fd, SOMAXCONN) != 0) give_up("listen", std::strerror(errno));
  GError* error = nullptr;
  GSocket* socket = g_socket_new_from_fd(fd, &error);  // owns the fd from here
  if (socket == nullptr) {
    ::close(fd);
    give_up("socket", error->message);
  }
  const bool listening = soup_server_listen_socket(impl_->server, socket, static_cast<SoupServerListenOptions>(0),
                                                   &error);
  g_object_unref(socket);
  if (!listening) give_up("listen on the reserved port", error->message);
}

LoopbackHttpServer::~LoopbackHttpServer() {
  soup_server_disconnect(impl_->server);
  g_object_unref(impl_->server);
}

void LoopbackHttpServer::serve(std::string path, HttpResponse response) {
  // The lambda owns the response and returns a copy for each request. Serving a path again
  // replaces its earlier handler.
  handlers_[std::move(path)] = [response = std::move(response)](const HttpRequest&) { return response; };
}

void LoopbackHttpServer::serve(std::string path, HttpHandler handler) {
  handlers_[std::move(path)] = std::move(handler);
}

std::string LoopbackHttpServer::url(std::string_view path, std::string_view host) const {
  return "http://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

ReservedPort::ReservedPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  // The chain stops at the first failure, so errno still belongs to that call. getsockname
  // overwrites the zero port with the one the system chose.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    give_up("reserve a port", std::strerror(errno));
  }
  port_ = ntohs(address.sin_port);
}

ReservedPort::~ReservedPort() {
  if (fd_ >= 0) ::close(fd_);
}

// The port number is copied, so the moved-from object still reports it, but only the new one holds
// the socket.
ReservedPort::ReservedPort(ReservedPort&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

std::string ReservedPort::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

int ReservedPort::take_socket() { return std::exchange(fd_, -1); }

}  // namespace kestrel::e2e
