// The Win32 backend's menus on real windows, on a desktop
// (on_wine_desktop.sh): bars and the client area, what each kind of item
// shows, updates reaching every place, check items, accelerators, popups,
// and the predefined items. A user's choice in a bar is the item's
// WM_COMMAND, as the system sends it.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win32/system/wide_text.hpp"
#include "platform/win32/webview2/webview2_engine.hpp"
#include "platform/win32/win32_platform.hpp"
#include "recorded_events.hpp"

namespace kestrel::win32 {
namespace {

// Looks through the top-level windows by class and exact title and gives null when there is none.
// Windows open at the same time therefore need different titles, or the wrong one may be found.
HWND find_window(const std::string& title) {
  return FindWindowW(L"KestrelWindow", wide_from_utf8(title).c_str());
}

// One step of a run: waits until `ready` holds, then does `act`.
struct Step {
  // Appears only in the timeout message. The pointer is kept, not the text, so the string has to
  // outlive the run.
  const char* what;
  // An empty function counts as ready at once.
  std::function<bool()> ready;
  // May be empty for a step that only waits.
  std::function<void()> act;
};

// Runs the steps in the loop, each waiting five seconds at most. Steps keep
// running while a menu or dialog holds the thread in its own loop.
void run(kestrel::EventLoop& loop, std::vector<Step> steps) {
  // Counts the finished steps, and so is also the index of the step being waited for. After a
  // timeout it still points at that step.
  std::size_t next = 0;
  ULONGLONG deadline = GetTickCount64() + 5000;
  // Declared before it is assigned so that the lambda can post itself again by name.
  std::function<void()> poll;
  poll = [&] {
    // Steps that are already ready run one after another in the same turn. The next poll is posted
    // only after this loop ends, so an act that pumps messages itself does not start a second poll
    // inside the first.
    while (next < steps.size() && (!steps[next].ready || steps[next].ready())) {
      if (steps[next].act) steps[next].act();
      ++next;
      // Each step gets its own five seconds, counted from the end of the one before.
      deadline = GetTickCount64() + 5000;
    }
    // One exit for both endings, all steps done or time run out; the check after the loop tells
    // them apart.
    if (next == steps.size() || GetTickCount64() > deadline) {
      loop.exit(0);
      return;
    }
    // Keeps the poll from spinning, since it posts itself again every turn.
    Sleep(10);
    loop.post(poll);
  };
  (void)loop.run([&] { loop.post(poll); });
  EXPECT_EQ(next, steps.size()) << "timed out waiting for: " << (next < steps.size() ? steps[next].what : "");
}

// Lets the loop handle what is queued for a while.
void settle(kestrel::EventLoop& loop) {
  // The single step below becomes ready after 150 ms, far inside the five seconds allowed. The
  // tests use this before asserting that nothing was reported, so a stray report has time to
  // arrive.
  const ULONGLONG until = GetTickCount64() + 150;
  run(loop, {{"a moment", [until] { return GetTickCount64() > until; }, nullptr}});
}

// Fills only the handle, kind and text. Everything else keeps its default, so each test sets just
// the state it is about.
MenuEntry entry(MenuItemHandle handle, MenuKind kind, std::string text) {
  MenuEntry e;
  e.handle = handle;
  e.kind = kind;
  e.state.text = std::move(text);
  return e;
}

MenuEntry predefined(MenuItemHandle handle, PredefinedMenuItem item, std::string text) {
  MenuEntry e = entry(handle, MenuKind::predefined, std::move(text));
  e.predefined = item;
  return e;
}

MenuAccelerator ctrl(std::string key, bool shift = false) {
  MenuAccelerator accelerator;
  accelerator.cmd_or_ctrl = true;
  accelerator.shift = shift;
  accelerator.key = std::move(key);
  return accelerator;
}

// The bar itself always has handle 1, so the tests number their items from 2 and every path chosen
// in a bar begins with 1.
MenuEntry bar_of(std::vector<MenuEntry> items) {
  MenuEntry bar = entry(1, MenuKind::menu, "");
  bar.items = std::move(items);
  return bar;
}

// Reads the text as the system's menu holds it, with the accelerator after a tab and an ampersand
// doubled. A position without an item gives an empty string, because the buffer starts zeroed.
std::wstring label(HMENU menu, int position) {
  wchar_t text[256] = {};
  GetMenuStringW(menu, static_cast<UINT>(position), text, 256, MF_BYPOSITION);
  return text;
}

MENUITEMINFOW item_info(HMENU menu, int position) {
  MENUITEMINFOW info{};
  // GetMenuItemInfoW needs the structure's size set before the call.
  info.cbSize = sizeof(info);
  // The text is not asked for, since reading it would need a buffer; label does that.
  info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_BITMAP | MIIM_SUBMENU | MIIM_ID;
  GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info);
  return info;
}

// The user choosing the item at `position` of `menu` in the window's bar.
void choose(HWND window, HMENU menu, int position) {
  // A high word of 0 marks the command as coming from a menu, and the low word is the item's id.
  // SendMessageW returns after the window has handled it, so a choice can be checked without
  // running the loop. The position must be that of a plain item, as a submenu has no command id.
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(GetMenuItemID(menu, position), 0), 0);
}

