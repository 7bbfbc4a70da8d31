/*
 * Builds the default assembly around the Win32 platform.
 */
#include "kestrel/app.hpp"

namespace kestrel {

Assembly Assembly::with_defaults() { return Assembly(make_win32_platform()); }

}  // namespace kestrel
