#pragma once
#include "kestrel/permissions.hpp"

namespace velmora {

// The resolved permission table of Velmora's capability, generated at build
// time from the plugins' permission catalogues.
kestrel::PermissionTable permission_table();

}  // namespace velmora
