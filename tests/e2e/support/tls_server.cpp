/*
 * Serves one fixed HTML page over TLS through asynchronous GIO callbacks. The constructor has
 * openssl write a key pair, loads it and binds a listening socket. Each accepted socket then
 * becomes a heap-allocated Connection that passes itself along as callback data from handshake to
 * read, write and close. The counters are plain integers without locks, because the callbacks run
 * on the main context. Shutdown is signalled through one shared cancellable, which a Connection
 * checks before it touches the server.
 */
#include "tls_server.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace kestrel::e2e {
namespace {

[[noreturn]] void fail(const std::string& what, GError* error) {
  std::fprintf(stderr, "loopback TLS server: %s: %s\n", what.c_str(), error != nullptr ? error->message : "failed");
  std::abort();
}

// A self-signed certificate for 127.0.0.1 (name and address), valid one
// day, written as cert.pem and key.pem into `folder`. An EC key is quick to
// make; nothing here needs it to be strong.
void make_certificate(const std::filesystem::path& folder) {
  // These strings must outlive the spawn call, since argv stores only their c_str() pointers.
  const std::string cert = (folder / "cert.pem").string();
  const std::string key = (folder / "key.pem").string();
  const char* argv[] = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", key.c_str(), "-out", cert.c_str(), "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", nullptr};
  char* errors = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const bool ran = g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                                nullptr, nullptr, &errors, &status, &error);
  // A true result from the spawn only means openssl ran. A non-zero exit is turned into `error`
  // here, after which openssl's own message is printed.
  if (ran && !g_spawn_check_wait_status(status, &error)) {
    std::fprintf(stderr, "%s", errors != nullptr ? errors : "");
  }
  g_free(errors);
  // Catches both cases: openssl could not be started, or it ran and reported failure.
  if (error != nullptr) fail("openssl", error);
}

// One accepted connection: handshake, read one request, answer, close.
// It outlives the server if the server goes first, so it holds only its
// own references and looks at the owner only while `cancel` is not set.
struct Connection {
  // Not owned, and dangling once the server is destroyed, so test server_gone() before each use.
  LoopbackTlsServer::Impl* owner = nullptr;
  GCancellable* cancel = nullptr;
  GIOStream* stream = nullptr;
  std::string request;
  // A member rather than a local because the asynchronous write reads these bytes in place until
  // on_written runs.
  std::string response;
  // The pending read fills this directly, so the Connection must stay at its address until on_read
  // is called.
  char buffer[4096];

  ~Connection() {
    g_object_unref(stream);
    g_object_unref(cancel);
  }
  bool server_gone() const { return g_cancellable_is_cancelled(cancel); }

  void read_more() {
    g_input_stream_read_async(g_io_stream_get_input_stream(stream), buffer, sizeof buffer, G_PRIORITY_DEFAULT,
                              cancel, on_read, this);
  }

  static void on_handshake(GObject* source, GAsyncResult* result, gpointer data);
  static void on_read(GObject* source, GAsyncResult* result, gpointer data);
  static void on_written(GObject* source, GAsyncResult* result, gpointer data);
  static void on_closed(GObject* source, GAsyncResult* result, gpointer data);
};

}  // namespace

// Lives on the heap behind impl_, so the raw pointer given to the signal handler and to each
// Connection stays valid until the server's destructor ends.
struct LoopbackTlsServer::Impl {
  LoopbackTlsServer* owner = nullptr;
  std::filesystem::path folder;
  GTlsCertificate* certificate = nullptr;
  GSocketService* service = nullptr;
  GCancellable* cancel = nullptr;

  void count_handshake() { ++owner->handshakes_; }

  static gboolean on_incoming(GSocketService*, GSocketConnection* socket, GObject*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    // Counted before any TLS work, so a client that then refuses the certificate adds to
    // connections_ without adding to handshakes_.
    ++impl->owner->connections_;
    GError* error = nullptr;
    GIOStream* tls = g_tls_server_connection_new(G_IO_STREAM(socket), impl->certificate, &error);
    if (tls == nullptr) {
      std::fprintf(stderr, "loopback TLS server: %s\n", error->message);
      g_error_free(error);
      return TRUE;
    }
    auto* connection = new Connection;
    connection->owner = impl;
    // An own reference keeps the cancelled state readable after the server has dropped its
    // reference.
    connection->cancel = G_CANCELLABLE(g_object_ref(impl->cancel));
    // Takes over the reference returned by the constructor call; the TLS stream in turn keeps the
    // accepted socket alive after this handler returns.
    connection->stream = tls;
    g_tls_connection_handshake_async(G_TLS_CONNECTION(tls), G_PRIORITY_DEFAULT, connection->cancel,
                                     &Connection::on_handshake, connection);
    return TRUE;
  }
};

