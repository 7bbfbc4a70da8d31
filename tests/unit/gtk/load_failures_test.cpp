// What a failed main-frame load means to the shell, by the engine's error
// domain and code: each kind decides the failure page and whether a retry
// comes by itself, and "nothing" keeps a load that was cancelled or turned
// away by policy from ever showing the failure page.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/load_failures.hpp"

namespace kestrel::gtk {
namespace {

// For readable failures.
std::string name_of(std::optional<LoadFailureKind> kind) {
  if (!kind) return "no failure";
  switch (*kind) {
    case LoadFailureKind::host_not_found:
      return "host not found";
    case LoadFailureKind::connection_refused:
      return "connection refused";
    case LoadFailureKind::timed_out:
      return "timed out";
    case LoadFailureKind::network_unreachable:
      return "network unreachable";
    case LoadFailureKind::insecure:
      return "insecure";
    case LoadFailureKind::other:
      return "other";
  }
  return "?";
}

struct Case {
  const char* name;
  GQuark domain;
  int code;
  std::optional<LoadFailureKind> kind;
};

TEST(LoadFailureKindTest, MapsEachErrorDomainAndCode) {
  using enum LoadFailureKind;
  const Case cases[] = {
      // The engine's own network errors: only its "cancelled" is a new
      // navigation's doing.
      {"webkit cancelled", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, std::nullopt},
      {"webkit failed", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, other},
      {"webkit transport", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, other},
      {"webkit unknown protocol", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, other},
      {"webkit no file", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, other},
      // Policy decisions and downloads are no failure of the page.
      {"policy: became a download", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
       std::nullopt},
      {"policy: mime type", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, std::nullopt},
      {"policy: uri", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, std::nullopt},
      {"policy: restricted port", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT,
       std::nullopt},
      {"policy: failed", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FAILED, std::nullopt},
      {"download: network", WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK, std::nullopt},
      {"download: destination", WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION, std::nullopt},
      // The resolver: every code is a name that did not resolve.
      {"resolver not found", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, host_not_found},
      {"resolver temporary", G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, host_not_found},
      {"resolver internal", G_RESOLVER_ERROR, G_RESOLVER_ERROR_INTERNAL, host_not_found},
      // TLS: every code is insecure, and so never retried.
      {"tls bad certificate", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, insecure},
      {"tls not tls", G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, insecure},
      {"tls handshake", G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, insecure},
      {"tls certificate required", G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED, insecure},
      {"tls eof", G_TLS_ERROR, G_TLS_ERROR_EOF, insecure},
      // The network layer's I/O errors.
      {"io refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, connection_refused},
      {"io timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, timed_out},
      {"io network unreachable", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, network_unreachable},
      {"io host unreachable", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, network_unreachable},
      // Its "cancelled" is no navigation's: a first load of an untrusted
      // certificate may fail so. It stays a failure.
      {"io cancelled", G_IO_ERROR, G_IO_ERROR_CANCELLED, other},
      {"io connection closed", G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, other},
      {"io broken pipe", G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE, other},
      {"io failed", G_IO_ERROR, G_IO_ERROR_FAILED, other},
      {"io proxy failed", G_IO_ERROR, G_IO_ERROR_PROXY_FAILED, other},
      // A code means nothing without its domain.
      {"file error with the refused code", G_FILE_ERROR, G_IO_ERROR_CONNECTION_REFUSED, other},
      {"file error with webkit's cancelled code", G_FILE_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, other},
      {"io error with webkit's cancelled code", G_IO_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, other},
      {"webkit network error with the refused code", WEBKIT_NETWORK_ERROR, G_IO_ERROR_CONNECTION_REFUSED, other},
  };
  for (const auto& c : cases) {
    std::unique_ptr<GError, decltype(&g_error_free)> error(g_error_new_literal(c.domain, c.code, "message"),
                                                           &g_error_free);
    EXPECT_EQ(name_of(load_failure_kind(error.get())), name_of(c.kind)) << c.name;
  }
}

TEST(LoadFailureKindTest, AFailureWithoutAnErrorIsStillAFailure) {
  EXPECT_EQ(load_failure_kind(nullptr), LoadFailureKind::other);
}

}  // namespace
}  // namespace kestrel::gtk
