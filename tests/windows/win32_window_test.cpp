// The Win32 backend with real windows, on a desktop (on_wine_desktop.sh):
// what a definition makes of a window, what the window reports through the
// event sink, how it goes, web view creation up to the runtime, what the web
// engine is given of the windows, and that the declared capabilities are
// what the backend does.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/user_data_folder.hpp"
#include "platform/win32/system/wide_text.hpp"
#include "platform/win32/webview2/com_ptr.hpp"
#include "platform/win32/webview2/webview2_engine.hpp"
#include "platform/win32/win32_platform.hpp"

namespace kestrel::win32 {
namespace {

namespace fs = std::filesystem;

HWND find_window(const std::string& title) {
  return FindWindowW(L"KestrelWindow", wide_from_utf8(title).c_str());
}

// Runs the loop until `done` holds, or fails after two seconds.
void pump_until(kestrel::EventLoop& loop, const std::function<bool()>& done) {
  const ULONGLONG deadline = GetTickCount64() + 2000;
  std::function<void()> check;
  check = [&] {
    if (done() || GetTickCount64() > deadline) {
      loop.exit(0);
      return;
    }
    Sleep(10);
    loop.post(check);
  };
  (void)loop.run([&] { loop.post(check); });
  EXPECT_TRUE(done()) << "not within two seconds";
}

// Every event a backend sends, as the shell would get them.
struct RecordedEvents {
  std::vector<BackendEvent> all;

  EventSink sink() {
    return [this](BackendEvent event) { all.push_back(std::move(event)); };
  }
  template <typename Kind>
  std::vector<Kind> of(WindowId window) const {
    std::vector<Kind> found;
    for (const BackendEvent& event : all) {
      if (const auto* kind = std::get_if<Kind>(&event.what); kind != nullptr && event.window == window) {
        found.push_back(*kind);
      }
    }
    return found;
  }
};

class Win32Windows : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform.init(events.sink())); }

  RecordedEvents events;
  // The engine without the runtime's loader: windows without web views.
  Win32Platform platform{[](WindowHost& host, EventSink sink) {
    return webview2::make_engine(host, std::move(sink), Error{"no loader in this test"});
  }};
  WindowSystem& windows = platform.window_system();
  WebEngine& engine = platform.web_engine();
};

TEST_F(Win32Windows, ADefinitionsTitleSizeCentringAndIcon) {
  WindowDefinition def;
  def.title = "Fen\xC3\xAAtre \xE2\x80\x93 Velmora";
  def.width = 640;
  def.height = 400;
  def.center = true;
  const std::vector<std::uint8_t> rgba(4 * 3 * 4, 0x80);
  const Image icon{rgba, 4, 3};
  auto id = windows.create_window(def, &icon);
  ASSERT_TRUE(id) << id.error().message;

  EXPECT_EQ(windows.window_title(*id), def.title);
  const auto state = windows.window_state(*id);
  ASSERT_TRUE(state);
  const double scale = state->scale_factor;
  EXPECT_EQ(state->inner.size, (PhysicalSize{static_cast<std::uint32_t>(640 * scale),
                                             static_cast<std::uint32_t>(400 * scale)}));
  EXPECT_TRUE(state->visible);
  EXPECT_TRUE(state->decorated);
  EXPECT_TRUE(state->resizable && state->maximizable && state->minimizable && state->closable);

  const auto monitor = windows.window_monitor(*id);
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
  auto id = windows.create_window(def, nullptr);
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_FALSE(windows.window_state(*id)->visible);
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
  auto id = windows.create_window(def, nullptr);
  ASSERT_TRUE(id) << id.error().message;
  auto state = windows.window_state(*id);
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->resizable);
  EXPECT_FALSE(state->maximizable) << "a window of fixed size cannot be maximised";
  EXPECT_FALSE(state->minimizable);
  EXPECT_FALSE(state->closable);

  HWND handle = find_window("fixed");
  ASSERT_NE(handle, nullptr);
  PostMessageW(handle, WM_CLOSE, 0, 0);
  SetWindowPos(handle, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
  pump_until(platform.loop(), [&] { return true; });
  EXPECT_TRUE(events.of<WindowCloseRequested>(*id).empty());
  EXPECT_TRUE(events.of<WindowDestroyed>(*id).empty()) << "a window that is not closable ignores the close request";
  state = windows.window_state(*id);
  ASSERT_TRUE(state);
  EXPECT_GE(state->inner.size.width, static_cast<std::uint32_t>(500 * state->scale_factor));
  EXPECT_GE(state->inner.size.height, static_cast<std::uint32_t>(300 * state->scale_factor));
}

