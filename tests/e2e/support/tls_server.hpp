#pragma once
// A tiny HTTPS server on 127.0.0.1 for end-to-end tests, with a self-signed
// certificate made for it, so a test can show what a web view does with a
// certificate it does not trust. It runs on the thread's default GLib main
// context, like LoopbackHttpServer, and answers while a test spins it.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace kestrel::e2e {

class LoopbackTlsServer {
 public:
  // Makes a certificate for 127.0.0.1, valid one day, with the openssl
  // tool in a private temporary folder, and listens on a free port of
  // 127.0.0.1; aborts the test program if it cannot.
  LoopbackTlsServer();
  // Stops listening and removes the folder.
  ~LoopbackTlsServer();
  LoopbackTlsServer(const LoopbackTlsServer&) = delete;
  LoopbackTlsServer& operator=(const LoopbackTlsServer&) = delete;

  unsigned port() const { return port_; }
  // "https://127.0.0.1:<port><path>".
  std::string url(std::string_view path) const;

  // The certificate in PEM form, for a client that chooses to trust it.
  std::filesystem::path certificate_file() const;

  // TCP connections accepted so far.
  int connections() const { return connections_; }
  // TLS handshakes that completed so far. Every request that gets through
  // is answered 200 text/html "<p>secure</p>".
  int handshakes() const { return handshakes_; }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  unsigned port_ = 0;
  int connections_ = 0;
  int handshakes_ = 0;

  friend struct Impl;
};

}  // namespace kestrel::e2e
