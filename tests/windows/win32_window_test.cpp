// The Win32 backend with real windows, on a desktop (on_wine_desktop.sh):
// what a definition makes of a window, what the window reports, how it goes,
// and web view creation up to the runtime.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/user_data_folder.hpp"
#include "platform/win32/system/wide_text.hpp"
#include "platform/win32/win32_platform.hpp"

namespace kestrel::win32 {
namespace {

namespace fs = std::filesystem;

HWND find_window(const std::string& title) {
  return FindWindowW(L"KestrelWindow", wide_from_utf8(title).c_str());
}

// Runs the loop until `done` holds, or fails after two seconds.
void pump_until(Win32Platform& platform, const std::function<bool()>& done) {
  const ULONGLONG deadline = GetTickCount64() + 2000;
  std::function<void()> check;
  check = [&] {
    if (done() || GetTickCount64() > deadline) {
      platform.exit(0);
      return;
    }
    Sleep(10);
    platform.post(check);
  };
  (void)platform.run([&] { platform.post(check); });
  EXPECT_TRUE(done()) << "not within two seconds";
}

class Win32Windows : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform.init()); }
  Win32Platform platform;
};

TEST_F(Win32Windows, ADefinitionsTitleSizeCentringAndIcon) {
  WindowDefinition def;
  def.title = "Fen\xC3\xAAtre \xE2\x80\x93 Velmora";
  def.width = 640;
  def.height = 400;
  def.center = true;
  const std::vector<std::uint8_t> rgba(4 * 3 * 4, 0x80);
  const Image icon{rgba, 4, 3};
  auto id = platform.create_window(def, &icon, [] {});
  ASSERT_TRUE(id) << id.error().message;

  EXPECT_EQ(platform.window_title(*id), def.title);
  const auto state = platform.window_state(*id);
  ASSERT_TRUE(state);
  const double scale = state->scale_factor;
  EXPECT_EQ(state->inner.size, (PhysicalSize{static_cast<std::uint32_t>(640 * scale),
                                             static_cast<std::uint32_t>(400 * scale)}));
  EXPECT_TRUE(state->visible);
  EXPECT_TRUE(state->decorated);
  EXPECT_TRUE(state->resizable && state->maximizable && state->minimizable && state->closable);

  const auto monitor = platform.window_monitor(*id);
  ASSERT_TRUE(monitor);
  const PhysicalRect& work = monitor->work_area;
  const PhysicalRect& frame = state->outer;
  const int left_gap = frame.position.x - work.position.x;
  const int right_gap = (work.position.x + static_cast<int>(work.size.width)) -
                        (frame.position.x + static_cast<int>(frame.size.width));
  const int top_gap = frame.position.y - work.position.y;
  const int bottom_gap = (work.position.y + static_cast<int>(work.size.height)) -
                         (frame.position.y + static_cast<int>(frame.size.height));
  EXPECT_LE(std::abs(left_gap - right_gap), 1) << left_gap << " / " << right_gap;
  EXPECT_LE(std::abs(top_gap - bottom_gap), 1) << top_gap << " / " << bottom_gap;

  HWND handle = find_window(def.title);
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(SendMessageW(handle, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(handle, WM_GETICON, ICON_SMALL, 0), 0);
}

TEST_F(Win32Windows, AnInvisibleWindowStaysHidden) {
  WindowDefinition def;
  def.title = "hidden";
  def.visible = false;
  auto id = platform.create_window(def, nullptr, [] {});
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_FALSE(platform.window_state(*id)->visible);
}

TEST_F(Win32Windows, FrameSwitchesAndSizeLimitsHold) {
  WindowDefinition def;
  def.title = "fixed";
  def.resizable = false;
  def.minimizable = false;
  def.closable = false;
  def.width = 600;
  def.height = 400;
  def.min_width = 500;
  def.min_height = 300;
  bool destroyed = false;
  auto id = platform.create_window(def, nullptr, [&] { destroyed = true; });
  ASSERT_TRUE(id) << id.error().message;
  auto state = platform.window_state(*id);
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->resizable);
  EXPECT_FALSE(state->maximizable) << "a window of fixed size cannot be maximised";
  EXPECT_FALSE(state->minimizable);
  EXPECT_FALSE(state->closable);

  HWND handle = find_window("fixed");
  ASSERT_NE(handle, nullptr);
  PostMessageW(handle, WM_CLOSE, 0, 0);
  SetWindowPos(handle, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
  pump_until(platform, [&] { return true; });
  EXPECT_FALSE(destroyed) << "a window that is not closable ignores the close request";
  state = platform.window_state(*id);
  ASSERT_TRUE(state);
  EXPECT_GE(state->inner.size.width, static_cast<std::uint32_t>(500 * state->scale_factor));
  EXPECT_GE(state->inner.size.height, static_cast<std::uint32_t>(300 * state->scale_factor));
}

TEST_F(Win32Windows, ReportsResizesAndAClosingBeforeItIsGone) {
  WindowDefinition def;
  def.title = "reporting";
  std::vector<std::string> log;
  auto id = platform.create_window(def, nullptr, [&] { log.push_back("destroyed"); });
  ASSERT_TRUE(id) << id.error().message;
  PhysicalSize reported;
  platform.set_window_event_handler(*id, [&](const WindowEvent& event) {
    if (const auto* resized = std::get_if<WindowResized>(&event)) reported = resized->size;
    if (std::holds_alternative<WindowCloseRequested>(event)) log.push_back("close requested");
  });
  HWND handle = find_window("reporting");
  ASSERT_NE(handle, nullptr);

  SetWindowPos(handle, nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER);
  RECT client{};
  GetClientRect(handle, &client);
  EXPECT_EQ(reported,
            (PhysicalSize{static_cast<std::uint32_t>(client.right), static_cast<std::uint32_t>(client.bottom)}));

  PostMessageW(handle, WM_CLOSE, 0, 0);
  pump_until(platform, [&] { return !log.empty() && log.back() == "destroyed"; });
  EXPECT_EQ(log, (std::vector<std::string>{"close requested", "destroyed"}));
  EXPECT_FALSE(platform.window_title(*id)) << "gone";
  EXPECT_FALSE(IsWindow(handle));
}

TEST_F(Win32Windows, CloseAllWindowsDestroysEachWithItsCallback) {
  int destroyed = 0;
  for (const char* title : {"first", "second"}) {
    WindowDefinition def;
    def.title = title;
    ASSERT_TRUE(platform.create_window(def, nullptr, [&] { ++destroyed; }));
  }
  platform.close_all_windows();
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(find_window("first"), nullptr);
}

TEST_F(Win32Windows, ToggleMaximizeMaximisesAndRestores) {
  WindowDefinition def;
  def.title = "toggling";
  auto id = platform.create_window(def, nullptr, [] {});
  ASSERT_TRUE(id) << id.error().message;
  ASSERT_TRUE(platform.toggle_maximize(*id));
  EXPECT_TRUE(platform.window_state(*id)->maximized);
  ASSERT_TRUE(platform.toggle_maximize(*id));
  EXPECT_FALSE(platform.window_state(*id)->maximized);
  EXPECT_EQ(platform.toggle_maximize(*id + 1).error().message, "no window " + std::to_string(*id + 1));
}

// Web view creation up to the runtime. The missing-runtime dialog itself is
// the start-up smoke test's; here the runtime is registered for the user,
// so a dialog would be a fault (and would hold the test until its timeout).
class Win32WebViews : public Win32Windows {
 protected:
  static constexpr const wchar_t* kStableKey =
      L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

  void SetUp() override {
    Win32Windows::SetUp();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kStableKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring version = L"120.0.2210.91";
    RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                   static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    WindowDefinition def;
    def.title = "with a web view";
    auto id = platform.create_window(def, nullptr, [] {});
    ASSERT_TRUE(id) << id.error().message;
    window = *id;
  }
  void TearDown() override { RegDeleteKeyExW(HKEY_CURRENT_USER, kStableKey, 0, 0); }

  WindowId window = 0;
};

TEST_F(Win32WebViews, TheProfileFolderIsMadeThenTheRuntimeFoundHasNoAdapter) {
  const auto local = local_app_data_folder();
  ASSERT_TRUE(local);
  const fs::path folder = *local / L"org.example.kestrel-test";
  fs::remove_all(folder);
  WebViewSpec spec;
  spec.label = "main";
  spec.app_identifier = "org.example.kestrel-test";
  const Result<void> made = platform.create_webview(window, spec);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message,
            "found the WebView2 Runtime 120.0.2210.91 (installed for this user), but this build has no WebView2 "
            "adapter yet and cannot create a web view");
  EXPECT_TRUE(fs::is_directory(folder));
  fs::remove_all(folder);
}

