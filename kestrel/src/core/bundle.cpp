#include "kestrel/bundle.hpp"

#include <array>
#include <utility>

namespace kestrel {

std::optional<BundleType> bundle_type_from_marker(std::string_view marker) {
  static constexpr std::array<std::pair<std::string_view, BundleType>, 5> kMarkers{{
      {"DEB", BundleType::deb},
      {"RPM", BundleType::rpm},
      {"APP", BundleType::appimage},
      {"MSI", BundleType::msi},
      {"NSS", BundleType::nsis},
  }};
  if (marker.size() != 3) return std::nullopt;
  for (const auto& [text, type] : kMarkers) {
    if (marker == text) return type;
  }
  return std::nullopt;
}

std::string_view bundle_type_name(BundleType type) {
  static constexpr std::array<std::string_view, 7> kNames{"deb", "rpm", "appimage", "msi", "nsis", "app", "dmg"};
  return kNames[static_cast<std::size_t>(type)];
}

std::optional<BundleType> current_bundle_type() {
  // Read through volatile: a packaging step may rewrite the section after
  // the build, so the compiler must not fold the build-time value in.
  const char* text = kestrel_bundle_marker.text;
  const std::uint64_t length = kestrel_bundle_marker.length;
  if (text == nullptr || length != 3) return std::nullopt;
  return bundle_type_from_marker(std::string_view(text, 3));
}

}  // namespace kestrel