SIZE client_size(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  // A client rectangle starts at 0,0, so its right and bottom are the width and height.
  return SIZE{client.right, client.bottom};
}

using kestrel::test::RecordedEvents;

class Win32Menus : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform.init(events.sink())); }

  // A shown window titled `title`, 420 x 310.
  std::pair<WindowId, HWND> open(const std::string& title, WindowDefinition def = {}) {
    def.title = title;
    def.label = title;
    def.width = 420;
    def.height = 310;
    auto id = windows.create_window(def, nullptr);
    // EXPECT rather than ASSERT, because gtest's fatal checks cannot be used in a function that
    // returns a value. A failed creation gives id 0.
    EXPECT_TRUE(id) << id.error().message;
    return {id ? *id : 0, find_window(title)};
  }

  // The tests check how many of these there are as well as what they hold, so a choice reported
  // twice fails too.
  std::vector<MenuActivation> chosen(WindowId window) const { return events.of<MenuActivation>(window); }

  // Declared before the platform, which reports into its sink, so it is destroyed after it.
  RecordedEvents events;
  // The engine is given an error in place of a loader, so these tests need no web view runtime.
  Win32Platform platform{[](WindowHost& host, EventSink sink) {
    return webview2::make_engine(host, std::move(sink), Error{"no loader in this test"});
  }};
  WindowSystem& windows = platform.window_system();
};

TEST_F(Win32Menus, ABarKeepsTheClientAreaTheDefinitionAsks) {
  struct Case {
    const char* name;
    void (*change)(WindowDefinition&);
  };
  const Case cases[] = {
      {"resizable", [](WindowDefinition&) {}},
      {"fixed size", [](WindowDefinition& d) { d.resizable = false; }},
      // The bar must not count against the client area's limits.
      {"at its maximum size",
       [](WindowDefinition& d) {
         // The limits equal the 420 x 310 that open asks for, leaving no room to spare. If the bar
         // were counted in, adding it would shrink the client area below what was asked.
         d.max_width = 420;
         d.max_height = 310;
       }},
  };
  MenuEntry file = entry(2, MenuKind::submenu, "File");
  file.items = {entry(3, MenuKind::item, "Open")};
  for (const Case& c : cases) {
    WindowDefinition def;
    c.change(def);
    const auto [id, handle] = open(c.name, def);
    ASSERT_NE(handle, nullptr) << c.name;
    // Measured on the window rather than taken as 420 x 310, so the comparison holds whatever
    // scaling the desktop applies.
    const SIZE asked = client_size(handle);
    RECT before{};
    GetWindowRect(handle, &before);

    ASSERT_TRUE(windows.set_menu_bar(id, bar_of({file}))) << c.name;
    ASSERT_NE(GetMenu(handle), nullptr) << c.name;
    EXPECT_EQ(client_size(handle).cx, asked.cx) << c.name;
    EXPECT_EQ(client_size(handle).cy, asked.cy) << c.name;
    RECT with_bar{};
    GetWindowRect(handle, &with_bar);
    EXPECT_GT(with_bar.bottom - with_bar.top, before.bottom - before.top) << c.name << ": the frame holds the bar";
    // The platform's own record of the inner size must agree with the system's client rectangle
    // while the bar is there.
    EXPECT_EQ(windows.window_state(id)->inner.size,
              (PhysicalSize{static_cast<std::uint32_t>(asked.cx), static_cast<std::uint32_t>(asked.cy)}))
        << c.name;

    // An empty optional takes the bar away, and the client area must keep its size in this
    // direction as well.
    ASSERT_TRUE(windows.set_menu_bar(id, std::nullopt)) << c.name;
    EXPECT_EQ(GetMenu(handle), nullptr) << c.name;
    EXPECT_EQ(client_size(handle).cx, asked.cx) << c.name;
    EXPECT_EQ(client_size(handle).cy, asked.cy) << c.name;
  }
}

