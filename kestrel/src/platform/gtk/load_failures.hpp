#pragma once
// What a failed main-frame load of the engine means to the shell.

#include <glib.h>

#include <optional>

#include "kestrel/platform.hpp"

namespace kestrel::gtk {

// The kind of failure `error` (from the web view's "load-failed" signal)
// is, or nothing when it is no failure of the page's: a load cancelled by
// another navigation, or stopped by a policy decision (a download, a
// navigation the program refused).
std::optional<LoadFailureKind> load_failure_kind(const GError* error);

}  // namespace kestrel::gtk