TEST_F(Win32Windows, ReportsResizesAndAClosingBeforeItIsGone) {
  WindowDefinition def;
  def.title = "reporting";
  auto id = windows.create_window(def, nullptr);
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_TRUE(events.all.empty()) << "what happens while the window is made is its state, not news";
  HWND handle = find_window("reporting");
  ASSERT_NE(handle, nullptr);

  SetWindowPos(handle, nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER);
  RECT client{};
  GetClientRect(handle, &client);
  const auto resized = events.of<WindowResized>(*id);
  ASSERT_FALSE(resized.empty());
  EXPECT_EQ(resized.back().size,
            (PhysicalSize{static_cast<std::uint32_t>(client.right), static_cast<std::uint32_t>(client.bottom)}));

  events.all.clear();
  PostMessageW(handle, WM_CLOSE, 0, 0);
  pump_until(platform.loop(), [&] { return !events.of<WindowDestroyed>(*id).empty(); });
  // The close and the end, in that order, among whatever else the window
  // reports as it goes (its deactivation); the end is the last word.
  std::vector<std::string> told;
  for (const BackendEvent& event : events.all) {
    EXPECT_EQ(event.window, *id);
    if (std::holds_alternative<WindowCloseRequested>(event.what)) told.push_back("close requested");
    if (std::holds_alternative<WindowDestroyed>(event.what)) told.push_back("destroyed");
  }
  EXPECT_EQ(told, (std::vector<std::string>{"close requested", "destroyed"}));
  ASSERT_FALSE(events.all.empty());
  EXPECT_TRUE(std::holds_alternative<WindowDestroyed>(events.all.back().what));
  EXPECT_FALSE(windows.window_title(*id)) << "gone";
  EXPECT_FALSE(IsWindow(handle));
}

TEST_F(Win32Windows, CloseAllWindowsDestroysEachReportingItsEnd) {
  std::vector<WindowId> made;
  for (const char* title : {"first", "second"}) {
    WindowDefinition def;
    def.title = title;
    auto id = windows.create_window(def, nullptr);
    ASSERT_TRUE(id) << id.error().message;
    made.push_back(*id);
  }
  ASSERT_NE(made[0], made[1]);
  windows.close_all_windows();
  for (WindowId id : made) EXPECT_EQ(events.of<WindowDestroyed>(id).size(), 1u) << "window " << id;
  EXPECT_EQ(find_window("first"), nullptr);
  EXPECT_EQ(find_window("second"), nullptr);
}

TEST_F(Win32Windows, ToggleMaximizeMaximisesAndRestores) {
  WindowDefinition def;
  def.title = "toggling";
  auto id = windows.create_window(def, nullptr);
  ASSERT_TRUE(id) << id.error().message;
  ASSERT_TRUE(windows.toggle_maximize(*id));
  EXPECT_TRUE(windows.window_state(*id)->maximized);
  ASSERT_TRUE(windows.toggle_maximize(*id));
  EXPECT_FALSE(windows.window_state(*id)->maximized);
  EXPECT_EQ(windows.toggle_maximize(*id + 1).error().message, "no window " + std::to_string(*id + 1));
}