TEST_F(Win32Menus, ItemsShowTheirKindAndStateAndEveryPlaceFollowsTheirChanges) {
  MenuEntry open_item = entry(3, MenuKind::item, "Open");
  open_item.state.accelerator = ctrl("O");
  MenuEntry wrap = entry(4, MenuKind::check, "Wrap");
  wrap.state.checked = true;
  MenuEntry off = entry(5, MenuKind::item, "Print");
  off.state.enabled = false;
  MenuEntry logo = entry(6, MenuKind::icon, "Logo");
  // A 4 x 4 image at four bytes a pixel, 64 bytes in all, each 0xFF.
  logo.state.icon = std::make_shared<DecodedImage>(DecodedImage{std::vector<std::uint8_t>(4 * 4 * 4, 0xFF), 4, 4});
  MenuEntry recent = entry(7, MenuKind::submenu, "Recent");
  recent.items = {entry(8, MenuKind::item, "a.txt")};
  MenuEntry file = entry(2, MenuKind::submenu, "File");
  // This order fixes the positions used below: 0 Open, 1 Wrap, 2 the separator, 3 Print, 4 Logo
  // and 5 Recent.
  file.items = {open_item, wrap, predefined(9, PredefinedMenuItem::separator, ""), off, logo, recent};
  const MenuEntry bar = bar_of({file, entry(10, MenuKind::item, "R&D")});

  const auto [first, first_handle] = open("first");
  const auto [second, second_handle] = open("second");
  // The same entries go into two windows, so each handle has two places that later updates must
  // reach.
  for (WindowId id : {first, second}) ASSERT_TRUE(windows.set_menu_bar(id, bar));

  for (HWND handle : {first_handle, second_handle}) {
    HMENU top = GetMenu(handle);
    ASSERT_EQ(GetMenuItemCount(top), 2);
    EXPECT_EQ(label(top, 0), L"File");
    // A single ampersand in a Win32 menu underlines the next letter and is not shown itself;
    // doubling it makes the system draw one.
    EXPECT_EQ(label(top, 1), L"R&&D") << "shown as typed, not as a mnemonic";
    HMENU menu = GetSubMenu(top, 0);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 6);
    EXPECT_EQ(label(menu, 0), L"Open\tCtrl+O");
    EXPECT_EQ(item_info(menu, 0).fState & (MFS_CHECKED | MFS_DISABLED), 0u);
    EXPECT_EQ(item_info(menu, 1).fState & MFS_CHECKED, static_cast<UINT>(MFS_CHECKED));
    EXPECT_NE(item_info(menu, 2).fType & MFT_SEPARATOR, 0u);
    EXPECT_NE(item_info(menu, 3).fState & MFS_DISABLED, 0u);
    EXPECT_NE(item_info(menu, 4).hbmpItem, nullptr) << "the icon";
    EXPECT_EQ(item_info(menu, 0).hbmpItem, nullptr);
    HMENU submenu = GetSubMenu(menu, 5);
    ASSERT_NE(submenu, nullptr);
    EXPECT_EQ(label(submenu, 0), L"a.txt");
  }
  // Each place has ids of its own.
  EXPECT_NE(GetMenuItemID(GetSubMenu(GetMenu(first_handle), 0), 0),
            GetMenuItemID(GetSubMenu(GetMenu(second_handle), 0), 0));

  // An update replaces the whole state. No accelerator is set here, so the label goes from "Open"
  // with a tab and "Ctrl+O" to "Open again" alone.
  MenuItemState changed;
  changed.text = "Open again";
  changed.enabled = false;
  windows.update_menu_item(3, changed);
  // Has no icon, so applying it to item 6 removes the bitmap while the text stays "Logo".
  MenuItemState plain;
  plain.text = "Logo";
  windows.update_menu_item(6, plain);
  // Replaces the submenu's items instead of adding to them: a.txt goes and two others take its
  // place.
  windows.set_menu_items(7, {entry(11, MenuKind::item, "b.txt"), entry(12, MenuKind::item, "c.txt")});
  for (HWND handle : {first_handle, second_handle}) {
    HMENU menu = GetSubMenu(GetMenu(handle), 0);
    EXPECT_EQ(label(menu, 0), L"Open again");
    EXPECT_NE(item_info(menu, 0).fState & MFS_DISABLED, 0u);
    EXPECT_EQ(item_info(menu, 4).hbmpItem, nullptr) << "the icon taken away";
    HMENU submenu = GetSubMenu(menu, 5);
    ASSERT_EQ(GetMenuItemCount(submenu), 2);
    EXPECT_EQ(label(submenu, 0), L"b.txt");
    EXPECT_EQ(label(submenu, 1), L"c.txt");
  }

  // A new item is chosen with the path it was reached by, in the window it
  // was chosen in.
  choose(second_handle, GetSubMenu(GetSubMenu(GetMenu(second_handle), 0), 5), 1);
  ASSERT_EQ(chosen(second).size(), 1u);
  // The path runs from the bar down to the item: 1 the bar, 2 File, 7 Recent, 12 c.txt.
  EXPECT_EQ(chosen(second)[0].path, (std::vector<MenuItemHandle>{1, 2, 7, 12}));
  EXPECT_TRUE(chosen(first).empty());

  // A window gone with its bar: changes to its items reach the other one only.
  DestroyWindow(first_handle);
  // Reuses the state whose text is "Logo", so the first item of the remaining window must now read
  // "Logo".
  windows.update_menu_item(3, plain);
  windows.set_menu_items(7, {});
  EXPECT_EQ(label(GetSubMenu(GetMenu(second_handle), 0), 0), L"Logo");
  // Zero means that the submenu is still there but empty; GetMenuItemCount gives -1 for a menu
  // that does not exist.
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(GetSubMenu(GetMenu(second_handle), 0), 5)), 0);
}

