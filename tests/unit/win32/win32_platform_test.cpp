// What the Win32 backend tells the shell, and what it refuses without a
// window to act on. Real windows need a desktop: see tests/windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/win32/webview2/webview2_engine.hpp"
#include "platform/win32/win32_platform.hpp"

namespace kestrel::win32 {
namespace {

TEST(Win32Platform, FollowsTheWindowsConventions) {
  const auto platform = make_win32_platform();
  const PlatformConventions conventions = platform->web_engine().conventions();
  EXPECT_EQ(conventions.os_name, "windows");
  EXPECT_EQ(conventions.origin_form, PrivateOriginForm::localhost_subdomain);
  EXPECT_FALSE(conventions.shell_profile_folders) << "the backend picks local app data itself";
}

// An engine over a loader, or over the reason there is none.
WebEngineMaker engine_with(Result<webview2::Loader> loader) {
  return [loader](WindowHost& windows, EventSink sink) { return webview2::make_engine(windows, std::move(sink), loader); };
}

// What this build's backend declares. Web views, their inspector, caught
// file drops and ending a web view's renderer need the runtime's loader
// (an older runtime refuses the last at the call); menus need no more than
// the windows. Network watching is declared where the system's Network List
// Manager takes a listener, as Wine's does (network_watch_test.cpp). Each
// flag is checked against what the backend does with real windows in
// tests/windows.
TEST(Win32Platform, DeclaresWebViewsOnlyWithTheLoader) {
  Capabilities expected;
  expected.window_position = true;
  expected.cursor_position = true;
  expected.window_dragging = true;
  expected.network_watching = true;
  expected.menus = true;
  EXPECT_EQ(Win32Platform(engine_with(Error{"no loader"})).capabilities(), expected);
  expected.web_views = true;
  expected.inspector = true;
  expected.file_drops = true;
  expected.process_control = true;
  EXPECT_EQ(Win32Platform(engine_with(webview2::Loader{})).capabilities(), expected);
}

TEST(Win32Platform, AWebViewNeedsItsWindow) {
  std::vector<BackendEvent> events;
  Win32Platform platform(engine_with(webview2::Loader{}));
  ASSERT_TRUE(platform.init([&](BackendEvent event) { events.push_back(std::move(event)); }));
  const Result<void> made = platform.web_engine().create_webview(42, WebViewSpec{});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, "no window 42");
  EXPECT_FALSE(platform.window_system().window_title(42));
  EXPECT_FALSE(platform.window_system().window_state(42));
  EXPECT_FALSE(platform.window_system().window_monitor(42));
  EXPECT_EQ(platform.window_system().set_menu_bar(42, MenuEntry{}).error().message, "no window 42");
  EXPECT_EQ(platform.window_system().popup_menu(42, MenuEntry{}, std::nullopt).error().message, "no window 42");
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace kestrel::win32
