// What the Win32 backend tells the shell, and what it refuses without a
// window to act on. Real windows need a desktop: see tests/windows.
#include <gtest/gtest.h>

#include "kestrel/app.hpp"
#include "platform/win32/win32_platform.hpp"

namespace kestrel::win32 {
namespace {

TEST(Win32Platform, FollowsTheWindowsConventions) {
  const auto platform = make_win32_platform();
  const PlatformConventions conventions = platform->conventions();
  EXPECT_EQ(conventions.os_name, "windows");
  EXPECT_EQ(conventions.origin_form, PrivateOriginForm::localhost_subdomain);
  EXPECT_FALSE(conventions.shell_profile_folders) << "the backend picks local app data itself";
}

TEST(Win32Platform, AWebViewNeedsItsWindow) {
  Win32Platform platform;
  ASSERT_TRUE(platform.init());
  WebViewSpec spec;
  spec.label = "main";
  const Result<void> made = platform.create_webview(42, spec);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, "no window 42");
  EXPECT_FALSE(platform.window_title(42));
  EXPECT_FALSE(platform.window_state(42));
}

}  // namespace
}  // namespace kestrel::win32