TEST_F(Win32Menus, ACheckItemReportsTheUsersChoicesOnly) {
  const auto [id, handle] = open("checks");
  ASSERT_TRUE(windows.set_menu_bar(id, bar_of({entry(2, MenuKind::check, "Wrap")})));
  HMENU bar = GetMenu(handle);
  // Reads the mark from the system's menu, which is checked apart from the value reported in the
  // activation.
  auto checked = [bar] { return (GetMenuState(bar, 0, MF_BYPOSITION) & MF_CHECKED) != 0; };

  choose(handle, bar, 0);
  ASSERT_EQ(chosen(id).size(), 1u);
  EXPECT_EQ(chosen(id)[0].checked, true);
  EXPECT_TRUE(checked());

  // The program setting the state is no choice.
  MenuItemState state;
  // The text is given again because the update replaces the whole state, not just the check mark.
  state.text = "Wrap";
  state.checked = false;
  windows.update_menu_item(2, state);
  // Gives a wrongly reported choice time to arrive before the count is checked.
  settle(platform.loop());
  EXPECT_FALSE(checked());
  EXPECT_EQ(chosen(id).size(), 1u);

  // The item turns over from the state the program set: cleared above, it reports true now and
  // false on the choice after that.
  choose(handle, bar, 0);
  ASSERT_EQ(chosen(id).size(), 2u);
  EXPECT_EQ(chosen(id)[1].checked, true);
  choose(handle, bar, 0);
  ASSERT_EQ(chosen(id).size(), 3u);
  EXPECT_EQ(chosen(id)[2].checked, false);
  EXPECT_FALSE(checked());
}

