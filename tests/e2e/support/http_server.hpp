#pragma once
// A tiny HTTP server on 127.0.0.1 for end-to-end tests. It runs on the
// thread's default GLib main context, so it answers while a test spins that
// context (see main_loop.hpp).

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrel::e2e {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string path;
  std::string host;  // the Host header
  HttpHeaders headers;
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  HttpHeaders headers;  // extra headers, e.g. Set-Cookie
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// A port of 127.0.0.1 held for a server that comes later: bound but not
// listening, so a connection to it is refused, and no other program can
// take the port meanwhile. The bound socket goes to the server that
// listens there.
class ReservedPort {
 public:
  // Aborts the test program if no port can be bound.
  ReservedPort();
  ~ReservedPort();
  ReservedPort(ReservedPort&& other) noexcept;
  ReservedPort& operator=(ReservedPort&&) = delete;
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;

  unsigned port() const { return port_; }
  // "http://127.0.0.1:<port><path>".
  std::string url(std::string_view path) const;

  // Gives up the bound socket to the caller, who closes it.
  int take_socket();

 private:
  int fd_ = -1;
  unsigned port_ = 0;
};

class LoopbackHttpServer {
 public:
  // Listens on a free port of 127.0.0.1; aborts the test program if it
  // cannot.
  LoopbackHttpServer();
  // Listens on a port reserved earlier, so a test can point a web view at
  // a port before anything answers there; aborts the test program if it
  // cannot.
  explicit LoopbackHttpServer(ReservedPort port);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Answers requests for `path` (exact match, no query); other paths get 404.
  void serve(std::string path, HttpResponse response);
  void serve(std::string path, HttpHandler handler);

  unsigned port() const { return port_; }
  // "http://<host>:<port><path>". "localhost" reaches the same server from
  // a different origin than "127.0.0.1".
  std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;

  // Every request received so far, in order.
  const std::vector<HttpRequest>& requests() const { return requests_; }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  unsigned port_ = 0;
  std::map<std::string, HttpHandler> handlers_;
  std::vector<HttpRequest> requests_;

  friend struct Impl;
};

}  // namespace kestrel::e2e