TEST_F(Win32WebViews, TheRecordsOwnFolderIsUsedInstead) {
  wchar_t temp[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  const fs::path named = fs::path(temp) / L"kestrel-named-profile" / L"inner";
  fs::remove_all(named.parent_path());
  WebViewSpec spec;
  spec.label = "main";
  spec.app_identifier = "org.example.kestrel-named";
  spec.data_dir = named;
  EXPECT_FALSE(platform.create_webview(window, spec));
  EXPECT_TRUE(fs::is_directory(named));
  EXPECT_FALSE(fs::exists(*local_app_data_folder() / L"org.example.kestrel-named"));
  fs::remove_all(named.parent_path());
}

TEST_F(Win32WebViews, AFolderThatCannotBeMadeFailsBeforeTheRuntimeIsLookedFor) {
  // With no runtime registered, a look for it would show the dialog.
  RegDeleteKeyExW(HKEY_CURRENT_USER, kStableKey, 0, 0);
  const fs::path blocked = *local_app_data_folder() / L"org.example.kestrel-blocked";
  fs::remove_all(blocked);
  std::ofstream(blocked) << "a file where the folder belongs";
  WebViewSpec spec;
  spec.label = "main";
  spec.app_identifier = "org.example.kestrel-blocked";
  const Result<void> made = platform.create_webview(window, spec);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message.rfind("failed to create folder `" + blocked.string() + "`: ", 0), 0u)
      << made.error().message;
  EXPECT_TRUE(made.error().message.ends_with(" (os error 183)")) << made.error().message;
  fs::remove(blocked);
}

}  // namespace
}  // namespace kestrel::win32