// Keys as the message loop takes them, with the modifiers held as the
// thread's keyboard state says.
void press(HWND target, WORD key, bool control, bool shift) {
  BYTE state[256] = {};
  // The high bit of a key's byte means that it is held. Both the general key and its left variant
  // are set, as they are when a real key is down.
  if (control) state[VK_CONTROL] = state[VK_LCONTROL] = 0x80;
  if (shift) state[VK_SHIFT] = state[VK_LSHIFT] = 0x80;
  // Changes the calling thread's table, which stays as it is until the next press. A test that
  // ends with modifiers held has to clear it.
  SetKeyboardState(state);
  // Posted rather than sent, because accelerators are looked up when the message loop takes a key
  // from the queue; a sent message would go straight to the window procedure.
  PostMessageW(target, WM_KEYDOWN, key, 1);
}

TEST_F(Win32Menus, TheBarsAcceleratorsChooseTheirItemsFromAnyChildOfTheWindow) {
  const auto [id, handle] = open("accelerators");
  // A child holding the keyboard, as the web view does.
  HWND child =
      CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, handle, nullptr, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  MenuEntry save = entry(3, MenuKind::item, "Save");
  save.state.accelerator = ctrl("S");
  MenuEntry wrap = entry(4, MenuKind::check, "Wrap");
  wrap.state.accelerator = ctrl("W");
  MenuEntry print = entry(5, MenuKind::item, "Print");
  print.state.accelerator = ctrl("P");
  // A disabled item keeps its accelerator in the label, but its keys must choose nothing.
  print.state.enabled = false;
  MenuEntry reload = entry(7, MenuKind::item, "Reload");
  // Built by hand because F5 has no modifier, while ctrl always sets one.
  reload.state.accelerator.emplace();
  reload.state.accelerator->key = "F5";
  MenuEntry view = entry(6, MenuKind::submenu, "View");
  view.items = {reload};
  MenuEntry file = entry(2, MenuKind::submenu, "File");
  file.items = {save, wrap, print, view};
  ASSERT_TRUE(windows.set_menu_bar(id, bar_of({file})));

  struct Case {
    const char* name;
    HWND target;
    WORD key;
    bool control;
    bool shift;
    std::vector<MenuItemHandle> path;  // empty: nothing chosen
    // Has a value only for a check item, where it is the state after the choice.
    std::optional<bool> checked;
  };
  const Case cases[] = {
      {"Ctrl+S to the window", handle, 'S', true, false, {1, 2, 3}, std::nullopt},
      {"Ctrl+S to the child", child, 'S', true, false, {1, 2, 3}, std::nullopt},
      {"S alone", child, 'S', false, false, {}, std::nullopt},
      {"Ctrl+Shift+S", child, 'S', true, true, {}, std::nullopt},
      {"Ctrl+W, a check item", child, 'W', true, false, {1, 2, 4}, true},
      {"Ctrl+P, disabled", child, 'P', true, false, {}, std::nullopt},
      {"F5, in a submenu", child, VK_F5, false, false, {1, 2, 6, 7}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The cases share one window and its reports add up, so each is judged by what it adds.
    const std::size_t before = chosen(id).size();
    press(c.target, c.key, c.control, c.shift);
    if (c.path.empty()) {
      // For a key that should do nothing there is no event to wait for, so the loop runs for a
      // fixed while instead.
      settle(platform.loop());
      EXPECT_EQ(chosen(id).size(), before) << c.name;
      continue;
    }
    run(platform.loop(), {{c.name, [&] { return chosen(id).size() > before; }, nullptr}});
    // Exactly one more: a key handled both as an accelerator and by the window would give two.
    ASSERT_EQ(chosen(id).size(), before + 1) << c.name;
    EXPECT_EQ(chosen(id).back().path, c.path) << c.name;
    EXPECT_EQ(chosen(id).back().checked, c.checked) << c.name;
  }

  // The table follows the items: Save now takes Ctrl+Shift+S, and a bar
  // taken away takes its keys with it.
  MenuItemState moved;
  moved.text = "Save";
  moved.accelerator = ctrl("S", true);
  // The bar is not set again. The update alone must change both the label and the keys that are
  // taken.
  windows.update_menu_item(3, moved);
  EXPECT_EQ(label(GetSubMenu(GetMenu(handle), 0), 0), L"Save\tCtrl+Shift+S");
  std::size_t before = chosen(id).size();
  press(child, 'S', true, false);
  settle(platform.loop());
  EXPECT_EQ(chosen(id).size(), before) << "the old keys";
  press(child, 'S', true, true);
  run(platform.loop(), {{"the new keys", [&] { return chosen(id).size() > before; }, nullptr}});
  ASSERT_TRUE(windows.set_menu_bar(id, std::nullopt));
  // Counted afresh, as the new keys have just added a choice.
  before = chosen(id).size();
  press(child, 'S', true, true);
  settle(platform.loop());
  EXPECT_EQ(chosen(id).size(), before) << "no bar, no keys";
  // Lets go of Ctrl and Shift, which the last press left held in the thread's table and later
  // tests on this thread would inherit.
  SetKeyboardState(std::vector<BYTE>(256, 0).data());
}

// "#32768" is the system's class for an open menu. Visibility is checked too, because the window
// can exist without being shown.
HWND shown_popup() {
  HWND popup = FindWindowW(L"#32768", nullptr);
  return popup != nullptr && IsWindowVisible(popup) ? popup : nullptr;
}

TEST_F(Win32Menus, APopupOpensAtThePointAskedAfterTheCallAndReportsTheChoice) {
  const auto [id, handle] = open("popup");
  MenuEntry menu = entry(20, MenuKind::menu, "");
  MenuEntry pin = entry(22, MenuKind::check, "Pin");
  pin.state.accelerator = ctrl("K");  // shown, not taken
  menu.items = {entry(21, MenuKind::item, "Copy link"), pin};
  // The point asked for is relative to the client area while the menu's rectangle is in screen
  // coordinates, so the test needs the client origin on the screen.
  POINT origin{0, 0};
  ClientToScreen(handle, &origin);

  RECT where{};
  ASSERT_TRUE(windows.popup_menu(id, menu, PhysicalPosition{30, 40}));
  EXPECT_EQ(shown_popup(), nullptr) << "opened once the call has returned";
  run(platform.loop(), {
                           {"the menu shown", [] { return shown_popup() != nullptr; },
                            [&] {
                              // Taken while the menu is open, since the choice made by the keys
                              // below destroys its window.
                              GetWindowRect(shown_popup(), &where);
                              // The menu's own loop reads the keys.
                              press(shown_popup(), VK_DOWN, false, false);
                              press(shown_popup(), VK_DOWN, false, false);
                              // The menu opens with nothing selected: the first Down reaches Copy
                              // link, the second Pin, and Enter chooses it.
                              press(shown_popup(), VK_RETURN, false, false);
                            }},
                           {"the choice", [&] { return !chosen(id).empty(); }, nullptr},
                       });
  EXPECT_EQ(where.left, origin.x + 30);
  EXPECT_EQ(where.top, origin.y + 40);
  ASSERT_EQ(chosen(id).size(), 1u);
  // A popup's path begins with the popup's own handle, 20, and not with a bar's.
  EXPECT_EQ(chosen(id)[0].path, (std::vector<MenuItemHandle>{20, 22}));
  EXPECT_EQ(chosen(id)[0].checked, true);

  // Closed without a choice: nothing reported, the menu gone.
  ASSERT_TRUE(windows.popup_menu(id, menu, std::nullopt));
  run(platform.loop(), {
                           {"shown again", [] { return shown_popup() != nullptr; },
                            [] { press(shown_popup(), VK_ESCAPE, false, false); }},
                           {"closed", [] { return shown_popup() == nullptr; }, nullptr},
                       });
  settle(platform.loop());
  // Still the one choice from the first popup, so Escape added nothing.
  EXPECT_EQ(chosen(id).size(), 1u);

  // A hidden window is refused at the call itself, with an error, rather than by a menu that never
  // appears.
  ShowWindow(handle, SW_HIDE);
  const auto refused = windows.popup_menu(id, menu, PhysicalPosition{1, 1});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "the window is not shown, so no menu can open over it");
}