// Each flag against what the backend does with a real window: what it
// declares it can do works, and what it declares it cannot is refused with
// the one refusal text (or, for the members with no answer, changes
// nothing and reports nothing).
TEST_F(Win32Windows, TheDeclaredCapabilitiesAreWhatTheBackendDoes) {
  const Capabilities declared = platform.capabilities();
  WindowDefinition def;
  def.title = "capable";
  auto id = windows.create_window(def, nullptr);
  ASSERT_TRUE(id) << id.error().message;
  HWND handle = find_window("capable");
  ASSERT_NE(handle, nullptr);

  ASSERT_TRUE(declared.window_position);
  RECT frame{};
  GetWindowRect(handle, &frame);
  EXPECT_EQ(windows.window_state(*id)->outer.position, (PhysicalPosition{frame.left, frame.top}));

  ASSERT_TRUE(declared.cursor_position);
  POINT pointer{};
  ASSERT_TRUE(GetCursorPos(&pointer));
  EXPECT_EQ(windows.cursor_position(), (DesktopPoint{static_cast<double>(pointer.x), static_cast<double>(pointer.y)}));

  // Dragging is there: with no button held it answers why not, not that it
  // is unsupported.
  ASSERT_TRUE(declared.window_dragging);
  EXPECT_EQ(windows.start_dragging(*id).error().message, kNoHeldButtonText);

  // Menus are there: a bar is the window's menu (win32_menus_test.cpp has the rest).
  ASSERT_TRUE(declared.menus);
  MenuEntry menu;
  menu.handle = 1;
  menu.kind = MenuKind::menu;
  ASSERT_TRUE(windows.set_menu_bar(*id, menu));
  EXPECT_NE(GetMenu(handle), nullptr);
  ASSERT_TRUE(windows.set_menu_bar(*id, std::nullopt));
  EXPECT_EQ(GetMenu(handle), nullptr);

  // Without the loader, no web views; a window without one answers so.
  EXPECT_FALSE(declared.web_views);
  EXPECT_FALSE(declared.inspector);
  EXPECT_FALSE(declared.process_control);
  EXPECT_FALSE(declared.file_drops);
  EXPECT_EQ(engine.create_webview(*id, WebViewSpec{}).error().message, "no loader in this test");
  for (const auto& [member, answer] : std::vector<std::pair<const char*, Result<void>>>{
           {"load_url", engine.load_url(*id, "https://example.com/")},
           {"reload", engine.reload(*id)},
           {"end_web_process", engine.end_web_process(*id)},
           {"toggle_inspector", engine.toggle_inspector(*id)},
       }) {
    ASSERT_FALSE(answer) << member;
    EXPECT_EQ(answer.error().message, "no web view in window " + std::to_string(*id)) << member;
  }
  EXPECT_FALSE(engine.webview_bounds(*id));
  engine.evaluate_script(*id, "1");
  engine.send_to_page(*id, "0\n1");

  EXPECT_FALSE(declared.network_watching);
  platform.desktop_services().watch_network();
  pump_until(platform.loop(), [] { return true; });
  EXPECT_TRUE(events.of<NetworkReachable>(0).empty());
}

// An engine that records what it is given of the windows, as an adapter
// for the web view runtime would use it.
struct WatchingEngine final : Win32WebEngine {
  WatchingEngine(WindowHost& host, EventSink events) : windows(host), sink(std::move(events)) {}
  void declare(Capabilities&) const override {}
  PlatformConventions conventions() const override { return kWindowsConventions; }
  Result<void> create_webview(WindowId window, WebViewSpec) override {
    handles.push_back(windows.window_handle(window));
    // What a web view reports goes out through the backend's one sink.
    sink(BackendEvent{window, DocumentCommitted{"http://kestrel.localhost/"}});
    return {};
  }
  void evaluate_script(WindowId, std::string) override {}
  void send_to_page(WindowId, std::string) override {}
  Result<void> load_url(WindowId, const std::string&) override { return {}; }
  Result<void> reload(WindowId) override { return {}; }
  Result<void> end_web_process(WindowId) override { return {}; }
  std::optional<PhysicalRect> webview_bounds(WindowId) const override { return std::nullopt; }
  Result<void> toggle_inspector(WindowId) override { return {}; }

  WindowHost& windows;
  EventSink sink;
  std::vector<HWND> handles;  // as create_webview found them
};

TEST(Win32Engine, SeesEachWindowsHandleAndHearsItGoBeforeTheShell) {
  RecordedEvents events;
  WatchingEngine* engine = nullptr;
  Win32Platform platform([&](WindowHost& windows, EventSink sink) {
    auto made = std::make_unique<WatchingEngine>(windows, std::move(sink));
    engine = made.get();
    return made;
  });
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(&platform.web_engine(), engine);
  ASSERT_TRUE(platform.init(events.sink()));

  WindowDefinition def;
  def.title = "hosting";
  auto id = platform.window_system().create_window(def, nullptr);
  ASSERT_TRUE(id) << id.error().message;
  ASSERT_TRUE(platform.web_engine().create_webview(*id, WebViewSpec{}));
  EXPECT_EQ(engine->handles, std::vector<HWND>{find_window("hosting")});
  ASSERT_EQ(events.of<DocumentCommitted>(*id).size(), 1u);
  EXPECT_EQ(engine->windows.window_handle(*id + 1), nullptr);

  // Told while the window is still there, and before the shell hears of
  // its end.
  std::vector<WindowId> going;
  bool still_there = false;
  std::size_t shell_told = 0;
  engine->windows.watch_windows_going([&](WindowId window) {
    going.push_back(window);
    still_there = IsWindow(engine->windows.window_handle(window)) != FALSE;
    shell_told = events.of<WindowDestroyed>(window).size();
  });
  platform.window_system().close_all_windows();
  EXPECT_EQ(going, std::vector<WindowId>{*id});
  EXPECT_TRUE(still_there);
  EXPECT_EQ(shell_told, 0u);
  EXPECT_EQ(events.of<WindowDestroyed>(*id).size(), 1u);
  EXPECT_EQ(engine->windows.window_handle(*id), nullptr) << "gone";
}

