/*
 * Builds the context of the end-to-end test program and answers its one command. make_context()
 * gives up at a version that does not parse, before it fills anything in. handle_command() settles
 * an echo request by resolve or by reject.
 */
#include "test_app.hpp"

#include <array>
#include <string>

namespace kestrel::e2e::app {

namespace {

// 3 × 2 pixels of 4 bytes make the 24 bytes listed.
constexpr std::array<std::uint8_t, kIconWidth * kIconHeight * 4> kIconPixels{
    255, 0,  0,  255, 0,  255, 0,  128, 0,  0,  255, 1,
    10,  20, 30, 40,  50, 60,  70, 80,  90, 100, 110, 120,
};

}  // namespace

Result<AppContext> make_context() {
  auto version = SemVer::parse(kVersion);
  if (!version) return Error{"invalid test program version: " + version.error().message};
  AppContext context;
  context.configuration.identifier = std::string(kIdentifier);
  context.configuration.product_name = std::string(kName);
  context.configuration.version = std::string(kVersion);
  context.configuration.app.global_api = true;
  context.package_info = PackageInformation{std::string(kName), std::move(*version), "Kestrel", "end-to-end tests",
                                            std::string(kName)};
  context.default_window_icon = Image{kIconPixels, kIconWidth, kIconHeight};
  context.permissions = permission_table();
  return context;
}

bool handle_command(CommandRequest& request) {
  // False leaves the request unanswered; true means it was settled, a rejection included.
  if (request.command != "echo") return false;
  auto text = string_argument(request, "echo", "text");
  if (!text) {
    request.reject(text.error().message);
    return true;
  }
  request.resolve(std::string(*text));
  return true;
}

}  // namespace kestrel::e2e::app