TEST_F(Win32Menus, PredefinedWindowItemsActOnTheirWindowAndReportNothing) {
  struct Case {
    PredefinedMenuItem item;
    // Tells from the window alone whether the item took effect, since these items report no
    // activation to wait for.
    bool (*done)(HWND);
  };
  const Case cases[] = {
      {PredefinedMenuItem::minimize, [](HWND h) { return IsIconic(h) != FALSE; }},
      {PredefinedMenuItem::maximize, [](HWND h) { return IsZoomed(h) != FALSE; }},
      {PredefinedMenuItem::hide, [](HWND h) { return IsWindowVisible(h) == FALSE; }},
      {PredefinedMenuItem::fullscreen,
       [](HWND h) {
         MONITORINFO monitor{};
         monitor.cbSize = sizeof(monitor);
         GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &monitor);
         RECT frame{};
         GetWindowRect(h, &frame);
         // Covering the monitor is not enough, as a plain window could be that size; the caption
         // must be gone too.
         return EqualRect(&frame, &monitor.rcMonitor) && (GetWindowLongPtrW(h, GWL_STYLE) & WS_CAPTION) == 0;
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Windows from earlier cases may still be open, so the number keeps the titles apart for
    // find_window.
    const std::string title = "predefined " + std::to_string(n++);
    const auto [id, handle] = open(title);
    ASSERT_TRUE(windows.set_menu_bar(id, bar_of({predefined(2, c.item, "Do it")})));
    RECT before{};
    GetWindowRect(handle, &before);
    choose(handle, GetMenu(handle), 0);
    // The effect may come after the command has been handled, so it is waited for rather than
    // checked at once.
    run(platform.loop(), {{title.c_str(), [&] { return c.done(handle); }, nullptr}});
    EXPECT_TRUE(chosen(id).empty()) << title;
    // Maximize and fullscreen are checked as switches, where a second choice undoes the first; the
    // other two are only tried one way.
    if (c.item == PredefinedMenuItem::fullscreen || c.item == PredefinedMenuItem::maximize) {
      // Chosen again, the window is back where it was.
      choose(handle, GetMenu(handle), 0);
      RECT after{};
      run(platform.loop(), {{"back", [&] {
                               GetWindowRect(handle, &after);
                               // The whole frame is compared, so both the position and the size
                               // must return.
                               return EqualRect(&after, &before) != FALSE;
                             }, nullptr}});
    }
  }
}

// The item and the definition share the window's one full-screen state: a
// window whose size limits are below the monitor's still covers it, the
// window says it is full screen, and one made full screen leaves it.
TEST_F(Win32Menus, TheFullscreenItemTurnsTheWindowsOwnFullScreenStateOver) {
  auto covers_monitor = [](HWND h) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &monitor);
    RECT frame{};
    GetWindowRect(h, &frame);
    return EqualRect(&frame, &monitor.rcMonitor) != FALSE;
  };
  struct Case {
    const char* title;
    bool made_fullscreen;
  };
  for (const Case& c : {Case{"limited", false}, Case{"made full screen", true}}) {
    SCOPED_TRACE(c.title);
    WindowDefinition def;
    // Smaller than a usual monitor, so full screen works only if these limits do not hold while it
    // is on.
    def.max_width = 500;
    def.max_height = 400;
    def.fullscreen = c.made_fullscreen;
    const auto [id, handle] = open(c.title, def);
    ASSERT_TRUE(windows.set_menu_bar(id, bar_of({predefined(2, PredefinedMenuItem::fullscreen, "Full Screen")})));
    settle(platform.loop());
    ASSERT_EQ(covers_monitor(handle), c.made_fullscreen);
    // Goes to the opposite state and then back: on, off for the window made normal, and off, on
    // for the one made full screen.
    for (const bool now : {!c.made_fullscreen, c.made_fullscreen}) {
      choose(handle, GetMenu(handle), 0);
      run(platform.loop(), {{"turned over", [&] { return covers_monitor(handle) == now; }, nullptr}});
      // The state the platform reports has to follow the real window, whichever of the two ways
      // full screen began.
      EXPECT_EQ(windows.window_state(id)->fullscreen, now);
      EXPECT_EQ((GetWindowLongPtrW(handle, GWL_STYLE) & WS_CAPTION) != 0, !now);
    }
  }
}

