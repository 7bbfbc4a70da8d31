// The menu group in the real shell, from the test program's local page in window
// main, under a real window manager (openbox on the test's own Xvfb
// display). The page uses raw commands and core.Channel; the test finds
// the menu widgets in this process only to know where to point, and then
// uses the real pointer and keyboard (XTest, through xdotool): a bar that
// takes its height from the web view and is drawn above it, changes that
// reach every widget of an item, a check item shown twice that reports
// one click once and no state it is given, a popup item clicked, an
// accelerator pressed, the predefined Copy and Paste moving text between
// two inputs, and Close Window and Quit closing windows until the run ends.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "harness.hpp"
#include "main_loop.hpp"
#include "page_eval.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "test_run.hpp"
#include "window_manager.hpp"

namespace kestrel::e2e {
namespace {

using nlohmann::json;

constexpr const char* kLocalPage = "kestrel://localhost/index.html";
constexpr int kWidth = 800;
constexpr int kHeight = 600;

json js(WebKitWebView* view, const std::string& body) {
  auto result = run_js(view, body);
  if (!result) return json{{"error", result.error().message}};
  return json::parse(*result);
}

bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = ChildProcess::start(argv);
  return child && child->wait(15s) == 0;
}

// Page helpers: `menu(command, args)` calls the group; what channels hear
// is kept in `window.heard`.
constexpr const char* kPageHelpers = R"(
  const core = window.__KESTREL__.core;
  window.heard = window.heard || [];
  const menu = (command, args) => core.invoke('plugin:menu|' + command, args);
  const listener = () => new core.Channel(id => window.heard.push(id));
)";

json page(WebKitWebView* view, const std::string& body) { return js(view, std::string(kPageHelpers) + body); }

// ---- finding widgets, only to know where the pointer must go ----

std::string item_label(GtkWidget* item) {
  const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
  return text != nullptr ? text : "";
}

GtkWidget* find_item(GtkWidget* widget, const std::string& label) {
  if (GTK_IS_MENU_ITEM(widget) && item_label(widget) == label) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
    found = find_item(GTK_WIDGET(child->data), label);
  }
  g_list_free(children);
  return found;
}

// A shown item of a popup menu or an open submenu.
GtkWidget* find_shown_item(const std::string& label) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr && found == nullptr; w = w->next) {
    auto* window = GTK_WIDGET(w->data);
    if (gtk_window_get_window_type(GTK_WINDOW(window)) != GTK_WINDOW_POPUP || !gtk_widget_get_mapped(window)) continue;
    GtkWidget* item = find_item(window, label);
    if (item != nullptr && gtk_widget_get_mapped(item)) found = item;
  }
  g_list_free(windows);
  return found;
}

GtkWidget* find_bar(GtkWidget* widget) {
  if (GTK_IS_MENU_BAR(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
    found = find_bar(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  return found;
}

// Every item labelled `label` under `widget`, submenus included.
void collect_items(GtkWidget* widget, const std::string& label, std::vector<GtkWidget*>& out) {
  if (GTK_IS_MENU_ITEM(widget)) {
    if (item_label(widget) == label) out.push_back(widget);
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))) collect_items(submenu, label, out);
  }
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child != nullptr; child = child->next) {
    collect_items(GTK_WIDGET(child->data), label, out);
  }
  g_list_free(children);
}

std::vector<GtkWidget*> items_labelled(GtkWidget* window, const std::string& label) {
  std::vector<GtkWidget*> found;
  collect_items(window, label, found);
  return found;
}

struct Point {
  int x = 0;
  int y = 0;
};

// Where `widget`'s middle is on the screen.
Point screen_middle(GtkWidget* widget) {
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  return {x + a.x + a.width / 2, y + a.y + a.height / 2};
}

bool click(GtkWidget* widget) {
  const Point p = screen_middle(widget);
  return xdotool({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)}) && xdotool({"click", "1"});
}