// A child that fills the client area hears of each change before the
// shell does, so it has followed by the time the shell looks.
TEST(Win32Engine, HearsItsWindowsChangeBeforeTheShell) {
  RecordedEvents events;
  WatchingEngine* engine = nullptr;
  Win32Platform platform([&](WindowHost& windows, EventSink sink) {
    auto made = std::make_unique<WatchingEngine>(windows, std::move(sink));
    engine = made.get();
    return made;
  });
  ASSERT_TRUE(platform.init(events.sink()));
  WindowDefinition def;
  def.title = "changing";
  auto id = platform.window_system().create_window(def, nullptr);
  ASSERT_TRUE(id) << id.error().message;
  HWND handle = find_window("changing");
  ASSERT_NE(handle, nullptr);

  struct Heard {
    WindowChange change;
    std::size_t shell_resizes;  // WindowResized the shell had by then
  };
  std::vector<Heard> heard;
  engine->windows.watch_windows_changing([&](WindowId window, WindowChange change) {
    EXPECT_EQ(window, *id);
    heard.push_back({change, events.of<WindowResized>(window).size()});
  });
  const auto heard_of = [&](WindowChange change) {
    return std::count_if(heard.begin(), heard.end(), [&](const Heard& h) { return h.change == change; });
  };

  const std::size_t resizes_before = events.of<WindowResized>(*id).size();
  SetWindowPos(handle, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_EQ(heard_of(WindowChange::resized), 1);
  EXPECT_EQ(heard.back().shell_resizes, resizes_before) << "the shell was told first";
  EXPECT_EQ(events.of<WindowResized>(*id).size(), resizes_before + 1);

  SetWindowPos(handle, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(heard_of(WindowChange::moved), 1);
  ShowWindow(handle, SW_MINIMIZE);
  EXPECT_GE(heard_of(WindowChange::minimized), 1);
  const std::size_t restored_from = heard.size();
  ShowWindow(handle, SW_RESTORE);
  EXPECT_TRUE(std::any_of(heard.begin() + static_cast<std::ptrdiff_t>(restored_from), heard.end(),
                          [](const Heard& h) { return h.change == WindowChange::resized; }))
      << "restored to its size";
  SetFocus(handle);
  EXPECT_GE(heard_of(WindowChange::focused), 1);
  platform.window_system().close_all_windows();
}

// Web view creation up to the runtime, over a loader that records what it
// is asked: a runtime is always said to be installed (a dialog would hold
// the test until its timeout; the start-up smoke test shows that one), and
// the environment is never made.
struct RecordingLoader {
  struct Asked {
    std::optional<std::wstring> folder;
    std::wstring arguments;
  };
  std::vector<Asked> environments;
  int versions_asked = 0;
  std::vector<webview2::ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>> pending;

  webview2::Loader loader() {
    webview2::Loader made;
    made.available_version = [this](PCWSTR, LPWSTR* version) -> HRESULT {
      ++versions_asked;
      const std::wstring text = L"156.0.4314.35";
      *version = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
      std::copy(text.c_str(), text.c_str() + text.size() + 1, *version);
      return S_OK;
    };
    made.create_environment = [this](PCWSTR, PCWSTR folder, ICoreWebView2EnvironmentOptions* options,
                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) -> HRESULT {
      LPWSTR arguments = nullptr;
      EXPECT_EQ(options->get_AdditionalBrowserArguments(&arguments), S_OK);
      environments.push_back({folder ? std::optional<std::wstring>(folder) : std::nullopt, arguments ? arguments : L""});
      CoTaskMemFree(arguments);
      pending.push_back(webview2::ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::retain(done));
      return S_OK;
    };
    return made;
  }
};

class Win32WebViews : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform.init(events.sink()));
    for (const char* title : {"first", "second"}) {
      WindowDefinition def;
      def.title = title;
      auto id = platform.window_system().create_window(def, nullptr);
      ASSERT_TRUE(id) << id.error().message;
      windows.push_back(*id);
    }
  }

  RecordingLoader recorded;
  RecordedEvents events;
  Win32Platform platform{[this](WindowHost& host, EventSink sink) {
    return webview2::make_engine(host, std::move(sink), recorded.loader());
  }};
  WebEngine& engine = platform.web_engine();
  std::vector<WindowId> windows;
};

