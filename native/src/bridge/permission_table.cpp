/*
 * Supplies the default-built permission table that make_app_context places in the context.
 */
#include "bridge/permission_table.hpp"

namespace velmora {

kestrel::PermissionTable permission_table() { return {}; }

}  // namespace velmora
