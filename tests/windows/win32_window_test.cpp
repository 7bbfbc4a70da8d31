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
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/top_level_windows.hpp"
#include "platform/win32/user_data_folder.hpp"
#include "platform/win32/system/wide_text.hpp"
#include "platform/win32/webview2/com_ptr.hpp"
#include "platform/win32/webview2/webview2_engine.hpp"
#include "platform/win32/win32_platform.hpp"
#include "recorded_events.hpp"

namespace kestrel::win32 {
namespace {

namespace fs = std::filesystem;

// Looks only among top-level windows of the class `KestrelWindow`, so a window made with its own
// `window_classname` is not found here; those tests go through `handle_of`. Null means no such
// window, which the tests use both as a failure and as proof that a window is gone.
HWND find_window(const std::string& title) {
  return FindWindowW(L"KestrelWindow", wide_from_utf8(title).c_str());
}

// Runs the loop until `done` holds, or fails after two seconds.
void pump_until(kestrel::EventLoop& loop, const std::function<bool()>& done) {
  // The 64-bit tick count does not wrap after 49.7 days as the 32-bit one does, so comparing it
  // with `deadline` needs no special case.
  const ULONGLONG deadline = GetTickCount64() + 2000;
  std::function<void()> check;
  // The function is declared before it is assigned so that the lambda can post itself again by
  // reference. Both live in this frame, which stays in place while `run` blocks, and no further
  // check is posted once `exit` has been called.
  check = [&] {
    if (done() || GetTickCount64() > deadline) {
      loop.exit(0);
      return;
    }
    // This blocks the loop's own thread for a moment, which keeps the polling from spinning.
    // Messages are handled between two checks, not during the sleep.
    Sleep(10);
    loop.post(check);
  };
  (void)loop.run([&] { loop.post(check); });
  // The condition is evaluated once more after the loop, so running into the deadline is what
  // fails here. `done` is therefore called several times and must not change anything.
  EXPECT_TRUE(done()) << "not within two seconds";
}

using kestrel::test::RecordedEvents;

// Member order matters: members are destroyed in reverse, so `platform` goes before `events`, and
// anything it reports on its way out still finds the recorder. `windows` and `engine` are
// references into `platform` and must come after it.
class Win32Windows : public ::testing::Test {
 protected:
  // A fatal failure in `SetUp` makes gtest skip the test body, so no test runs on a platform that
  // failed to start.
  void SetUp() override { ASSERT_TRUE(platform.init(events.sink())); }

  // Goes from the id to the handle without title or class, so it also works for windows whose
  // class name is their own. The cast is unchecked and relies on the platform's window system
  // being a `Win32WindowSystem`.
  HWND handle_of(WindowId id) { return static_cast<Win32WindowSystem&>(windows).window_handle(id); }

