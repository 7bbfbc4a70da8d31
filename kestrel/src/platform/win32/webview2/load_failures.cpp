/*
 * Sorts the runtime's error status for a failed navigation into the few kinds of failure the shell
 * tells apart. It keeps no state; the engine consults it when a navigation completes without
 * success.
 */
#include "platform/win32/webview2/load_failures.hpp"

namespace kestrel::win32::webview2 {

std::optional<LoadFailureKind> load_failure_kind(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    // No kind at all: on_completed() then sends no LoadFailure.
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
      return std::nullopt;
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return LoadFailureKind::host_not_found;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
      return LoadFailureKind::connection_refused;
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
      return LoadFailureKind::timed_out;
    // The machine lost its connection, or has no route to the server.
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
      return LoadFailureKind::network_unreachable;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return LoadFailureKind::insecure;
    // Also takes UNKNOWN, the value on_completed() starts from, so a failure without a known cause
    // is still reported.
    default:
      return LoadFailureKind::other;
  }
}

}  // namespace kestrel::win32::webview2