TEST_F(Win32Menus, EditingItemsGoToTheControlWithTheFocus) {
  const auto [id, handle] = open("editing");
  HWND edit = CreateWindowExW(0, L"EDIT", L"hello", WS_CHILD | WS_VISIBLE, 0, 0, 200, 24, handle, nullptr, nullptr,
                              nullptr);
  ASSERT_NE(edit, nullptr);
  // The editing items carry no target of their own, so the focused control decides where they act.
  SetFocus(edit);
  ASSERT_EQ(GetFocus(), edit);
  ASSERT_TRUE(windows.set_menu_bar(
      id, bar_of({predefined(2, PredefinedMenuItem::select_all, "Select All"),
                  predefined(3, PredefinedMenuItem::copy, "Copy"), predefined(4, PredefinedMenuItem::cut, "Cut"),
                  predefined(5, PredefinedMenuItem::paste, "Paste"),
                  predefined(6, PredefinedMenuItem::undo, "Undo")})));
  // Positions in this bar: 0 Select All, 1 Copy, 2 Cut, 3 Paste and 4 Undo.
  HMENU bar = GetMenu(handle);
  auto text = [edit] {
    wchar_t buffer[64] = {};
    GetWindowTextW(edit, buffer, 64);
    return std::wstring(buffer);
  };

  choose(handle, bar, 0);
  DWORD start = 0;
  DWORD end = 0;
  // The edit control writes the selection's start and end through the two pointers; all of "hello"
  // is 0 to 5.
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 5u);
  choose(handle, bar, 1);  // copy
  // Cut works on the selection that Select All made and Copy left in place, so the control ends up
  // empty.
  choose(handle, bar, 2);  // cut
  EXPECT_EQ(text(), L"");
  choose(handle, bar, 4);  // undo
  EXPECT_EQ(text(), L"hello");
  // Emptied by the program, so the text can come back only from the clipboard.
  SetWindowTextW(edit, L"");
  choose(handle, bar, 3);  // paste
  EXPECT_EQ(text(), L"hello");
  EXPECT_TRUE(chosen(id).empty());
}

