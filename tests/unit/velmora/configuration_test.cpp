// Velmora's compiled-in configuration and context.
#include <gtest/gtest.h>

#include <sstream>
#include <string_view>
#include <vector>

#include "context/app_context.hpp"
#include "context/build_settings.hpp"

namespace velmora {
namespace {

// Compares what Velmora's builder functions return with values written out here, so a deliberate
// change to a compiled-in setting needs the same change in these tests. Each test calls the
// builder it needs for itself, and a fatal assertion comes before a result or an optional is
// dereferenced. The policy test uses split(), which cuts the text at each separator, keeps empty
// pieces and returns the whole text as one piece when there is no separator in it. The separator
// must not be empty, because the search would then find the same position again and again.
std::vector<std::string> split(const std::string& text, const std::string& sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // With "a; b" and "; " the separator is found at 1, "a" is stored and start moves to 3; the next
  // search finds nothing and ends the loop.
  for (auto pos = text.find(sep); pos != std::string::npos; pos = text.find(sep, start)) {
    parts.push_back(text.substr(start, pos - start));
    start = pos + sep.size();
  }
  // The rest after the last separator is added here, so the result has at least one element even
  // for empty text.
  parts.push_back(text.substr(start));
  return parts;
}

TEST(Configuration, IdentityAndSections) {
  auto config = make_configuration();
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->identifier, "com.velmora");
  EXPECT_EQ(config->product_name, "Velmora");
  EXPECT_EQ(config->version, "1.0.2");
  EXPECT_FALSE(config->main_binary_name);
  EXPECT_FALSE(config->schema);

  const auto& app = config->app;
  ASSERT_EQ(app.windows.size(), 1u);
  EXPECT_FALSE(app.tray_icon);
  EXPECT_FALSE(app.macos_private_api);
  EXPECT_TRUE(app.global_api);
  EXPECT_FALSE(app.enable_gtk_app_id);

  const auto& security = app.security;
  EXPECT_FALSE(security.dev_csp);
  EXPECT_FALSE(security.freeze_prototype);
  // std::get throws if the variant holds another type, so this checks that the setting is a plain
  // bool as well as its value.
  EXPECT_EQ(std::get<bool>(security.asset_policy_modification), false);
  EXPECT_TRUE(std::get<std::vector<std::string>>(security.asset_protocol.scope).empty());
  EXPECT_FALSE(security.asset_protocol.enabled);
  EXPECT_TRUE(std::holds_alternative<kestrel::PatternDirect>(security.pattern));
  EXPECT_TRUE(security.capabilities.empty());
  EXPECT_FALSE(security.headers);

  const auto& build = config->build;
  ASSERT_TRUE(build.frontend_location);
  EXPECT_EQ(std::get<kestrel::FrontendFolder>(*build.frontend_location).path, "../src");
  EXPECT_FALSE(build.dev_url);
  EXPECT_FALSE(build.runner);
  // Joined with ||, the three optionals fail together: one that is set is enough, and the failure
  // does not say which.
  EXPECT_FALSE(build.before_dev_command || build.before_build_command || build.before_packaging_command);
  EXPECT_FALSE(build.features);
  EXPECT_FALSE(build.remove_unused_commands);

  const auto& packaging = config->packaging;
  EXPECT_TRUE(packaging.active);
  EXPECT_EQ(packaging.icons, std::vector<std::string>{"icons/icon.ico"});
  EXPECT_FALSE(packaging.create_updater_artifacts);
  EXPECT_FALSE(packaging.publisher || packaging.homepage || packaging.copyright || packaging.license);
  const auto& windows = packaging.windows;
  EXPECT_FALSE(windows.digest_algorithm || windows.certificate_thumbprint || windows.timestamp_url);
  EXPECT_FALSE(windows.tsp);
  // Fatal, because the std::get below would throw for any other install mode.
  ASSERT_TRUE(std::holds_alternative<kestrel::WebviewDownloadBootstrapper>(windows.webview_install_mode));
  EXPECT_TRUE(std::get<kestrel::WebviewDownloadBootstrapper>(windows.webview_install_mode).silent);
  EXPECT_TRUE(windows.allow_downgrades);
  EXPECT_FALSE(windows.wix || windows.nsis || windows.sign_command);
  EXPECT_EQ(packaging.linux_packages.rpm_release, "1");
  EXPECT_EQ(packaging.linux_packages.rpm_epoch, 0u);
  EXPECT_EQ(packaging.macos.minimum_system_version, "10.13");
  EXPECT_EQ(packaging.macos.dmg_window_size.width, 660u);
  EXPECT_EQ(packaging.macos.dmg_window_size.height, 400u);
  EXPECT_EQ(packaging.macos.dmg_app_position.x, 180u);
  EXPECT_EQ(packaging.macos.dmg_applications_link_position.x, 480u);
  EXPECT_EQ(packaging.macos.dmg_applications_link_position.y, 170u);
  EXPECT_EQ(packaging.ios.minimum_system_version, "13.0");
  EXPECT_EQ(packaging.android.min_sdk_version, 24u);

