#pragma once
// How the running executable was packaged. A packaging step writes a text
// reference into the executable's `.kesbndl` section; a program that was
// not packaged carries no marker and reports no bundle type.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrel {

// The layout of the `.kesbndl` section: the marker text's address and
// length in bytes.
struct BundleMarker {
  const char* text;
  std::uint64_t length;
};

enum class BundleType { deb, rpm, appimage, msi, nsis, app, dmg };

// "DEB", "RPM", "APP", "MSI" or "NSS", compared case-sensitively; anything
// else (or a length other than 3) is no bundle type.
std::optional<BundleType> bundle_type_from_marker(std::string_view marker);
std::string_view bundle_type_name(BundleType type);

// Reads the marker of the running executable (every call; nothing cached).
std::optional<BundleType> current_bundle_type();

}  // namespace kestrel

// Defined by a program that carries a marker, in section ".kesbndl". A
// program that defines none gets the library's empty one (the linker takes
// it from the library only when no object of the program defines the
// symbol), so it links and reports no bundle type.
extern "C" volatile kestrel::BundleMarker kestrel_bundle_marker;