// Opens `submenu` of the window's bar and clicks `item` in it, with the
// pointer; true once the menu has closed.
bool choose(GtkWidget* window, const std::string& submenu, const std::string& item) {
  GtkWidget* bar = nullptr;
  if (!spin_until([&] { return (bar = find_bar(window)) != nullptr && gtk_widget_get_mapped(bar); }, 5s)) return false;
  GtkWidget* opener = find_item(bar, submenu);
  if (opener == nullptr || !click(opener)) return false;
  GtkWidget* shown = nullptr;
  if (!spin_until([&] { return (shown = find_shown_item(item)) != nullptr; }, 5s)) return false;
  spin_for(100ms);  // the submenu takes clicks once it is drawn
  return click(shown) && spin_until([&] { return find_shown_item(item) == nullptr; }, 5s);
}

// ---- what the window shows ----

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

constexpr Rgb kPageColour{255, 0, 0};

// The window's client area as the X server shows it.
gtk::GObjectPtr<GdkPixbuf> screenshot(GtkWidget* window) {
  GdkWindow* surface = gtk_widget_get_window(window);
  return gtk::adopt(
      gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface), gdk_window_get_height(surface)));
}

Rgb pixel(GdkPixbuf* shot, int x, int y) {
  const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                    x * gdk_pixbuf_get_n_channels(shot);
  return {p[0], p[1], p[2]};
}

class MenuTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto wm = WindowManager::start();
    ASSERT_TRUE(wm.ok()) << wm.error().message;
    wm_ = new WindowManager(std::move(*wm));
  }
  static void TearDownTestSuite() {
    delete wm_;
    wm_ = nullptr;
  }

  // Window main at a known size, with the local page loaded and focused.
  static int run(const std::function<void(WebKitWebView*)>& body) {
    ShellRun r = test_run({"main"});
    auto& main = r.context.configuration.app.windows.front();
    main.width = kWidth;
    main.height = kHeight;
    return run_shell(std::move(r), [&](ShellHandle&) {
      WebKitWebView* view = shell_view("main");
      ASSERT_NE(view, nullptr);
      ASSERT_TRUE(navigate(view, kLocalPage));
      ASSERT_TRUE(xdotool({"search", "--name", "^main$", "windowactivate", "--sync"}));
      body(view);
    });
  }

  static WindowManager* wm_;
  ScopedProfile profile_{"menu"};
};

WindowManager* MenuTest::wm_ = nullptr;