  EXPECT_TRUE(config->plugins.empty());
}

TEST(Configuration, ContentSecurityPolicyHasSixDirectivesInOrder) {
  const std::string csp = content_security_policy();
  ASSERT_FALSE(csp.empty());
  EXPECT_EQ(csp.back(), ';');
  EXPECT_NE(csp.substr(csp.size() - 2), " ;");
  // Only the final ';' is cut off. Left in place, it would stick to the last directive, since the
  // separator is "; " with a blank and does not match at the end.
  const auto directives = split(csp.substr(0, csp.size() - 1), "; ");
  const std::vector<std::string> expected{
      "default-src 'self'",
      "style-src 'self' 'unsafe-inline'",
      "script-src 'self' 'unsafe-inline' 'unsafe-eval'",
      "font-src 'self' data:",
      "img-src 'self' data:",
      "connect-src 'self' https://" + std::string(kControlHost),
  };
  // Comparing whole vectors fixes the number of directives and their order too, so one added,
  // dropped or moved fails here.
  EXPECT_EQ(directives, expected);
}

TEST(Configuration, MainWindowDiffersFromTheDefaultInFourFieldsOnly) {
  auto main = main_window_definition();
  ASSERT_TRUE(main.ok());
  const auto& url = std::get<kestrel::ExternalUrl>(main->url).url;
  EXPECT_EQ(url.href(), "https://" + std::string(kFrontendHost) + "/#/square?_netb_id=1&lang=en");
  EXPECT_EQ(url.pathname(), "/");
  EXPECT_FALSE(url.query()) << "the parameters live in the fragment";
  // A URL's fragment is everything after the first '#', so the '?' inside it opens no query and
  // the path before it is just "/".
  EXPECT_EQ(url.fragment(), "/square?_netb_id=1&lang=en");
  EXPECT_FALSE(url.port_number());

  // Starts from a default definition and sets four fields, so any other compared field of the main
  // window that leaves its default makes the final comparison fail. The url is copied from the
  // window itself and cannot differ there; the checks above cover it.
  kestrel::WindowDefinition expected;
  expected.url = main->url;
  expected.title = "Velmora";
  expected.width = 1280;
  expected.height = 720;
  EXPECT_EQ(*main, expected);
}

TEST(Context, PackageIconScriptsAndAssets) {
  auto context = make_app_context();
  ASSERT_TRUE(context.ok()) << context.error().message;
  const auto& info = context->package_info;
  EXPECT_EQ(info.name, "Velmora");
  EXPECT_EQ(info.version.to_string(), "1.0.2");
  EXPECT_TRUE(info.version.pre_release.empty() && info.version.build.empty());
  EXPECT_EQ(info.authors, "you");
  EXPECT_EQ(info.description, "velmora");
  EXPECT_EQ(info.package_name, "Velmora");
  EXPECT_FALSE(context->app_icon);

  ASSERT_TRUE(context->default_window_icon);
  const auto& icon = *context->default_window_icon;
  EXPECT_EQ(icon.width, 256u);
  EXPECT_EQ(icon.height, 243u);
  // 256 × 243 is 62208 pixels, and four bytes for each make 248832. Byte 3 is therefore the alpha
  // of the first pixel.
  EXPECT_EQ(icon.rgba.size(), 62208u * 4);
  EXPECT_EQ(icon.rgba[3], 0) << "top-left pixel fully transparent";

  // Kestrel and the opener bring their page scripts themselves; Velmora has
  // none of its own.
  EXPECT_TRUE(context->configuration.app.global_api);
  EXPECT_TRUE(context->page_scripts.empty());

  ASSERT_TRUE(context->assets);
  EXPECT_EQ(context->assets->list_entries().size(), 5u);
}

}  // namespace
}  // namespace velmora
