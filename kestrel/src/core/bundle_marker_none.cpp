// The marker of a program that defines none of its own: no text. Alone in
// its file, so the linker pulls it from the library only for such programs.
#include "kestrel/bundle.hpp"

volatile kestrel::BundleMarker kestrel_bundle_marker = {nullptr, 0};
