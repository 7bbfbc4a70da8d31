// The bundle-type marker: the decoding table, and the marker section of a
// binary built as a packaging step would build it (this test's own binary
// carries "NSS").
#include <gtest/gtest.h>

#include "kestrel/bundle.hpp"

namespace kestrel {
namespace {

TEST(BundleType, MarkerTable) {
  struct Case {
    const char* marker;
    std::optional<std::string_view> name;
  };
  const Case cases[] = {
      {"DEB", "deb"}, {"RPM", "rpm"},          {"APP", "appimage"},     {"MSI", "msi"}, {"NSS", "nsis"},
      {"NSs", {}},    {"nss", {}},             {"NSSX", {}},            {"NS", {}},     {"", {}},
      {"NSX", {}},    {"DMG", {}},             {"app", {}},
  };
  for (const auto& c : cases) {
    auto type = bundle_type_from_marker(c.marker);
    ASSERT_EQ(type.has_value(), c.name.has_value()) << c.marker;
    if (type) {
      EXPECT_EQ(bundle_type_name(*type), *c.name);
    }
  }
  EXPECT_EQ(bundle_type_name(BundleType::app), "app");
  EXPECT_EQ(bundle_type_name(BundleType::dmg), "dmg");
}

TEST(BundleType, ReadsTheRunningBinarysSection) {
  auto type = current_bundle_type();
  ASSERT_TRUE(type.has_value());
  EXPECT_EQ(bundle_type_name(*type), "nsis");
}

}  // namespace
}  // namespace kestrel