  RecordedEvents events;
  // The engine without the runtime's loader: windows without web views.
  Win32Platform platform{[](WindowHost& host, EventSink sink) {
    // An error takes the place of a loader. Its text is what `create_webview` answers later, which
    // the capabilities test compares word for word.
    return webview2::make_engine(host, std::move(sink), Error{"no loader in this test"});
  }};
  WindowSystem& windows = platform.window_system();
  WebEngine& engine = platform.web_engine();
};

TEST_F(Win32Windows, ADefinitionsTitleSizeCentringAndIcon) {
  WindowDefinition def;
  // The title holds characters outside ASCII, written as UTF-8 bytes. It has to survive the
  // conversion to UTF-16 and back to compare equal below, and `find_window` converts it once more
  // to find the window.
  def.title = "Fen\xC3\xAAtre \xE2\x80\x93 Velmora";
  def.width = 640;
  def.height = 400;
  def.center = true;
  // Four by three pixels of four bytes each, 48 bytes in all. The image is neither square nor of a
  // usual icon size, so the window's icons cannot depend on either.
  const std::vector<std::uint8_t> rgba(4 * 3 * 4, 0x80);
  const Image icon{rgba, 4, 3};
  auto id = windows.create_window(def, &icon);
  ASSERT_TRUE(id) << id.error().message;

  EXPECT_EQ(windows.window_title(*id), def.title);
  const auto state = windows.window_state(*id);
  ASSERT_TRUE(state);
  const double scale = state->scale_factor;
  // The definition's size is logical and is the client area's, not the frame's. The product is cut
  // to whole pixels: at a scale of 1.25, 640 by 400 becomes 800 by 500.
  EXPECT_EQ(state->inner.size, (PhysicalSize{static_cast<std::uint32_t>(640 * scale),
                                             static_cast<std::uint32_t>(400 * scale)}));
  EXPECT_TRUE(state->visible);
  EXPECT_TRUE(state->decorated);
  EXPECT_TRUE(state->resizable && state->maximizable && state->minimizable && state->closable);

  const auto monitor = windows.window_monitor(*id);
  ASSERT_TRUE(monitor);
  const PhysicalRect& work = monitor->work_area;
  const PhysicalRect& frame = state->outer;
  // Centring is measured with the outer frame inside the work area, so a taskbar shifts the
  // centre. The unsigned sizes are cast to int first, because mixed arithmetic would turn a
  // negative coordinate into a huge unsigned number.
  const int left_gap = frame.position.x - work.position.x;
  const int right_gap = (work.position.x + static_cast<int>(work.size.width)) -
                        (frame.position.x + static_cast<int>(frame.size.width));
  const int top_gap = frame.position.y - work.position.y;
  const int bottom_gap = (work.position.y + static_cast<int>(work.size.height)) -
                         (frame.position.y + static_cast<int>(frame.size.height));
  // One pixel of difference is allowed because an odd remainder cannot be halved: 637 spare pixels
  // split into 318 and 319.
  EXPECT_LE(std::abs(left_gap - right_gap), 1) << left_gap << " / " << right_gap;
  EXPECT_LE(std::abs(top_gap - bottom_gap), 1) << top_gap << " / " << bottom_gap;

  HWND handle = find_window(def.title);
  ASSERT_NE(handle, nullptr);
  // The answer is the icon handle set on the window itself, and zero when there is none. The large
  // and the small icon are separate settings, so each is asked for.
  EXPECT_NE(SendMessageW(handle, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(handle, WM_GETICON, ICON_SMALL, 0), 0);
}

TEST_F(Win32Windows, AnInvisibleWindowStaysHidden) {
  WindowDefinition def;
  def.title = "hidden";
  def.visible = false;
  auto id = windows.create_window(def, nullptr);
  ASSERT_TRUE(id) << id.error().message;
  // The state is asked of the window after creation, so this also catches a window that was shown
  // for a moment and stayed visible.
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
  // The definition does not touch `maximizable`. It comes out false because `resizable` is false,
  // so the reported state can differ from the fields as they were given.
  EXPECT_FALSE(state->maximizable) << "a window of fixed size cannot be maximised";
  EXPECT_FALSE(state->minimizable);
  EXPECT_FALSE(state->closable);

  HWND handle = find_window("fixed");
  ASSERT_NE(handle, nullptr);
  // Posted, not sent, so the close request waits in the thread's queue until the loop runs.
  // `SetWindowPos` below takes effect at once.
  PostMessageW(handle, WM_CLOSE, 0, 0);
  // 100 by 100 for the whole frame is well under the minimum of 500 by 300 for the client area.
  // The size checks at the end show that the limit also holds for a size set by program, not only
  // for a drag with the mouse.
  SetWindowPos(handle, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
  // The condition holds from the start, because there is no event to wait for: the test is about a
  // close request that leads to nothing. The loop ends at its first check.
  pump_until(platform.loop(), [&] { return true; });
  EXPECT_TRUE(events.of<WindowCloseRequested>(*id).empty());
  EXPECT_TRUE(events.of<WindowDestroyed>(*id).empty()) << "a window that is not closable ignores the close request";
  state = windows.window_state(*id);
  ASSERT_TRUE(state);
  // The limits are logical like the size: at a scale of 1.5 the client area must be at least 750
  // by 450 pixels.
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

  // The window belongs to this thread, so its size messages are handled inside this call and the
  // event is there without running the loop. 700 by 500 is the outer frame, while the event
  // carries the client size; hence the comparison with `GetClientRect`, whose left and top are
  // zero.
  SetWindowPos(handle, nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER);
  RECT client{};
  GetClientRect(handle, &client);
  const auto resized = events.of<WindowResized>(*id);
  ASSERT_FALSE(resized.empty());
  EXPECT_EQ(resized.back().size,
            (PhysicalSize{static_cast<std::uint32_t>(client.right), static_cast<std::uint32_t>(client.bottom)}));

  // Drops the resize events, so that the list checked below holds only what the closing itself
  // caused.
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
  // The id outlives its window: asking for a window that has been destroyed gives an empty answer
  // instead of a stale title.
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
  // The count per id below only means something if the two windows have different ids.
  ASSERT_NE(made[0], made[1]);
  // Works without the loop: both windows are destroyed and their ends reported by the time this
  // returns, since the checks follow directly.
  windows.close_all_windows();
  // Exactly one event for each window. A second one would mean that both the closing and the
  // destruction of the window reported its end.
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
  // This platform has made a single window, so the next number names none. The error quotes the id
  // that was asked for.
  EXPECT_EQ(windows.toggle_maximize(*id + 1).error().message, "no window " + std::to_string(*id + 1));
}

// Each flag against what the backend does with a real window: what it
// declares it can do works, and what it declares it cannot is refused with
// the one refusal text (or, for the members with no answer, changes
// nothing and reports nothing).
TEST_F(Win32Windows, TheDeclaredCapabilitiesAreWhatTheBackendDoes) {
  // Taken once at the start. Each block below first asserts the flag and then tries the behaviour,
  // so a flag that is switched without its feature, or the other way round, fails at its own
  // block.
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
  // The outer position is the frame's top left corner in desktop coordinates, just as
  // `GetWindowRect` gives it, with no scaling in between.
  EXPECT_EQ(windows.window_state(*id)->outer.position, (PhysicalPosition{frame.left, frame.top}));

  ASSERT_TRUE(declared.cursor_position);
  POINT pointer{};
  ASSERT_TRUE(GetCursorPos(&pointer));
  // Comparing doubles for equality works here because whole pixel numbers are represented exactly.
  // The pointer must not move between the two queries.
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
  // A menu with no entries is enough to make a bar. Passing `std::nullopt` afterwards takes it off
  // again, and `GetMenu` shows both steps on the real window.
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
  // All four calls run while the list is built, before the first answer is looked at. The member's
  // name goes along so that a failure says which call it was.
  for (const auto& [member, answer] : std::vector<std::pair<const char*, Result<void>>>{
           {"load_url", engine.load_url(*id, "https://example.com/")},
           {"reload", engine.reload(*id)},
           {"end_web_process", engine.end_web_process(*id)},
           {"toggle_inspector", engine.toggle_inspector(*id)},
       }) {
    // Fatal, because the next line reads the error, which only a refused call has.
    ASSERT_FALSE(answer) << member;
    EXPECT_EQ(answer.error().message, "no web view in window " + std::to_string(*id)) << member;
  }
  EXPECT_FALSE(engine.webview_bounds(*id));
  // These two return nothing, so there is no refusal to compare. Calling them shows that they come
  // back quietly for a window without a web view.
  engine.evaluate_script(*id, "1");
  engine.send_to_page(*id, "0\n1");

  // Wine's Network List Manager takes the listener but never reports a
  // change, so nothing arrives here (the listener's own cases are in
  // network_watch_test.cpp).
  EXPECT_TRUE(declared.network_watching);
  platform.desktop_services().watch_network();
  pump_until(platform.loop(), [] { return true; });
  // Looked up under window 0, since reachability concerns no particular window: `watch_network` is
  // not given one either.
  EXPECT_TRUE(events.of<NetworkReachable>(0).empty());
}

// The user's light or dark choice for applications, as the system keeps it.
void set_user_theme(Theme theme) {
  // Writes to the registry, which outlives the test and the process, so tests that switch to dark
  // must switch back to light at their end. Writing alone tells no window; `announce_theme_change`
  // does that.
  HKEY key = nullptr;
  // Opens the key, or creates it when the user has none yet. The fatal assertion leaves only this
  // helper, not the test that called it.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                            nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The setting asks whether light is used, so light is 1 and dark is 0. It must be a 32-bit value
  // to match `REG_DWORD`.
  const DWORD light = theme == Theme::light ? 1 : 0;
  RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&light), sizeof(light));
  RegCloseKey(key);
}

// What the system sends every top-level window when that choice changes.
void announce_theme_change() {
  // Windows of this thread handle the message before the call returns, so their events can be
  // checked right after it. The broadcast reaches other programs' windows as well; the limit of
  // 2000 milliseconds keeps one that hangs from holding the test for good.
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"),
                      SMTO_NORMAL, 2000, &answer);
}

// True when `upper` is above `lower` in the z-order.
bool above(HWND upper, HWND lower) {
  // Walks downward from the window just below `upper` until it meets `lower` or runs out of
  // windows. Windows between the two do not matter, and a window is not above itself.
  for (HWND next = GetWindow(upper, GW_HWNDNEXT); next != nullptr; next = GetWindow(next, GW_HWNDNEXT)) {
    if (next == lower) return true;
  }
  return false;
}

COLORREF client_pixel(HWND window) {
  // Forces the background to be erased and painted before the call returns. Without it the pixel
  // could still show what was on the screen before the window painted itself.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  HDC dc = GetDC(window);
  // Client coordinates, so the frame does not count. The client area must be larger than ten
  // pixels each way, which the 300 by 200 of the cases ensures.
  const COLORREF pixel = GetPixel(dc, 10, 10);
  ReleaseDC(window, dc);
  return pixel;
}

TEST_F(Win32Windows, DefinitionFieldsShowInTheWindow) {
  // One row per field: `change` sets what the row is about on top of a common definition, and
  // `check` gets the real handle and the state read right after creation.
  struct Case {
    const char* name;
    std::function<void(WindowDefinition&)> change;
    std::function<void(HWND, const WindowState&)> check;
  };
  const Case cases[] = {
      {"fullscreen covers its monitor without a frame", [](WindowDefinition& d) { d.fullscreen = true; },
       [&](HWND handle, const WindowState& state) {
         EXPECT_TRUE(state.fullscreen);
         EXPECT_FALSE(state.maximized);
         // Compared with the monitor's full bounds and not its work area, since a fullscreen
         // window also covers the taskbar. That outer and inner are the same rectangle is what
         // shows there is no frame.
         const auto monitor = monitor_of_window(handle);
         EXPECT_EQ(state.outer, monitor.bounds);
         EXPECT_EQ(state.inner, monitor.bounds) << "no frame";
         EXPECT_TRUE(state.decorated) << "its frame only put away, as on GTK";
       }},
      {"fullscreen wins over maximized and the size limits",
       [](WindowDefinition& d) {
         // Both competing settings are given on purpose: a maximised window would keep to the work
         // area, and the limits would cap the client area at 300 by 200. Neither may show in the
         // result.
         d.fullscreen = true;
         d.maximized = true;
         d.max_width = 300;
         d.max_height = 200;
       },
       [&](HWND handle, const WindowState& state) {
         EXPECT_TRUE(state.fullscreen);
         EXPECT_EQ(state.outer, monitor_of_window(handle).bounds);
       }},
      {"not fullscreen", [](WindowDefinition&) {},
       [](HWND, const WindowState& state) { EXPECT_FALSE(state.fullscreen); }},
      {"without decorations", [](WindowDefinition& d) { d.decorations = false; },
       [](HWND, const WindowState& state) { EXPECT_FALSE(state.decorated); }},
      {"preventOverflow keeps a large window on its monitor",
       [](WindowDefinition& d) {
         // Larger than the desktop the test expects, and set off from the corner, so both size and
         // position have something to correct.
         d.width = 5000;
         d.height = 4000;
         d.x = 200;
         d.y = 100;
         d.prevent_overflow = OverflowMargin{20, 10};
       },
       [&](HWND handle, const WindowState& state) {
         // The margin is taken off the work area and the result is the size of the whole frame: on
         // a work area of 1280 by 720 the window becomes 1260 by 710. The position only has to
         // stay right of and below the area's corner.
         const PhysicalRect work = monitor_of_window(handle).work_area;
         EXPECT_GE(state.outer.position.x, work.position.x);
         EXPECT_GE(state.outer.position.y, work.position.y);
         EXPECT_EQ(state.outer.size.width, work.size.width - 20);
         EXPECT_EQ(state.outer.size.height, work.size.height - 10);
       }},
      {"backgroundColor paints the client area, without its alpha",
       [](WindowDefinition& d) { d.background_color = Color{0x12, 0x80, 0xEF, 0x40}; },
       [](HWND handle, const WindowState&) { EXPECT_EQ(client_pixel(handle), RGB(0x12, 0x80, 0xEF)); }},
      {"transparent paints it clear, whatever the colour",
       [](WindowDefinition& d) {
         // An opaque white is set along with it, so that a background colour winning over
         // transparency would show as white instead of black.
         d.transparent = true;
         d.background_color = Color{0xFF, 0xFF, 0xFF, 0xFF};
       },
       [](HWND handle, const WindowState&) { EXPECT_EQ(client_pixel(handle), RGB(0, 0, 0)); }},
      {"the class's background otherwise", [](WindowDefinition&) {},
       [](HWND handle, const WindowState&) { EXPECT_EQ(client_pixel(handle), GetSysColor(COLOR_WINDOW)); }},
      {"windowClassname names the window class",
       [](WindowDefinition& d) { d.window_classname = "VelmoraMainWindow"; },
       [](HWND handle, const WindowState&) {
         wchar_t name[64] = {};
         GetClassNameW(handle, name, 64);
         EXPECT_STREQ(name, L"VelmoraMainWindow");
       }},
      {"skipTaskbar: owned by a hidden window", [](WindowDefinition& d) { d.skip_taskbar = true; },
       [](HWND handle, const WindowState&) {
         // Windows gives a taskbar button to a visible top-level window that has no owner, or to
         // one with `WS_EX_APPWINDOW`. Staying off the taskbar therefore needs both: an owner,
         // itself hidden, and the style not set.
         HWND owner = GetWindow(handle, GW_OWNER);
         ASSERT_NE(owner, nullptr);
         EXPECT_FALSE(IsWindowVisible(owner));
         EXPECT_EQ(GetWindowLongPtrW(handle, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
       }},
      {"on the taskbar: no owner", [](WindowDefinition&) {},
       [](HWND handle, const WindowState&) { EXPECT_EQ(GetWindow(handle, GW_OWNER), nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowDefinition def;
    def.title = c.name;
    def.width = 300;
    def.height = 200;
    c.change(def);
    auto id = windows.create_window(def, nullptr);
    ASSERT_TRUE(id) << id.error().message;
    const auto state = windows.window_state(*id);
    ASSERT_TRUE(state);
    // Uses the id's handle, not `find_window`, because one of the cases changes the window class
    // that `find_window` searches by.
    c.check(handle_of(*id), *state);
    // Each case starts with no window left over. A fullscreen window from an earlier row would
    // otherwise lie over the next one.
    windows.close_all_windows();
  }
}

TEST_F(Win32Windows, AWindowClassNameTakenByAnotherKindOfWindowIsRefused) {
  WindowDefinition def;
  def.title = "taken";
  def.window_classname = "KestrelTaskWindow";  // the message loop's own
  auto id = windows.create_window(def, nullptr);
  // The refusal depends on whose class it is, not merely on the name being in use: the same
  // definition goes through below once it names the class the shell's windows share.
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message, "the window class name `KestrelTaskWindow` is taken");
  def.window_classname = "KestrelWindow";  // the shell windows' own: shared
  EXPECT_TRUE(windows.create_window(def, nullptr));
}

TEST_F(Win32Windows, AnAlwaysOnBottomWindowStaysBelowTheOthers) {
  WindowDefinition bottom;
  bottom.title = "bottom";
  bottom.always_on_bottom = true;
  WindowDefinition other;
  other.title = "other";
  // The ordinary window is made first. A new window normally opens on top, so the other one, made
  // after it, would lie above it if nothing held it down.
  auto other_id = windows.create_window(other, nullptr);
  auto bottom_id = windows.create_window(bottom, nullptr);
  ASSERT_TRUE(other_id && bottom_id);
  HWND low = handle_of(*bottom_id);
  HWND high = handle_of(*other_id);
  EXPECT_TRUE(above(high, low)) << "made last, still below";
  // Three ways up are tried in turn: being made last, an explicit raise, and activation, which
  // normally brings a window to the front.
  SetWindowPos(low, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(above(high, low)) << "raised";
  SetForegroundWindow(low);
  EXPECT_TRUE(above(high, low)) << "activated";
  // The rule works on the window's own moves only. It does not push the window back to the very
  // end when another one is sent there, so two such windows need not fight over the last place.
  SetWindowPos(high, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_TRUE(above(low, high)) << "another window can still be put below it";
}

// The theme a window reports, and the changes of the user's choice it
// reports: a window that forces a theme keeps it.
TEST_F(Win32Windows, TheThemeIsTheDefinitionsElseTheUsersFollowedAsItChanges) {
  // Set before the windows are made, because the stored choice may be anything at this point and
  // the first window takes its theme from it.
  set_user_theme(Theme::light);
  WindowId following = 0;
  WindowId forced_light = 0;
  WindowId forced_dark = 0;
  // Each pair joins the variable that receives the id with the theme to force; an empty optional
  // leaves the choice to the user's setting. The ids are written through the pointers, so the
  // named variables are filled after the loop.
  for (auto [id, theme] : {std::pair{&following, std::optional<Theme>{}}, std::pair{&forced_light, std::optional{Theme::light}},
                           std::pair{&forced_dark, std::optional{Theme::dark}}}) {
    WindowDefinition def;
    def.title = "themed";
    def.theme = theme;
    auto made = windows.create_window(def, nullptr);
    ASSERT_TRUE(made) << made.error().message;
    *id = *made;
  }
  const auto theme_of = [&](WindowId id) { return windows.window_state(id)->theme; };
  EXPECT_EQ(theme_of(following), Theme::light);
  EXPECT_EQ(theme_of(forced_light), Theme::light);
  EXPECT_EQ(theme_of(forced_dark), Theme::dark);

  set_user_theme(Theme::dark);
  announce_theme_change();
  EXPECT_EQ(theme_of(following), Theme::dark);
  EXPECT_EQ(theme_of(forced_light), Theme::light);
  // One announcement gives one event, and only to the window that follows the user. The forced
  // ones get the same broadcast but their theme stays as it was, so they have nothing to report.
  ASSERT_EQ(events.of<WindowThemeChanged>(following).size(), 1u);
  EXPECT_EQ(events.of<WindowThemeChanged>(following)[0].theme, Theme::dark);
  EXPECT_TRUE(events.of<WindowThemeChanged>(forced_light).empty());
  EXPECT_TRUE(events.of<WindowThemeChanged>(forced_dark).empty());

  // The stored choice is still dark, so the window has to compare it with the theme it last had.
  // Reporting on the message alone would make this a second event.
  announce_theme_change();
  EXPECT_EQ(events.of<WindowThemeChanged>(following).size(), 1u) << "the same choice again is no change";
  set_user_theme(Theme::light);
  announce_theme_change();
  // The events are not cleared in between, so this counts both changes and index 1 is the return
  // to light.
  ASSERT_EQ(events.of<WindowThemeChanged>(following).size(), 2u);
  EXPECT_EQ(events.of<WindowThemeChanged>(following)[1].theme, Theme::light);
}

// What each definition asks of the compositor: Wine's answers nothing
// back, so a recording one stands in.
TEST(Win32Composition, EachDefinitionAsksTheCompositorForWhatItNeeds) {
  struct Recorded {
    std::vector<std::string> calls;
    bool refuse_exclusion = false;
    bool refuse_new_dark_mode = false;
    // The three functions capture `this`, so a `Recorded` must stay where it is and outlive the
    // windows that use it. Below it is declared before them, and is therefore destroyed after
    // them.
    Composition composition() {
      Composition made;
      made.set_attribute = [this](HWND, DWORD attribute, const void* value, DWORD size) -> HRESULT {
        // The attributes asked for here are all four bytes wide, which is also what allows the
        // value to be read as a `DWORD` on the next line.
        EXPECT_EQ(size, 4u);
        calls.push_back("attribute " + std::to_string(attribute) + " = " +
                        std::to_string(*static_cast<const DWORD*>(value)));
        // Answers for attribute 20 as a system that does not know it would. The backend is then
        // expected to ask again with attribute 19, which is accepted.
        return attribute == 20 && refuse_new_dark_mode ? E_INVALIDARG : S_OK;
      };
      made.blur_behind = [this](HWND, const DWM_BLURBEHIND& blur) -> HRESULT {
        RECT box{};
        // The region is examined during the call and only the finding is kept as text, so the
        // record does not depend on the handle afterwards. A null region is not counted as an
        // empty one.
        const bool empty = blur.hRgnBlur != nullptr && GetRgnBox(blur.hRgnBlur, &box) == NULLREGION;
        calls.push_back(std::string("blur behind ") + (blur.fEnable ? "on" : "off") + (empty ? ", empty region" : ""));
        return S_OK;
      };
      made.set_display_affinity = [this](HWND, DWORD affinity) -> BOOL {
        calls.push_back("affinity " + std::to_string(affinity));
        // Refuses only the stronger setting, whose value is 17. The backend should then fall back
        // to `WDA_MONITOR`, which is 1, as the last row of the table expects.
        return !(affinity == WDA_EXCLUDEFROMCAPTURE && refuse_exclusion);
      };
      return made;
    }
  };
  struct Case {
    const char* name;
    std::function<void(WindowDefinition&)> change;
    bool refuse_exclusion;
    bool refuse_new_dark_mode;
    std::vector<std::string> calls;
  };
  // The rows that set no theme expect a light title bar, so the user's choice is fixed first;
  // otherwise a dark setting left in the registry would change their first call.
  set_user_theme(Theme::light);
  const Case cases[] = {
      {"defaults: a light title bar", [](WindowDefinition&) {}, false, false, {"attribute 20 = 0"}},
      {"dark", [](WindowDefinition& d) { d.theme = Theme::dark; }, false, false, {"attribute 20 = 1"}},
      {"dark before 20H1", [](WindowDefinition& d) { d.theme = Theme::dark; }, false, true,
       {"attribute 20 = 1", "attribute 19 = 1"}},
      {"no shadow: no compositor frame", [](WindowDefinition& d) { d.shadow = false; }, false, false,
       {"attribute 20 = 0", "attribute 2 = 1"}},
      {"transparent", [](WindowDefinition& d) { d.transparent = true; }, false, false,
       {"attribute 20 = 0", "blur behind on, empty region"}},
      {"content protected", [](WindowDefinition& d) { d.content_protected = true; }, false, false,
       {"attribute 20 = 0", "affinity 17"}},
      {"content protected before Windows 10 2004", [](WindowDefinition& d) { d.content_protected = true; }, true,
       false, {"attribute 20 = 0", "affinity 17", "affinity 1"}},
  };
  for (const Case& c : cases) {
    Recorded recorded;
    recorded.refuse_exclusion = c.refuse_exclusion;
    recorded.refuse_new_dark_mode = c.refuse_new_dark_mode;
    // Built anew for each row, so that the recorder holds the calls of a single window. The events
    // do not matter here and are dropped.
    TopLevelWindows windows([](BackendEvent) {}, recorded.composition());
    WindowDefinition def;
    def.title = c.name;
    c.change(def);
    auto id = windows.create(def, nullptr);
    ASSERT_TRUE(id) << c.name << ": " << id.error().message;
    // Compares the whole list, so an additional call or another order fails as well, not only a
    // missing one.
    EXPECT_EQ(recorded.calls, c.calls) << c.name;
  }

  // The title bar follows the user's choice, unless the window forces one.
  Recorded recorded;
  TopLevelWindows windows([](BackendEvent) {}, recorded.composition());
  WindowDefinition following;
  following.title = "following";
  WindowDefinition forced;
  forced.title = "forced";
  forced.theme = Theme::light;
  ASSERT_TRUE(windows.create(following, nullptr));
  ASSERT_TRUE(windows.create(forced, nullptr));
  // Forgets the calls made at creation, leaving only what the theme change causes. The single call
  // expected below is the following window's; the forced one makes none.
  recorded.calls.clear();
  set_user_theme(Theme::dark);
  announce_theme_change();
  EXPECT_EQ(recorded.calls, std::vector<std::string>{"attribute 20 = 1"});
  set_user_theme(Theme::light);
}

// As on GTK, what the shell already heard is no news: a minimised window is
// parked far off the desktop, which is no move, and restoring it to where
// and how large it was changes nothing either.
TEST_F(Win32Windows, AMessageRepeatingWhatTheShellLastHeardIsNotReported) {
  WindowDefinition def;
  def.title = "minimising";
  auto id = windows.create_window(def, nullptr);
  ASSERT_TRUE(id) << id.error().message;
  HWND handle = handle_of(*id);
  const auto before = windows.window_state(*id);
  ShowWindow(handle, SW_MINIMIZE);
  EXPECT_TRUE(windows.window_state(*id)->minimized);
  ShowWindow(handle, SW_RESTORE);
  EXPECT_EQ(windows.window_state(*id)->outer, before->outer);
  // The message may call `front()` on a list that is expected to be empty: gtest evaluates what is
  // streamed only when the check fails, and then there is an element.
  EXPECT_TRUE(events.of<WindowMoved>(*id).empty()) << events.of<WindowMoved>(*id).front().position.x;
  EXPECT_TRUE(events.of<WindowResized>(*id).empty());

  // `SWP_NOSIZE` makes the two zeros after the position meaningless. The position is the outer
  // frame's, and the event carries it unchanged.
  SetWindowPos(handle, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ASSERT_EQ(events.of<WindowMoved>(*id).size(), 1u);
  EXPECT_EQ(events.of<WindowMoved>(*id)[0].position, (PhysicalPosition{30, 40}));
  SetWindowPos(handle, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(events.of<WindowMoved>(*id).size(), 1u) << "the same place again is no move";

  events.all.clear();
  // Each state is sent twice in a row. The window may be active already, in which case the first
  // two say nothing new, so the checks below fix no number of events: there must be some, the last
  // one must be a loss of focus, and no two neighbours may be equal.
  for (WPARAM state : {WA_ACTIVE, WA_ACTIVE, WA_INACTIVE, WA_INACTIVE}) SendMessageW(handle, WM_ACTIVATE, state, 0);
  std::vector<bool> focus;
  for (const auto& changed : events.of<WindowFocusChanged>(*id)) focus.push_back(changed.focused);
  ASSERT_FALSE(focus.empty());
  EXPECT_FALSE(focus.back());
  // Finds the first pair of equal neighbours, so reaching the end means there is none: gained,
  // lost passes, while gained, gained, lost does not.
  EXPECT_EQ(std::adjacent_find(focus.begin(), focus.end()), focus.end()) << "a focus change repeated";
}

// A monitor's density changing cannot happen under Wine: the message is
// sent as the system would, with the frame it suggests.
TEST_F(Win32Windows, AScaleChangeTakesTheSuggestedFrameAndIsReportedWithTheNewSize) {
  WindowDefinition def;
  def.title = "rescaled";
  auto id = windows.create_window(def, nullptr);
  ASSERT_TRUE(id) << id.error().message;
  HWND handle = handle_of(*id);
  // A frame of 1224 by 959 with its corner at 100, 80. It goes with a density of 144, and 144 over
  // the base of 96 gives the factor of 1.5 expected below.
  RECT suggested{100, 80, 100 + 1224, 80 + 959};
  EXPECT_EQ(SendMessageW(handle, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)), 0);
  RECT frame{};
  GetWindowRect(handle, &frame);
  EXPECT_TRUE(EqualRect(&frame, &suggested));
  RECT client{};
  GetClientRect(handle, &client);
  const auto scaled = events.of<WindowScaleChanged>(*id);
  ASSERT_EQ(scaled.size(), 1u);
  EXPECT_EQ(scaled[0].scale_factor, 1.5);
  // The event has the client size of the new frame, so the window must take the suggested frame
  // before it reports. Reporting first would pair the new factor with the old size.
  EXPECT_EQ(scaled[0].size, (PhysicalSize{static_cast<std::uint32_t>(client.right),
                                          static_cast<std::uint32_t>(client.bottom)}));
}

// Log-off and shut-down: the windows close as the close path closes them,
// so the engine releases their web views, and with none open the loop ends
// with status 0, as on a termination signal under Linux.
TEST_F(Win32Windows, TheSessionEndingClosesEveryWindowOrEndsTheLoop) {
  HWND session = FindWindowW(L"KestrelSessionWindow", nullptr);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(GetWindow(session, GW_OWNER), nullptr) << "top-level, so the system asks it";
  std::vector<WindowId> made;
  for (const char* title : {"first", "second"}) {
    WindowDefinition def;
    def.title = title;
    auto id = windows.create_window(def, nullptr);
    ASSERT_TRUE(id) << id.error().message;
    made.push_back(*id);
  }
  // Only the question whether the session may end. Agreeing must not close anything yet, because
  // another program can still refuse.
  EXPECT_EQ(SendMessageW(session, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  // The same message announces both outcomes; `FALSE` says the session goes on, so the windows
  // must still be there.
  SendMessageW(session, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  for (WindowId id : made) EXPECT_TRUE(events.of<WindowDestroyed>(id).empty()) << "another program refused";
  SendMessageW(session, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  for (WindowId id : made) EXPECT_EQ(events.of<WindowDestroyed>(id).size(), 1u) << "window " << id;

  const int status = platform.loop().run([&] {
    // Posted so that it is handled while the loop runs, as there is no loop to end before that.
    // The windows are already gone from the step above, which selects the other branch: ending the
    // loop.
    platform.loop().post([&] { SendMessageW(session, WM_ENDSESSION, TRUE, 0); });
    // A way out for the failing case: without it a loop that does not end would hang the test. The
    // status 7 cannot be taken for the expected 0.
    platform.loop().post_delayed(std::chrono::seconds(2), [&] { platform.loop().exit(7); });
  });
  EXPECT_EQ(status, 0) << "with no window left the loop ends";
}

// An engine that records what it is given of the windows, as an adapter
// for the web view runtime would use it.
struct WatchingEngine final : Win32WebEngine {
  // Keeps a reference to the host, not a copy, so later tests can ask it for handles and register
  // for its notices through the engine.
  WatchingEngine(WindowHost& host, EventSink events) : windows(host), sink(std::move(events)) {}
  void declare(Capabilities&) const override {}
  PlatformConventions conventions() const override { return kWindowsConventions; }
  Result<void> create_webview(WindowId window, WebViewSpec) override {
    // Looked up at the moment a web view is asked for, which shows that the window's handle is
    // already available to an engine then.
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
    // The platform takes ownership, so the test keeps only a plain pointer, read before the
    // `unique_ptr` is given away. It is valid as long as `platform` is.
    auto made = std::make_unique<WatchingEngine>(windows, std::move(sink));
    engine = made.get();
    return made;
  });
  // Checked before `init`: the engine is made in the platform's constructor. Its sink is thus
  // handed over before the shell's is known, and the event from `create_webview` below shows that
  // it still ends up in `events`.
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
  // The callback only notes what it finds at that moment. The checks come after the windows are
  // closed, and a count of zero shell events is what proves the order.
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

  // The number of resize events the shell had at the time of each notice turns the order of the
  // two listeners into something that can be compared.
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

  // The shell may have had resize events before, so the test works with the difference. Equal to
  // this number inside the notice and one more after the call means that the engine came first.
  const std::size_t resizes_before = events.of<WindowResized>(*id).size();
  SetWindowPos(handle, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_EQ(heard_of(WindowChange::resized), 1);
  EXPECT_EQ(heard.back().shell_resizes, resizes_before) << "the shell was told first";
  EXPECT_EQ(events.of<WindowResized>(*id).size(), resizes_before + 1);

  SetWindowPos(handle, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(heard_of(WindowChange::moved), 1);
  ShowWindow(handle, SW_MINIMIZE);
  // At least one, not exactly one: the test leaves open whether the system's messages for a single
  // minimising lead to more than one notice.
  EXPECT_GE(heard_of(WindowChange::minimized), 1);
  // An index and not an iterator, because the vector grows while the window is restored and may
  // move its elements.
  const std::size_t restored_from = heard.size();
  ShowWindow(handle, SW_RESTORE);
  // The engine is told of the resize even though the restored size is the old one. The shell gets
  // no event for that, but a child filling the client area has to be laid out again.
  EXPECT_TRUE(std::any_of(heard.begin() + static_cast<std::ptrdiff_t>(restored_from), heard.end(),
                          [](const Heard& h) { return h.change == WindowChange::resized; }))
      << "restored to its size";
  SetFocus(handle);
  EXPECT_GE(heard_of(WindowChange::focused), 1);
  // `heard` is declared after `platform` and would be destroyed before it. Closing the window here
  // means its last notices arrive while the callback's captures are still alive.
  platform.window_system().close_all_windows();
}

// Web view creation up to the runtime, over a loader that records what it
// is asked: a runtime is always said to be installed (a dialog would hold
// the test until its timeout; the start-up smoke test shows that one), and
// the environment is never made.
struct RecordingLoader {
  struct Asked {
    // Empty when the loader was given no folder at all, which is kept apart from an empty path.
    std::optional<std::wstring> folder;
    std::wstring arguments;
  };
  std::vector<Asked> environments;
  int versions_asked = 0;
  // Each handler is kept alive by a reference of its own, so a test can give the runtime's answer
  // later, after the call that asked for it has returned.
  std::vector<webview2::ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>> pending;

  webview2::Loader loader() {
    webview2::Loader made;
    made.available_version = [this](PCWSTR, LPWSTR* version) -> HRESULT {
      ++versions_asked;
      // The caller frees the version text with `CoTaskMemFree`, so it must come from
      // `CoTaskMemAlloc`. One character more than the length is allocated and copied, for the
      // terminating zero.
      const std::wstring text = L"156.0.4314.35";
      *version = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
      std::copy(text.c_str(), text.c_str() + text.size() + 1, *version);
      return S_OK;
    };
    made.create_environment = [this](PCWSTR, PCWSTR folder, ICoreWebView2EnvironmentOptions* options,
                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) -> HRESULT {
      // The getter hands out a string that this side has to free, so it is copied into the record
      // first. A null one is recorded as empty text.
      LPWSTR arguments = nullptr;
      EXPECT_EQ(options->get_AdditionalBrowserArguments(&arguments), S_OK);
      environments.push_back({folder ? std::optional<std::wstring>(folder) : std::nullopt, arguments ? arguments : L""});
      CoTaskMemFree(arguments);
      pending.push_back(webview2::ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::retain(done));
      // Success here means only that the request was accepted. The handler is not called, so the
      // web view stays in the making for as long as the test wants.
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

  // Declared before `platform`, so it is destroyed after it: the loader's functions point into
  // this object, and the engine inside the platform holds them.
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
  // Removes what an earlier run may have left, since otherwise finding the folder afterwards would
  // not show that this call made it.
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
  // The window counts as taken from the moment creation starts, not from when the web view is
  // ready. Otherwise two requests in a row would both go to the runtime for one window.
  EXPECT_EQ(engine.create_webview(windows[0], spec).error().message,
            "window " + std::to_string(windows[0]) + " already has a web view");
  fs::remove_all(folder);
}

// One environment per folder: the runtime runs one browser process for
// each, with the options of the first.
TEST_F(Win32WebViews, WebViewsOfOneFolderShareTheirEnvironment) {
  wchar_t temp[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  // Two levels that do not exist yet, so the parent has to be made as well. Clearing starts at the
  // parent for the same reason.
  const fs::path named = fs::path(temp) / L"kestrel-named-profile" / L"inner";
  fs::remove_all(named.parent_path());
  WebViewSpec own;
  own.app_identifier = "org.example.kestrel-named";
  own.data_dir = named;
  // Given arguments replace the default ones and are not added to them: the record below holds
  // this text and nothing else.
  own.additional_browser_args = "--enable-features=Something";
  ASSERT_TRUE(engine.create_webview(windows[0], own));
  // The first environment has not been answered at this point, so the second web view has to join
  // a request still under way, not just reuse a finished environment.
  ASSERT_TRUE(engine.create_webview(windows[1], own));
  ASSERT_EQ(recorded.environments.size(), 1u);
  EXPECT_EQ(recorded.environments[0].folder, named.native());
  EXPECT_EQ(recorded.environments[0].arguments, L"--enable-features=Something");
  EXPECT_TRUE(fs::is_directory(named));
  // With a folder named in the definition, the one derived from the identifier must not be made at
  // all, not even left empty.
  EXPECT_FALSE(fs::exists(*local_app_data_folder() / L"org.example.kestrel-named"));
  fs::remove_all(named.parent_path());
}

TEST_F(Win32WebViews, AFolderThatCannotBeMadeFailsBeforeTheRuntimeIsAskedFor) {
  const fs::path blocked = *local_app_data_folder() / L"org.example.kestrel-blocked";
  fs::remove_all(blocked);
  // The temporary stream is closed at the end of this statement, so what remains is an ordinary
  // file under the folder's name, which makes creating the folder fail.
  std::ofstream(blocked) << "a file where the folder belongs";
  WebViewSpec spec;
  spec.app_identifier = "org.example.kestrel-blocked";
  const Result<void> made = engine.create_webview(windows[0], spec);
  ASSERT_FALSE(made);
  // Searching backwards from position 0 can only match at the start, so this tests the beginning
  // of the message. The system's own wording in the middle is left out, as it varies with the
  // language.
  EXPECT_EQ(made.error().message.rfind("failed to create folder `" + blocked.string() + "`: ", 0), 0u)
      << made.error().message;
  // 183 is `ERROR_ALREADY_EXISTS`, the system's answer when the name is taken by a file.
  EXPECT_TRUE(made.error().message.ends_with(" (os error 183)")) << made.error().message;
  // The folder comes first: when it fails, not even the runtime's version has been asked for.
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
  // The environment is still pending, so the engine has to drop its record of a web view that
  // never came to be. The handler itself stays alive through the recorder's reference.
  platform.window_system().close_all_windows();
  ASSERT_EQ(recorded.pending.size(), 1u);
  // The runtime answers after all, with a failure: nothing is left to tell.
  EXPECT_EQ(recorded.pending[0]->Invoke(E_ABORT, nullptr), S_OK);
  // The late answer has not brought the web view's record back: the window is treated like one
  // that never had any.
  EXPECT_EQ(engine.load_url(windows[0], "https://example.com/").error().message,
            "no web view in window " + std::to_string(windows[0]));
  fs::remove_all(*local_app_data_folder() / L"org.example.kestrel-closing");
}

}  // namespace
}  // namespace kestrel::win32