TEST_F(MenuTest, ABarIsDrawnAboveThePageAndTakesItsHeightFromTheWebView) {
  const int status = run([&](WebKitWebView* view) {
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    ASSERT_EQ(js(view, R"(
      for (const e of [document.documentElement, document.body]) {
        e.style.background = 'rgb(255, 0, 0)';
        e.style.margin = '0';
      }
      document.body.textContent = '';
      return true;)"),
              true);
    const json size_before = page(view, "return await core.invoke('plugin:webview|webview_size');");
    EXPECT_EQ(size_before, (json{{"width", kWidth}, {"height", kHeight}}));
    ASSERT_TRUE(spin_until([&] { return pixel(screenshot(window).get(), 400, 2) == kPageColour; }, 5s))
        << "the page reaches the top before there is a bar, but row 2 is " << pixel(screenshot(window).get(), 400, 2);

    const json made = page(view, R"(
      const [item] = await menu('new', {kind: 'MenuItem', options: {text: 'Open'}});
      const [file] = await menu('new', {kind: 'Submenu', options: {text: 'File', items: [[item, 'MenuItem']]}});
      const [bar] = await menu('new', {kind: 'Menu', options: {items: [[file, 'Submenu']]}});
      return await menu('set_as_window_menu', {rid: bar});)");
    EXPECT_EQ(made, nullptr);

    // The web view gives up the bar's height; the window keeps its size.
    json size;
    ASSERT_TRUE(spin_until(
        [&] {
          size = page(view, "return await core.invoke('plugin:webview|webview_size');");
          return size.contains("height") && size["height"] != kHeight;
        },
        5s))
        << size.dump();
    const int bar_height = kHeight - size["height"].get<int>();
    EXPECT_EQ(size["width"], kWidth);
    EXPECT_GT(bar_height, 10);
    EXPECT_LT(bar_height, 60);
    EXPECT_EQ(page(view, "return await core.invoke('plugin:webview|webview_position');"),
              (json{{"x", 0}, {"y", bar_height}}));
    EXPECT_EQ(page(view, "return await core.invoke('plugin:window|inner_size');"),
              (json{{"width", kWidth}, {"height", kHeight}}));
    EXPECT_EQ(js(view, "return window.innerHeight;"), kHeight - bar_height);

    // On screen: the bar's own colour above the line, the page below it,
    // and the bar's text drawn inside the File item.
    GtkWidget* file = find_item(window, "File");
    ASSERT_NE(file, nullptr);
    gtk::GObjectPtr<GdkPixbuf> shot;
    ASSERT_TRUE(spin_until(
        [&] {
          shot = screenshot(window);
          return pixel(shot.get(), 400, bar_height) == kPageColour && pixel(shot.get(), 400, bar_height - 1) != kPageColour;
        },
        5s))
        << "row " << bar_height - 1 << ": " << pixel(shot.get(), 400, bar_height - 1) << ", row " << bar_height << ": "
        << pixel(shot.get(), 400, bar_height);
    for (int y : {0, bar_height / 2}) EXPECT_NE(pixel(shot.get(), 400, y), kPageColour) << "row " << y;
    EXPECT_EQ(pixel(shot.get(), 400, kHeight - 1), kPageColour);
    GtkAllocation a;
    gtk_widget_get_allocation(file, &a);
    int dark = 0;
    for (int y = a.y; y < a.y + a.height; ++y) {
      for (int x = a.x; x < a.x + a.width; ++x) {
        const Rgb c = pixel(shot.get(), x, y);
        if (c.r + c.g + c.b < 200) ++dark;
      }
    }
    EXPECT_GT(dark, 10) << "the text of File is drawn in the bar";
  });
  EXPECT_EQ(status, 0);
}

TEST_F(MenuTest, ChangesReachEveryWidgetOfAnItemInTheBar) {
  const int status = run([&](WebKitWebView* view) {
    ASSERT_EQ(page(view, R"(
      const [shared] = await menu('new', {kind: 'MenuItem', options: {text: 'Shared'}});
      const [wrap] = await menu('new', {kind: 'Check', options: {text: 'Wrap'}});
      const [a] = await menu('new', {kind: 'Submenu', options: {text: 'A', items: [[shared, 'MenuItem'], [wrap, 'Check']]}});
      const [b] = await menu('new', {kind: 'Submenu', options: {text: 'B', items: [[shared, 'MenuItem']]}});
      const [bar] = await menu('new', {kind: 'Menu', options: {items: [[a, 'Submenu'], [b, 'Submenu']]}});
      await menu('set_as_window_menu', {rid: bar});
      Object.assign(window, {shared, wrap, a});
      return true;)"),
              true);
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    ASSERT_EQ(items_labelled(window, "Shared").size(), 2u) << "one widget per place the item sits in";

    ASSERT_EQ(page(view, R"(
      await menu('set_text', {rid: window.shared, kind: 'MenuItem', text: 'Renamed'});
      await menu('set_enabled', {rid: window.shared, kind: 'MenuItem', enabled: false});
      await menu('set_checked', {rid: window.wrap, kind: 'Check', checked: true});
      const [extra] = await menu('new', {kind: 'MenuItem', options: {text: 'Extra'}});
      await menu('append', {rid: window.a, kind: 'Submenu', items: [[extra, 'MenuItem']]});
      return true;)"),
              true);
    const auto renamed = items_labelled(window, "Renamed");
    ASSERT_EQ(renamed.size(), 2u);
    EXPECT_TRUE(items_labelled(window, "Shared").empty());
    for (GtkWidget* item : renamed) EXPECT_FALSE(gtk_widget_get_sensitive(item));
    const auto wrap = items_labelled(window, "Wrap");
    ASSERT_EQ(wrap.size(), 1u);
    ASSERT_TRUE(GTK_IS_CHECK_MENU_ITEM(wrap[0]));
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(wrap[0])));
    EXPECT_EQ(items_labelled(window, "Extra").size(), 1u);
    EXPECT_EQ(items_labelled(window, "Renamed").size(), 2u) << "rebuilding A kept the item's state";
    for (GtkWidget* item : items_labelled(window, "Renamed")) EXPECT_FALSE(gtk_widget_get_sensitive(item));

    // The user's toggle, with the pointer, is what the page reads back.
    GtkWidget* a = items_labelled(window, "A").at(0);
    ASSERT_TRUE(click(a));
    GtkWidget* shown = nullptr;
    ASSERT_TRUE(spin_until([&] { return (shown = find_shown_item("Wrap")) != nullptr; }, 5s));
    spin_for(100ms);  // the submenu takes clicks once it is drawn, which nothing reports
    ASSERT_TRUE(click(shown));
    EXPECT_TRUE(spin_until([&] { return find_shown_item("Wrap") == nullptr; }, 5s));
    EXPECT_EQ(page(view, "return await menu('is_checked', {rid: window.wrap, kind: 'Check'});"), false);
  });
  EXPECT_EQ(status, 0);
}