void Connection::on_handshake(GObject* source, GAsyncResult* result, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  // A client that refuses the certificate ends the handshake; that is no
  // fault of the server's.
  const bool done = g_tls_connection_handshake_finish(G_TLS_CONNECTION(source), result, nullptr);
  // The second test matters even when the handshake succeeded: the server may have been destroyed
  // before this callback was dispatched, and `owner` is used just below.
  if (!done || connection->server_gone()) {
    delete connection;
    return;
  }
  connection->owner->count_handshake();
  connection->read_more();
}

void Connection::on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  const gssize size = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
  // Zero means the client closed its side and a negative size means an error or cancellation.
  // Either way no complete request came, so nothing is answered.
  if (size <= 0 || connection->server_gone()) {
    delete connection;
    return;
  }
  connection->request.append(connection->buffer, static_cast<std::size_t>(size));
  // The search covers everything received so far, because the blank line may be split: one read
  // can end in "\r\n\r" and the next begin with "\n". Method and path are not looked at.
  if (connection->request.find("\r\n\r\n") == std::string::npos) {
    connection->read_more();
    return;
  }
  const std::string body = "<p>secure</p>";
  // The length is taken from the body, here 13 bytes, so the client knows where the page ends.
  connection->response = "HTTP/1.1 200 OK\r\n"
                         "Content-Type: text/html; charset=utf-8\r\n"
                         "Content-Length: " + std::to_string(body.size()) + "\r\n"
                         "Cache-Control: no-store\r\n"
                         "Connection: close\r\n\r\n" + body;
  g_output_stream_write_all_async(g_io_stream_get_output_stream(connection->stream), connection->response.data(),
                                  connection->response.size(), G_PRIORITY_DEFAULT, connection->cancel,
                                  &Connection::on_written, connection);
}

// The write result is ignored because the stream is closed either way. `owner` is not used from
// here on, so no server_gone() test is needed.
void Connection::on_written(GObject* source, GAsyncResult* result, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  (void)g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, nullptr);
  // Closing sends the TLS close notice, so the client sees a clean end.
  g_io_stream_close_async(connection->stream, G_PRIORITY_DEFAULT, connection->cancel, &Connection::on_closed,
                          connection);
}

void Connection::on_closed(GObject* source, GAsyncResult* result, gpointer data) {
  (void)g_io_stream_close_finish(G_IO_STREAM(source), result, nullptr);
  // The end of the path for an answered request; the earlier callbacks delete the Connection
  // themselves when they stop short.
  delete static_cast<Connection*>(data);
}

LoopbackTlsServer::LoopbackTlsServer() : impl_(std::make_unique<Impl>()) {
  impl_->owner = this;
  if (!g_tls_backend_supports_tls(g_tls_backend_get_default())) {
    fail("no TLS support in GIO (is glib-networking installed?)", nullptr);
  }
  GError* error = nullptr;
  char* folder = g_dir_make_tmp("kestrel-tls-XXXXXX", &error);
  if (folder == nullptr) fail("temporary folder", error);
  impl_->folder = folder;
  g_free(folder);
  make_certificate(impl_->folder);
  impl_->certificate = g_tls_certificate_new_from_files((impl_->folder / "cert.pem").c_str(),
                                                        (impl_->folder / "key.pem").c_str(), &error);
  if (impl_->certificate == nullptr) fail("certificate", error);

  impl_->cancel = g_cancellable_new();
  impl_->service = g_socket_service_new();
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the system pick a free port; the number chosen is read back from `bound` below.
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  GSocketAddress* bound = nullptr;
  const bool listening = g_socket_listener_add_address(G_SOCKET_LISTENER(impl_->service), address,
                                                       G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr,
                                                       &bound, &error);
  g_object_unref(address);
  g_object_unref(loopback);
  if (!listening) fail("listen", error);
  port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  // Connections are accepted only while the main context runs, which does not happen between
  // binding and this call, so none can arrive without a handler.
  g_signal_connect(impl_->service, "incoming", G_CALLBACK(&Impl::on_incoming), impl_.get());
  g_socket_service_start(impl_->service);
}

LoopbackTlsServer::~LoopbackTlsServer() {
  // Connections still open finish on their own, without the server.
  g_cancellable_cancel(impl_->cancel);
  // Cancelling came first, so any callback dispatched later finds server_gone() true and leaves
  // the freed Impl alone.
  g_socket_service_stop(impl_->service);
  g_socket_listener_close(G_SOCKET_LISTENER(impl_->service));
  // The handler holds a raw Impl pointer, so it must be detached in case something else still
  // keeps the service alive.
  g_signal_handlers_disconnect_by_data(impl_->service, impl_.get());
  g_object_unref(impl_->service);
  g_object_unref(impl_->cancel);
  g_object_unref(impl_->certificate);
  // With an error code, a failed removal does not throw out of the destructor, which would end the
  // program.
  std::error_code ignored;
  std::filesystem::remove_all(impl_->folder, ignored);
}

std::string LoopbackTlsServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// The file exists only as long as the server does, so read it before the server is destroyed.
std::filesystem::path LoopbackTlsServer::certificate_file() const { return impl_->folder / "cert.pem"; }

}  // namespace kestrel::e2e