TEST_F(Win32Menus, AboutOpensADialogOverItsWindow) {
  const auto [id, handle] = open("about");
  MenuEntry about = predefined(2, PredefinedMenuItem::about, "About");
  about.about = AboutDetails{"Velmora", "1.0.2"};
  ASSERT_TRUE(windows.set_menu_bar(id, bar_of({about})));
  choose(handle, GetMenu(handle), 0);
  // "#32770" is the system's dialog class. The title is made from the name in the item's details,
  // not from the item's text.
  auto dialog = [] { return FindWindowW(L"#32770", L"About Velmora"); };
  EXPECT_EQ(dialog(), nullptr) << "opened once the choice has been handled";
  HWND owner = nullptr;
  // The dialog holds the thread in its own loop, and the steps still run there, which is how the
  // test can close it.
  run(platform.loop(), {
                           {"the dialog", [&] { return dialog() != nullptr && IsWindowVisible(dialog()); },
                            [&] {
                              // Read before the button is clicked, because the owner cannot be
                              // asked for once the dialog is gone.
                              owner = GetWindow(dialog(), GW_OWNER);
                              // Presses OK in the task dialog as a user would, which closes it and
                              // lets the outer loop go on.
                              SendMessageW(dialog(), TDM_CLICK_BUTTON, IDOK, 0);
                            }},
                           {"closed", [&] { return dialog() == nullptr; }, nullptr},
                       });
  EXPECT_EQ(owner, handle);
  EXPECT_TRUE(chosen(id).empty());
}

}  // namespace
}  // namespace kestrel::win32