TEST_F(Win32WebViews, TheProfileFolderIsMadeThenTheRuntimeAskedForAnEnvironmentWithTheDefaultArguments) {
  const auto local = local_app_data_folder();
  ASSERT_TRUE(local);
  const fs::path folder = *local / L"org.example.kestrel-test";
  fs::remove_all(folder);
  WebViewSpec spec;
  spec.app_identifier = "org.example.kestrel-test";
  spec.url = "https://example.com/";
  ASSERT_TRUE(engine.create_webview(windows[0], spec));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(recorded.versions_asked, 1);
  ASSERT_EQ(recorded.environments.size(), 1u);
  EXPECT_EQ(recorded.environments[0].folder, folder.native());
  EXPECT_EQ(recorded.environments[0].arguments,
            L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");
  // Still being made: no bounds yet, and a second web view is refused.
  EXPECT_FALSE(engine.webview_bounds(windows[0]));
  EXPECT_EQ(engine.create_webview(windows[0], spec).error().message,
            "window " + std::to_string(windows[0]) + " already has a web view");
  fs::remove_all(folder);
}

// One environment per folder: the runtime runs one browser process for
// each, with the options of the first.
TEST_F(Win32WebViews, WebViewsOfOneFolderShareTheirEnvironment) {
  wchar_t temp[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  const fs::path named = fs::path(temp) / L"kestrel-named-profile" / L"inner";
  fs::remove_all(named.parent_path());
  WebViewSpec own;
  own.app_identifier = "org.example.kestrel-named";
  own.data_dir = named;
  own.additional_browser_args = "--enable-features=Something";
  ASSERT_TRUE(engine.create_webview(windows[0], own));
  ASSERT_TRUE(engine.create_webview(windows[1], own));
  ASSERT_EQ(recorded.environments.size(), 1u);
  EXPECT_EQ(recorded.environments[0].folder, named.native());
  EXPECT_EQ(recorded.environments[0].arguments, L"--enable-features=Something");
  EXPECT_TRUE(fs::is_directory(named));
  EXPECT_FALSE(fs::exists(*local_app_data_folder() / L"org.example.kestrel-named"));
  fs::remove_all(named.parent_path());
}

TEST_F(Win32WebViews, AFolderThatCannotBeMadeFailsBeforeTheRuntimeIsAskedFor) {
  const fs::path blocked = *local_app_data_folder() / L"org.example.kestrel-blocked";
  fs::remove_all(blocked);
  std::ofstream(blocked) << "a file where the folder belongs";
  WebViewSpec spec;
  spec.app_identifier = "org.example.kestrel-blocked";
  const Result<void> made = engine.create_webview(windows[0], spec);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message.rfind("failed to create folder `" + blocked.string() + "`: ", 0), 0u)
      << made.error().message;
  EXPECT_TRUE(made.error().message.ends_with(" (os error 183)")) << made.error().message;
  EXPECT_EQ(recorded.versions_asked, 0);
  EXPECT_TRUE(recorded.environments.empty());
  fs::remove(blocked);
}

// The window follows its web view's creation: one closed meanwhile leaves
// nothing behind when the runtime answers late.
TEST_F(Win32WebViews, AWindowClosedWhileItsEnvironmentIsMadeIsForgotten) {
  WebViewSpec spec;
  spec.app_identifier = "org.example.kestrel-closing";
  ASSERT_TRUE(engine.create_webview(windows[0], spec));
  platform.window_system().close_all_windows();
  ASSERT_EQ(recorded.pending.size(), 1u);
  // The runtime answers after all, with a failure: nothing is left to tell.
  EXPECT_EQ(recorded.pending[0]->Invoke(E_ABORT, nullptr), S_OK);
  EXPECT_EQ(engine.load_url(windows[0], "https://example.com/").error().message,
            "no web view in window " + std::to_string(windows[0]));
  fs::remove_all(*local_app_data_folder() / L"org.example.kestrel-closing");
}

}  // namespace
}  // namespace kestrel::win32
