/*
 * Builds the default Assembly around the platform make_gtk_platform() returns.
 */
#include "kestrel/app.hpp"

namespace kestrel {

Assembly Assembly::with_defaults() { return Assembly(make_gtk_platform()); }

}  // namespace kestrel