TEST_F(MenuTest, ACheckItemShownTwiceReportsOneClickOnceAndNoStateItIsGiven) {
  const int status = run([&](WebKitWebView* view) {
    // Shown checked in two submenus of the bar, set twice, and shown again
    // when its submenu is rebuilt: none of that is a choice.
    ASSERT_EQ(page(view, R"(
      const [wrap] = await menu('new', {kind: 'Check', handler: listener(),
                                        options: {text: 'Wrap', id: 'wrap', checked: true}});
      const [a] = await menu('new', {kind: 'Submenu', options: {text: 'A', items: [[wrap, 'Check']]}});
      const [b] = await menu('new', {kind: 'Submenu', options: {text: 'B', items: [[wrap, 'Check']]}});
      const [bar] = await menu('new', {kind: 'Menu', options: {items: [[a, 'Submenu'], [b, 'Submenu']]}});
      await menu('set_as_window_menu', {rid: bar});
      await menu('set_checked', {rid: wrap, kind: 'Check', checked: false});
      await menu('set_checked', {rid: wrap, kind: 'Check', checked: true});
      const [extra] = await menu('new', {kind: 'MenuItem', options: {text: 'Extra'}});
      await menu('append', {rid: a, kind: 'Submenu', items: [[extra, 'MenuItem']]});
      window.wrap = wrap;
      return true;)"),
              true);
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    const auto shown = items_labelled(window, "Wrap");
    ASSERT_EQ(shown.size(), 2u);
    for (GtkWidget* item : shown) EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
    // The shell sends channel messages as scripts, in order with this one.
    EXPECT_EQ(js(view, "return window.heard;"), json::array()) << "reports before any click";

    ASSERT_TRUE(choose(window, "A", "Wrap"));
    ASSERT_TRUE(wait_for_js(view, "window.heard.length >= 1", 5s));
    // A round trip through the shell after the click's report: anything
    // the click sent besides has arrived by the time it answers.
    EXPECT_EQ(page(view, "return await menu('is_checked', {rid: window.wrap, kind: 'Check'});"), false);
    EXPECT_EQ(js(view, "return window.heard;"), json({"wrap"}));
    for (GtkWidget* item : items_labelled(window, "Wrap")) {
      EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) << "both places follow the click";
    }
  });
  EXPECT_EQ(status, 0);
}

