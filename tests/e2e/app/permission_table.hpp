#pragma once
#include "kestrel/permissions.hpp"

namespace kestrel::e2e::app {

// The test program's permission table, generated at build time from
// capability.json and the permission catalogues.
PermissionTable permission_table();

}  // namespace kestrel::e2e::app
