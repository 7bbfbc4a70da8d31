#include "platform/gtk/load_failures.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace kestrel::gtk {

std::optional<LoadFailureKind> load_failure_kind(const GError* error) {
  if (error == nullptr) return LoadFailureKind::other;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return std::nullopt;
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR) return std::nullopt;
  // The network layer's own errors come through with their domain intact.
  // Its "cancelled" is no navigation's doing (that one is the engine's
  // own code above): a first load of a page whose certificate is not
  // trusted now and then fails so, instead of as a TLS failure. It stays
  // a failure, of no kind the shell can name.
  if (error->domain == G_RESOLVER_ERROR) return LoadFailureKind::host_not_found;
  if (error->domain == G_TLS_ERROR) return LoadFailureKind::insecure;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadFailureKind::connection_refused;
      case G_IO_ERROR_TIMED_OUT:
        return LoadFailureKind::timed_out;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return LoadFailureKind::network_unreachable;
      default:
        break;
    }
  }
  return LoadFailureKind::other;
}

}  // namespace kestrel::gtk