TEST_F(MenuTest, APopupItemClickedWithThePointerReachesThePagesChannel) {
  const int status = run([&](WebKitWebView* view) {
    ASSERT_EQ(page(view, R"(
      const [first] = await menu('new', {kind: 'MenuItem', options: {text: 'First', id: 'first'}});
      const [second] = await menu('new', {kind: 'MenuItem', options: {text: 'Second', id: 'second'}});
      const [m] = await menu('new', {kind: 'Menu', options: {items: [[first, 'MenuItem'], [second, 'MenuItem']]},
                                     handler: listener()});
      return await menu('popup', {rid: m, kind: 'Menu', at: {Logical: {x: 100, y: 80}}});)"),
              nullptr);
    GtkWidget* second = nullptr;
    ASSERT_TRUE(spin_until([&] { return (second = find_shown_item("Second")) != nullptr; }, 5s));
    GtkWidget* first = find_shown_item("First");
    ASSERT_NE(first, nullptr);

    // The menu opened where the page asked: its first item just below and
    // right of the point, in the web view's coordinates.
    const json inner = page(view, "return await core.invoke('plugin:window|inner_position');");
    const Point top = screen_middle(first);
    GtkAllocation a;
    gtk_widget_get_allocation(first, &a);
    const int left = top.x - a.width / 2;
    const int upper = top.y - a.height / 2;
    EXPECT_GE(left, inner["x"].get<int>() + 100);
    EXPECT_LE(left, inner["x"].get<int>() + 100 + 12);
    EXPECT_GE(upper, inner["y"].get<int>() + 80);
    EXPECT_LE(upper, inner["y"].get<int>() + 80 + 12);

    ASSERT_TRUE(click(second));
    EXPECT_TRUE(wait_for_js(view, "window.heard.length === 1", 5s));
    EXPECT_EQ(js(view, "return window.heard;"), json({"second"}));
    EXPECT_TRUE(spin_until([&] { return find_shown_item("Second") == nullptr; }, 5s)) << "the popup closed";
  });
  EXPECT_EQ(status, 0);
}

TEST_F(MenuTest, AnAcceleratorPressedOnTheKeyboardReachesThePagesChannel) {
  const int status = run([&](WebKitWebView* view) {
    ASSERT_EQ(page(view, R"(
      const [save] = await menu('new', {kind: 'MenuItem', handler: listener(),
                                        options: {text: 'Save', id: 'save', accelerator: 'CmdOrCtrl+Shift+K'}});
      const [quiet] = await menu('new', {kind: 'MenuItem', handler: listener(),
                                         options: {text: 'Quiet', id: 'quiet', accelerator: 'Alt+J', enabled: false}});
      const [file] = await menu('new', {kind: 'Submenu',
                                        options: {text: 'File', items: [[save, 'MenuItem'], [quiet, 'MenuItem']]}});
      const [bar] = await menu('new', {kind: 'Menu', options: {items: [[file, 'Submenu']]}});
      await menu('set_as_window_menu', {rid: bar});
      window.saveRid = save;
      document.body.innerHTML = '<input id="field">';
      document.getElementById('field').focus();
      return true;)"),
              true);
    ASSERT_TRUE(wait_for_js(view, "document.activeElement && document.activeElement.id === 'field'", 5s));

    // With the keyboard in the page's input, the key still reaches the item.
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+shift+k"}));
    EXPECT_TRUE(wait_for_js(view, "window.heard.length === 1", 5s)) << js(view, "return window.heard;").dump();

    // A disabled item's key does nothing; a changed accelerator frees the
    // old key and takes the new one.
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "alt+j"}));
    ASSERT_EQ(page(view, "return await menu('set_accelerator', {rid: window.saveRid, kind: 'MenuItem', accelerator: 'F6'});"),
              nullptr);
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+shift+k"}));
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "F6"}));
    // Keys are handled in the order pressed: once F6 is heard, whatever the
    // two keys before it did has been heard too.
    EXPECT_TRUE(wait_for_js(view, "window.heard.length >= 2", 5s));
    ASSERT_TRUE(settle_page(view));
    EXPECT_EQ(js(view, "return window.heard;"), json({"save", "save"}));
  });
  EXPECT_EQ(status, 0);
}

