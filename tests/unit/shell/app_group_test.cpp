// The app group's default_window_icon over a running shell on the headless
// backend: the program's icon becomes an image of the calling web view that
// the image group reads, each call a copy of its own; no icon is null, and
// an icon whose pixels do not fill its size is refused rather than held.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>

#include "plugins/groups.hpp"
#include "plugins/image_resource.hpp"
#include "unit/shell/group_call.hpp"

namespace kestrel {
namespace {

using nlohmann::json;
using namespace kestrel::group_test;

// Two pixels, row by row: opaque red, half-transparent blue.
constexpr std::array<std::uint8_t, 8> kPixels = {255, 0, 0, 255, 0, 0, 255, 128};

AppContext context_with(std::optional<Image> icon) {
  AppContext context = two_window_context();
  context.default_window_icon = icon;
  return context;
}

TEST(AppGroup, DefaultWindowIconIsAnImageOfTheCallingWebView) {
  auto app = make_app_group();
  auto image = make_image_group();
  run_null_shell(make_null_platform(), context_with(Image{kPixels, 2, 1}), [&](ShellHandle& shell) {
    if (auto r = app->setup(shell); !r) return r;
    if (auto r = image->setup(shell); !r) return r;
    // The rid an answer carries, if it is one.
    const auto rid_in = [](const json& reply) -> std::optional<ResourceId> {
      if (!reply.is_object() || reply.value("ok", false) != true || !reply["value"].is_number_unsigned()) return {};
      return reply["value"].get<ResourceId>();
    };
    const json first = call_group(*app, "default_window_icon", json::object());
    const json second = call_group(*app, "default_window_icon", json::object());
    const auto rid_first = rid_in(first);
    const auto rid_second = rid_in(second);
    EXPECT_TRUE(rid_first && rid_second) << first.dump() << " " << second.dump();
    if (!rid_first || !rid_second) return Result<void>{};
    const ResourceId rid = *rid_first;
    EXPECT_NE(*rid_second, rid) << "each call makes an image the page may close on its own";

    EXPECT_EQ(call_group(*image, "size", {{"rid", rid}}), ok({{"width", 2}, {"height", 1}}));
    auto held = shell.resources().get<ImageResource>("main", rid);
    EXPECT_TRUE(held.ok());
    if (held) {
      EXPECT_EQ((*held)->image.rgba, std::vector<std::uint8_t>(kPixels.begin(), kPixels.end()));
    }

    // The other web view cannot reach it; closing one leaves the other.
    EXPECT_EQ(call_group(*image, "size", {{"rid", rid}}, "tool"), fails(invalid_resource_text(rid)));
    EXPECT_TRUE(shell.resources().close("main", rid).ok());
    EXPECT_EQ(call_group(*image, "size", {{"rid", *rid_second}}), ok({{"width", 2}, {"height", 1}}));
    return Result<void>{};
  });
}

TEST(AppGroup, DefaultWindowIconWithoutAWholeIcon) {
  const std::string malformed = "the default window icon's pixels do not match its size";
  struct Case {
    const char* name;
    std::optional<Image> icon;
    json want;
  };
  const Case cases[] = {
      {"none", std::nullopt, ok(nullptr)},
      {"too few pixels", Image{kPixels, 2, 2}, fails(malformed)},
      {"too many pixels", Image{kPixels, 1, 1}, fails(malformed)},
      {"no width", Image{std::span<const std::uint8_t>(), 0, 1}, fails(malformed)},
  };
  for (const Case& c : cases) {
    auto app = make_app_group();
    run_null_shell(make_null_platform(), context_with(c.icon), [&](ShellHandle& shell) {
      if (auto r = app->setup(shell); !r) return r;
      EXPECT_EQ(call_group(*app, "default_window_icon", json::object()), c.want) << c.name;
      EXPECT_EQ(shell.resources().size(), 0u) << c.name << ": nothing is held";
      return Result<void>{};
    });
  }
}

}  // namespace
}  // namespace kestrel
