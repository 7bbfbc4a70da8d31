// The bundle-type marker of this executable, in its own `.kesbndl` section.
// A packaging step builds with VELMORA_BUNDLE_MARKER set ("DEB", "RPM",
// "APP", "MSI" or "NSS"); a plain build carries an empty marker.
#include "kestrel/bundle.hpp"

namespace {
constexpr char kMarker[] = VELMORA_BUNDLE_MARKER;
}

// C linkage comes from the declaration in the header.
__attribute__((section(".kesbndl"), used)) volatile kestrel::BundleMarker kestrel_bundle_marker = {
    kMarker, sizeof(kMarker) - 1};