TEST_F(MenuTest, PredefinedCopyAndPasteMoveTextBetweenInputs) {
  const int status = run([&](WebKitWebView* view) {
    ASSERT_EQ(page(view, R"(
      const [copy] = await menu('new', {kind: 'Predefined', options: {item: 'Copy'}});
      const [paste] = await menu('new', {kind: 'Predefined', options: {item: 'Paste'}});
      const [edit] = await menu('new', {kind: 'Submenu',
                                        options: {text: 'Edit', items: [[copy, 'Predefined'], [paste, 'Predefined']]}});
      const [bar] = await menu('new', {kind: 'Menu', options: {items: [[edit, 'Submenu']]}});
      await menu('set_as_window_menu', {rid: bar});
      document.body.innerHTML = '<input id="from" value="carried over"> <input id="to">';
      const from = document.getElementById('from');
      from.focus();
      from.setSelectionRange(0, 7);
      return true;)"),
              true);
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    ASSERT_TRUE(choose(window, "Edit", "Copy"));
    ASSERT_EQ(js(view, "document.getElementById('to').focus(); return true;"), true);
    ASSERT_TRUE(choose(window, "Edit", "Paste"));
    EXPECT_TRUE(wait_for_js(view, "document.getElementById('to').value !== ''", 5s));
    EXPECT_EQ(js(view, "return document.getElementById('to').value;"), "carried");
  });
  EXPECT_EQ(status, 0);
}

// The predefined items close windows the way the user would, on the real
// backend: Close Window the window whose bar it is in, Quit every window,
// and the last one closing ends the run through the shell's usual exit.
TEST_F(MenuTest, CloseWindowAndQuitCloseWindowsAndTheRunEndsWithStatusZero) {
  ShellRun r = test_run({"main", "tool"});
  const int status = run_shell(std::move(r), [&](ShellHandle& shell) {
    WebKitWebView* view = shell_view("main");
    ASSERT_NE(view, nullptr);
    ASSERT_NE(shell_view("tool"), nullptr);
    ASSERT_TRUE(navigate(view, kLocalPage));
    ASSERT_EQ(page(view, R"(
      const [close] = await menu('new', {kind: 'Predefined', options: {item: 'CloseWindow'}});
      const [quit] = await menu('new', {kind: 'Predefined', options: {item: 'Quit'}});
      const [file] = await menu('new', {kind: 'Submenu',
                                        options: {text: 'File', items: [[close, 'Predefined'], [quit, 'Predefined']]}});
      const [bar] = await menu('new', {kind: 'Menu', options: {items: [[file, 'Submenu']]}});
      return await menu('set_as_app_menu', {rid: bar});)"),
              nullptr);

    GtkWidget* tool = gtk_widget_get_toplevel(GTK_WIDGET(shell_view("tool")));
    ASSERT_TRUE(xdotool({"search", "--name", "^tool$", "windowactivate", "--sync"}));
    ASSERT_TRUE(choose(tool, "File", "Close Window"));
    ASSERT_TRUE(spin_until([&] { return shell.window_labels() == std::vector<std::string>{"main"}; }, 5s));
    EXPECT_EQ(shell_view("tool"), nullptr);

    GtkWidget* main_window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // The search may meet the closed window on its way out and fail.
    ASSERT_TRUE(spin_until([&] { return xdotool({"search", "--name", "^main$", "windowactivate", "--sync"}); }, 5s));
    ASSERT_TRUE(choose(main_window, "File", "Quit"));
    ASSERT_TRUE(spin_until([&] { return shell.window_labels().empty(); }, 5s)) << "Quit closed the last window";
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kestrel::e2e
