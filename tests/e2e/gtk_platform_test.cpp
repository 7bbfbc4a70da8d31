// The GTK + WebKitGTK backend against the real engine, without the shell.

#include <gdk/gdkwayland.h>
#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "child_process.hpp"
#include "http_server.hpp"
#include "kestrel/platform.hpp"
#include "main_loop.hpp"
#include "page_eval.hpp"
#include "window_manager.hpp"
#include "x11_hints.hpp"

namespace kestrel {
namespace {

using e2e::HttpResponse;
using e2e::run_js;
using e2e::spin_for;
using e2e::spin_until;
using e2e::wait_for_js;
using namespace std::chrono_literals;

// Must be declared to the engine before init(), which SchemeTest does. One test spells the same
// name out inside its script, so a change here has to be made there too.
constexpr const char* kTestScheme = "kestrel-test";

// Finds a live toplevel by its exact title, or nullptr when there is none. Tests use it both to
// reach a window and to prove that it has gone. The widget is borrowed: GTK may destroy it as soon
// as the loop runs again.
GtkWidget* toplevel_titled(const std::string& title) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    const char* text = gtk_window_get_title(GTK_WINDOW(item->data));
    // The walk does not stop at a match, so of two windows with the same title the later one in
    // GTK's list wins. Titles of windows that are open together have to differ.
    if (text != nullptr && title == text) found = GTK_WIDGET(item->data);
  }
  // Frees the list alone; the windows in it still belong to GTK.
  g_list_free(windows);
  return found;
}

HttpResponse html(std::string body) {
  HttpResponse response;
  response.body = std::move(body);
  return response;
}

// Wayland leaves to the compositor what X lets a client set and read back:
// where windows are, which one has the focus, what their frames are. The
// cases that check those skip there, naming why.
bool on_wayland() { return GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()); }

// WebKit has no URI before a view's first load and returns null; the empty string lets callers
// search the result without a check of their own.
std::string uri_of(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

// Runs one GTK backend per test. SetUp() makes it and hooks record() up as its event sink;
// create() and open() file each window under its title, so that counts, logs and lookups can speak
// of titles where the backend speaks of ids. Derived fixtures override declare_schemes() and
// record(). Both are called after construction, so the overrides take effect.
class GtkPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = make_gtk_platform();
    // Has to stay between making the platform and init(): the engine takes the private schemes
    // before it starts.
    declare_schemes();
    auto ready = platform_->init([this](BackendEvent event) { record(std::move(event)); });
    // A failed assertion here returns from this function alone. A derived SetUp() that calls it
    // goes on unless it asks HasFatalFailure().
    ASSERT_TRUE(ready.ok()) << ready.error().message;
  }

  // The private schemes a fixture's web views use, declared before init()
  // as the contract asks.
  virtual void declare_schemes() {}

  // Keeps every event the backend sends; windows destroyed by title, and
  // the messages pages posted, apart.
  virtual void record(BackendEvent event) {
    // Stored as a title because the window is on its way out. The entry in ids_ stays, so
    // title_of() can still name it.
    if (std::holds_alternative<WindowDestroyed>(event.what)) destroyed_.push_back(title_of(event.window));
    if (const auto* message = std::get_if<PageMessage>(&event.what)) messages_.push_back(*message);
    // Last, because it moves the event away; the lines above still read it.
    received_.push_back(std::move(event));
  }

  // Searches the map backwards, from id to title. An id that create() has not filed yet, as for an
  // event sent while the window is still being made, comes out as "window" and its number.
  std::string title_of(WindowId window) const {
    for (const auto& [title, id] : ids_) {
      if (id == window) return title;
    }
    return "window " + std::to_string(window);
  }

  // How many events of kind T window `title` has sent.
  template <class T>
  int count(const std::string& title) const {
    // ids_.at() throws for a title that was never opened, so a misspelt title fails the test
    // instead of counting 0. With no events received it is not reached, and the count is 0.
    return static_cast<int>(std::count_if(received_.begin(), received_.end(), [&](const BackendEvent& event) {
      return event.window == ids_.at(title) && std::holds_alternative<T>(event.what);
    }));
  }

  EventLoop& loop() { return platform_->loop(); }
  WindowSystem& windows() { return platform_->window_system(); }
  WebEngine& engine() { return platform_->web_engine(); }

  // A window from `def`, known by its title.
  Result<WindowId> create(WindowDefinition def) {
    // The null second argument means that no window icon is passed; the icon test calls
    // create_window() itself.
    auto id = windows().create_window(def, nullptr);
    // A refused window leaves no entry. Reusing a title replaces the older id, and events of the
    // earlier window then no longer find their title.
    if (id) ids_[def.title] = *id;
    return id;
  }

  // An incognito web view on `url`.
  static WebViewSpec page(std::string url) {
    WebViewSpec spec;
    spec.url = std::move(url);
    spec.incognito = true;
    return spec;
  }

  // Opens a window titled `title` and returns its web view.
  WebKitWebView* open(const std::string& title, WebViewSpec spec, WindowDefinition def = {}) {
    // The title argument wins over a title in `def`, as the lookup further down goes by it.
    def.title = title;
    auto id = create(def);
    EXPECT_TRUE(id.ok()) << id.error().message;
    if (!id) return nullptr;
    auto made = engine().create_webview(*id, std::move(spec));
    EXPECT_TRUE(made.ok()) << made.error().message;
    // The engine is asked for a web view by window id and hands back no widget, so the widget is
    // looked up inside the window. Null means the window holds none.
    WebKitWebView* view = e2e::web_view_in(toplevel_titled(title));
    if (view != nullptr) {
      // The watch is set up before control goes back to the test, so the first load can finish
      // while other windows are being opened and loaded() still learns of it.
      loads_.emplace(view, std::make_unique<e2e::LoadWatch>(view));
      // The watch must not outlive its view.
      g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer self) {
                         static_cast<GtkPlatformTest*>(self)->loads_.erase(WEBKIT_WEB_VIEW(gone));
                       }),
                       this);
    }
    return view;
  }

  // Waits for the first load of a web view made by open().
  bool loaded(WebKitWebView* view) {
    // A view that open() did not register, null included, gives false at once instead of a wait.
    // ASSERT_TRUE(loaded(view)) therefore also catches a failed open().
    auto found = loads_.find(view);
    return found != loads_.end() && found->second->wait();
  }

  // Declared before the platform and so destroyed after it: pages can still reach the server while
  // their web views are being taken down.
  e2e::LoopbackHttpServer server_;
  std::vector<BackendEvent> received_;
  std::vector<std::string> destroyed_;  // by title, in order
  std::vector<PageMessage> messages_;
  // Keeps closed windows too. Tests ask for the title of a closed id, and late events are still
  // logged under a name.
  std::map<std::string, WindowId> ids_;
  std::map<WebKitWebView*, std::unique_ptr<e2e::LoadWatch>> loads_;
  // Must stay the last member. Members are destroyed in reverse order, and taking the platform
  // down can still send events to record() and run the "destroy" handlers that erase from loads_;
  // what they touch has to be alive then.
  std::unique_ptr<Platform> platform_;
};

// --- windows ---------------------------------------------------------------

struct Placement {
  // Both the name of the case and the window title by which it is found again, so it must be
  // unique in the table.
  std::string title;
  bool web_view = false;  // otherwise the window stays empty
  WindowDefinition def;
  // What to expect. An unset value is not checked, which lets one table serve the size test and
  // the position test.
  std::optional<int> width, height, x, y;
  // For a request that must not be honoured: the window may be anywhere but here.
  std::optional<int> not_x;
};

// The table behind both placement tests. The expected numbers are worked out for one monitor of
// 1920 × 1080 with nothing reserved at its edges; on another screen the centered and overflow
// cases would not hold.
std::vector<Placement> placements() {
  std::vector<Placement> cases;
  // Each case starts from a default definition and changes the fields it is about, so nothing
  // carries over from one case to the next.
  auto add = [&](std::string title, auto&& edit) {
    Placement p;
    p.title = std::move(title);
    edit(p);
    cases.push_back(std::move(p));
  };
  add("client area", [](Placement& p) {
    p.web_view = true; p.def.width = 1280; p.def.height = 720; p.width = 1280; p.height = 720;
  });
  add("not resizable", [](Placement& p) {
    p.web_view = true; p.def.resizable = false; p.def.width = 640; p.def.height = 480; p.width = 640; p.height = 480;
  });
  add("placed", [](Placement& p) {
    p.def.x = 300; p.def.y = 200; p.def.width = 400; p.def.height = 300; p.x = 300; p.y = 200;
  });
  // An x without a y is no position: the window must not turn up at 300.
  add("only x", [](Placement& p) { p.def.x = 300; p.def.width = 400; p.def.height = 300; p.not_x = 300; });
  add("centered", [](Placement& p) {
    // Comes to 560,240, half of what the window leaves free on each axis.
    p.def.center = true; p.def.width = 800; p.def.height = 600; p.x = (1920 - 800) / 2; p.y = (1080 - 600) / 2;
  });
  add("position beats center", [](Placement& p) {
    // Centering would give 810,440, so 10,20 can only come from the explicit position.
    p.def.center = true; p.def.x = 10; p.def.y = 20; p.def.width = 300; p.def.height = 200; p.x = 10; p.y = 20;
  });
  add("min width", [](Placement& p) {
    // The limit beats the requested size: 800 is raised to 900, while the height, which has no
    // limit, stays 300.
    p.def.min_width = 900; p.def.width = 800; p.def.height = 300; p.width = 900; p.height = 300;
  });
  add("max height", [](Placement& p) {
    // The same from above: 600 is cut to 500 and the width stays 400.
    p.def.max_height = 500; p.def.width = 400; p.def.height = 600; p.width = 400; p.height = 500;
  });
  add("overflow margin", [](Placement& p) {
    // Both sides are too large and are cut to the monitor less the margin, 3000 to 1820 and 2000
    // to 1000.
    p.def.prevent_overflow = OverflowMargin{100, 80}; p.def.width = 3000; p.def.height = 2000;
    p.width = 1920 - 100; p.height = 1080 - 80;
  });
  add("overflow moves", [](Placement& p) {
    // The right edge would be at 1800 + 400 = 2200, which is 280 past the monitor. The window
    // fits, so it keeps its width and moves left to 1520.
    p.def.prevent_overflow = true; p.def.x = 1800; p.def.y = 0; p.def.width = 400; p.def.height = 300;
    p.width = 400; p.x = 1920 - 400;
  });
  add("overflow off", [](Placement& p) {
    // Wider than the monitor on purpose: with the limit off, 2400 must come through uncut.
    p.def.prevent_overflow = false; p.def.width = 2400; p.def.height = 300; p.width = 2400;
  });
  return cases;
}

// The size of a window's client area as the display server has it. On
// Wayland GTK draws the title bar and shadow into the window's own surface
// and the compositor keeps no geometry a client can ask for: there the size
// is the one GTK agreed with the compositor, decorations left out.
std::pair<int, int> client_size(GtkWidget* window) {
  // On X11 the window needs its GdkWindow, which GTK makes when the widget is realized; callers
  // first wait until it is mapped.
  int width = 0, height = 0;
  if (on_wayland()) {
    gtk_window_get_size(GTK_WINDOW(window), &width, &height);
  } else {
    gdk_window_get_geometry(gtk_widget_get_window(window), nullptr, nullptr, &width, &height);
  }
  return {width, height};
}

// Opens a table of placements in one go, so a single wait covers the lot instead of one wait per
// window.
class PlacementTest : public GtkPlatformTest {
 protected:
  // Opens a window for each case and waits until all are mapped and sized.
  void open_all(const std::vector<Placement>& cases) {
    for (const auto& c : cases) {
      if (c.web_view) {
        // An assertion in this helper ends the helper and not the test, so the callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(open(c.title, page("about:blank"), c.def), nullptr) << c.title;
      } else {
        // The table is const and its definitions carry no title; open() fills that in for the
        // other branch, here a copy does.
        WindowDefinition def = c.def;
        def.title = c.title;
        ASSERT_TRUE(create(def).ok()) << c.title;
      }
    }
    // A web view gets its size once its window is mapped and configured.
    ASSERT_TRUE(spin_until(
        [&] {
          for (const auto& c : cases) {
            GtkWidget* window = toplevel_titled(c.title);
            GtkWidget* content = c.web_view ? GTK_WIDGET(e2e::web_view_in(window)) : window;
            // GTK gives a widget a 1 × 1 allocation until its first layout, so a width above 1
            // shows that a real size has arrived. Mapped alone is not enough, since the content
            // may be laid out later.
            if (!gtk_widget_get_mapped(window) || gtk_widget_get_allocated_width(content) <= 1) return false;
          }
          return true;
        },
        10s));
  }
};

TEST_F(PlacementTest, WindowSizeFollowsTheDefinition) {
  const auto cases = placements();
  ASSERT_NO_FATAL_FAILURE(open_all(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    GtkWidget* window = toplevel_titled(c.title);
    // Checked twice below: the size the window system or GTK has for the window, and the
    // allocation of the widget inside. A mistake in packing the web view shows in the second
    // alone.
    const auto [width, height] = client_size(window);
    // A bare window's own allocation spans the decorations GTK draws on
    // Wayland; a web view's is the client area everywhere.
    GtkWidget* content = c.web_view ? GTK_WIDGET(e2e::web_view_in(window)) : on_wayland() ? nullptr : window;
    if (c.width) {
      EXPECT_EQ(width, *c.width);
      if (content != nullptr) {
        EXPECT_EQ(gtk_widget_get_allocated_width(content), *c.width);
      }
    }
    if (c.height) {
      EXPECT_EQ(height, *c.height);
      if (content != nullptr) {
        EXPECT_EQ(gtk_widget_get_allocated_height(content), *c.height);
      }
    }
    // Asks the backend by id, whereas the lookups above went through GTK by title: the two must
    // agree on which window this is.
    EXPECT_EQ(windows().window_title(ids_[c.title]), c.title);
  }
}

TEST_F(PlacementTest, WindowPositionFollowsTheDefinition) {
  if (on_wayland()) {
    GTEST_SKIP() << "Wayland gives a client no place on the desktop: the compositor places windows, "
                    "gtk_window_move is ignored and the origin reads 0,0";
  }
  auto cases = placements();
  // Drops the cases that expect nothing of the position. Five of the eleven stay, and the windows
  // of the others are not opened.
  std::erase_if(cases, [](const Placement& c) { return !c.x && !c.y && !c.not_x; });
  ASSERT_NO_FATAL_FAILURE(open_all(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    int x = 0, y = 0;
    // The X server's own idea of the window, not GTK's request.
    gdk_window_get_origin(gtk_widget_get_window(toplevel_titled(c.title)), &x, &y);
    if (c.x) {
      EXPECT_EQ(x, *c.x);
    }
    if (c.y) {
      EXPECT_EQ(y, *c.y);
    }
    if (c.not_x) {
      EXPECT_NE(x, *c.not_x);
    }
  }
}

TEST_F(GtkPlatformTest, WindowFlagsReachTheWindowManagerHints) {
  if (on_wayland()) {
    GTEST_SKIP() << "these are X11 window properties; xdg-shell has no stacking, sticky or taskbar "
                    "requests, and a client cannot read back what it asked the compositor for";
  }
  constexpr long kResize = 2, kMove = 4, kMinimize = 8, kMaximize = 16, kClose = 32;
  // The bit values are those of Motif's window manager hints, and the sum is 62. Motif's own "all"
  // bit, 1, is left out on purpose: with it set, the other bits name what is taken away rather
  // than what is allowed.
  constexpr long kAll = kResize | kMove | kMinimize | kMaximize | kClose;
  struct Case {
    const char* title;
    std::function<void(WindowDefinition&)> edit;
    // Compared as a whole list, so an extra state fails as much as a missing one, and the order
    // counts. Cases with two names write them in alphabetical order.
    std::vector<std::string> state;
    long functions = kAll;
    // Unset means that no decorations hint is expected at all, which differs from the 0 of the
    // undecorated window.
    std::optional<long> decorations = std::nullopt;
  };
  // Each case changes one field of a default window, so a wrong hint points at one flag. Taking a
  // function away clears its bit: a window that is not resizable has 62 - 2 = 60.
  const Case cases[] = {
      {"plain", [](WindowDefinition&) {}, {}},
      {"on top", [](WindowDefinition& d) { d.always_on_top = true; }, {"_NET_WM_STATE_ABOVE"}},
      {"on bottom", [](WindowDefinition& d) { d.always_on_bottom = true; }, {"_NET_WM_STATE_BELOW"}},
      {"all workspaces", [](WindowDefinition& d) { d.visible_on_all_workspaces = true; }, {"_NET_WM_STATE_STICKY"}},
      {"no taskbar", [](WindowDefinition& d) { d.skip_taskbar = true; },
       {"_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_SKIP_TASKBAR"}},
      {"fullscreen", [](WindowDefinition& d) { d.fullscreen = true; }, {"_NET_WM_STATE_FULLSCREEN"}},
      {"maximized", [](WindowDefinition& d) { d.maximized = true; },
       {"_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT"}},
      {"not resizable", [](WindowDefinition& d) { d.resizable = false; }, {}, kAll & ~kResize},
      {"not minimizable", [](WindowDefinition& d) { d.minimizable = false; }, {}, kAll & ~kMinimize},
      {"not maximizable", [](WindowDefinition& d) { d.maximizable = false; }, {}, kAll & ~kMaximize},
      {"not closable", [](WindowDefinition& d) { d.closable = false; }, {}, kAll & ~kClose},
      {"undecorated", [](WindowDefinition& d) { d.decorations = false; }, {}, kAll, 0},
  };
  for (const auto& c : cases) {
    WindowDefinition def;
    def.title = c.title;
    c.edit(def);
    // The windows are opened first and read later, so one wait serves them together and each is
    // checked with the others around.
    ASSERT_TRUE(create(def).ok()) << c.title;
  }
  ASSERT_TRUE(spin_until(
      [&] {
        // Reading earlier could meet a window whose hints have not been written yet.
        for (const auto& c : cases) {
          if (!gtk_widget_get_mapped(toplevel_titled(c.title))) return false;
        }
        return true;
      },
      5s));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const e2e::XHints hints = e2e::read_x_hints(toplevel_titled(c.title));
    EXPECT_EQ(hints.state, c.state);
    EXPECT_EQ(hints.functions, c.functions);
    EXPECT_EQ(hints.decorations, c.decorations);
  }
}

TEST_F(GtkPlatformTest, ClassNameAndOwnerReachTheWindow) {
  if (on_wayland()) {
    GTEST_SKIP() << "WM_CLASS and WM_TRANSIENT_FOR are X11 window properties; the xdg-shell "
                    "app id and parent go to the compositor and cannot be read back";
  }
  WindowDefinition owner;
  owner.label = "owner";
  owner.title = "owner";
  WindowDefinition owned;
  owned.label = "owned";
  owned.title = "owned";
  // The parent is given by label, not by title or id, so the owner is created first for the label
  // to name an existing window.
  owned.parent = "owner";
  owned.window_classname = "kestrel-probe";
  ASSERT_TRUE(create(owner).ok());
  ASSERT_TRUE(create(owned).ok());
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(toplevel_titled("owned")); }, 5s));
  const e2e::XHints hints = e2e::read_x_hints(toplevel_titled("owned"));
  // WM_CLASS holds two strings, instance and class, each with a closing NUL: 2 × (13 + 1) = 28
  // bytes. The length has to be spelt out, as a plain literal would end at the first NUL.
  EXPECT_EQ(hints.wm_class, std::string("kestrel-probe\0kestrel-probe\0", 28));
  EXPECT_EQ(hints.transient_for, e2e::x_window_id(toplevel_titled("owner")));
}

TEST_F(GtkPlatformTest, HiddenWindowIsNotShown) {
  WindowDefinition def;
  // The web view is still made inside the hidden window; neither making it nor starting its load
  // may bring the window up.
  def.visible = false;
  WebKitWebView* view = open("hidden", page("about:blank"), def);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(e2e::run_queued_tasks());  // a show queued by the backend would have run
  EXPECT_FALSE(gtk_widget_get_visible(toplevel_titled("hidden")));
}

TEST_F(GtkPlatformTest, IconUsesTheCallersPixelsOrIsRefused) {
  // Static because the accepted icon borrows these 16 bytes: the window still points at them after
  // the test body has ended, until the fixture takes the platform down.
  static const std::uint8_t pixels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 128};
  struct Case {
    const char* title;
    Image icon;
    bool accepted;
  };
  const Case cases[] = {
      {"2x2 icon", Image{pixels, 2, 2}, true},
      {"too few bytes", Image{std::span(pixels, 12), 2, 2}, false},
      {"empty icon", Image{{}, 0, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    WindowDefinition def;
    def.title = c.title;
    // Goes past create(), which passes no icon. The id is therefore not filed in ids_, and the
    // window is found by its title.
    auto id = windows().create_window(def, &c.icon);
    ASSERT_EQ(id.ok(), c.accepted);
    if (!c.accepted) {
      EXPECT_NE(id.error().message.find("window icon"), std::string::npos) << id.error().message;
      // A refusal must leave nothing behind, not even a window without an icon.
      EXPECT_EQ(toplevel_titled(c.title), nullptr);
      continue;
    }
    GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(toplevel_titled(c.title)));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(icon), 2);
    // Compares addresses, not bytes: a backend that copied the pixels would show the same picture
    // and still fail here.
    EXPECT_EQ(gdk_pixbuf_read_pixels(icon), pixels);  // borrowed, not copied
  }
}

TEST_F(GtkPlatformTest, CloseAllWindowsSendsEachWindowDestroyedOnce) {
  ASSERT_NE(open("first", page("about:blank")), nullptr);
  ASSERT_NE(open("second", page("about:blank")), nullptr);
  windows().close_all_windows();
  // Read straight after the call, with no turn of the loop in between: the events are sent during
  // close_all_windows() itself, in the order the windows were opened.
  EXPECT_EQ(destroyed_, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(toplevel_titled("first"), nullptr);
  EXPECT_EQ(toplevel_titled("second"), nullptr);
  EXPECT_EQ(windows().window_title(ids_["first"]), std::nullopt);
  EXPECT_EQ(engine().webview_bounds(ids_["first"]), std::nullopt) << "the web view is forgotten with its window";
  // With nothing open, the call must not report the old windows again. The queued tasks are run
  // before the count so that a late second report would be seen.
  windows().close_all_windows();  // nothing left to close
  ASSERT_TRUE(e2e::run_queued_tasks());
  EXPECT_EQ(destroyed_.size(), 2u);
}

TEST_F(GtkPlatformTest, UserCloseRequestHonoursClosable) {
  struct Case {
    const char* title;
    bool closable;
  };
  for (const Case c : {Case{"closable", true}, Case{"not closable", false}}) {
    SCOPED_TRACE(c.title);
    WindowDefinition def;
    def.closable = c.closable;
    ASSERT_NE(open(c.title, page("about:blank"), def), nullptr);
    GtkWidget* window = toplevel_titled(c.title);
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(window); }, 5s));
    // What GTK receives when the window manager asks the window to close.
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    // gdk_event_free() drops a reference on the event's window, so the event needs one of its own.
    // Without it the free would take away the one the widget holds.
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    gtk_main_do_event(event);
    gdk_event_free(event);
    ASSERT_TRUE(e2e::run_queued_tasks());
    // Both the event and the toplevel are checked, since a window could go without a report or be
    // reported and stay.
    const bool destroyed = std::find(destroyed_.begin(), destroyed_.end(), c.title) != destroyed_.end();
    EXPECT_EQ(destroyed, c.closable);
    // Looked up again by title: when the close was honoured, `window` points to a destroyed widget
    // and must not be used.
    EXPECT_EQ(toplevel_titled(c.title) == nullptr, c.closable);
  }
}

// --- capabilities ----------------------------------------------------------

// The display decides: nothing is declared before init() has connected to
// it, an X11 display gives every capability, and a Wayland display all but
// the positions on the desktop, of windows and of the pointer.
TEST_F(GtkPlatformTest, TheDisplayDecidesTheCapabilities) {
  // Starts with the full set for X11; the Wayland branch takes the two positions away.
  Capabilities want;
  want.web_views = want.window_position = want.cursor_position = want.window_dragging = want.menus =
      want.inspector = want.process_control = want.file_drops = want.network_watching = true;
  if (on_wayland()) {
    want.window_position = want.cursor_position = false;
  } else {
    // Any display that is neither Wayland nor X11 fails here instead of being held to the X11 set.
    ASSERT_TRUE(GDK_IS_X11_DISPLAY(gdk_display_get_default()));
  }
  EXPECT_EQ(platform_->capabilities(), want);
  // A second backend that is made but not started must declare nothing, even though this process
  // already has a display connection from the first.
  EXPECT_EQ(make_gtk_platform()->capabilities(), Capabilities{});
}

// --- event loop ------------------------------------------------------------

TEST_F(GtkPlatformTest, PostFromAnotherThreadRunsInOrderOnTheLoopAndExitEndsRun) {
  const auto ui_thread = std::this_thread::get_id();
  std::vector<int> order;
  bool all_on_ui_thread = true;
  // run() calls this function on the loop's thread, so the posted tasks cannot run there before it
  // returns. By then the worker has been joined and its three tasks are queued.
  const int status = loop().run([&] {
    std::thread worker([&] {
      for (int i = 1; i <= 3; ++i) {
        // `i` is copied because the task runs after the worker's loop variable is gone. The other
        // captures are locals of the test, which outlive run().
        loop().post([&, i] {
          order.push_back(i);
          all_on_ui_thread = all_on_ui_thread && std::this_thread::get_id() == ui_thread;
          // The last task ends the loop. An order of 1, 2, 3 therefore also shows that the exit
          // did not overtake the tasks posted before it.
          if (i == 3) loop().exit(7);
        });
      }
    });
    worker.join();
  });
  EXPECT_EQ(status, 7);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(all_on_ui_thread);
}

// A task still queued when its backend goes must not run: what it would
// reach (a shell, a web view) went with the backend. A program may run
// another backend on the same thread afterwards, as these tests do.
TEST_F(GtkPlatformTest, ATaskStillQueuedWhenTheBackendGoesNeverRuns) {
  bool ran = false;
  bool delayed_ran = false;
  // The exit is asked for in the same callback as the two posts, so neither task has had a turn
  // when run() returns. Both are left in the queue for the step below.
  EXPECT_EQ(loop().run([&] {
    loop().post([&] { ran = true; });
    loop().post_delayed(10ms, [&] { delayed_ran = true; });
    loop().exit(0);
  }),
            0);
  // From here loop() must not be called, as it goes through the platform. spin_for() turns the
  // thread's main loop without it, which would run a task left behind by the backend.
  platform_.reset();
  spin_for(100ms);  // long past the 10 ms timer: only time orders a timer
  EXPECT_FALSE(ran);
  EXPECT_FALSE(delayed_ran);
}

// --- page scripts ----------------------------------------------------------

class PageTest : public GtkPlatformTest {
 protected:
  void SetUp() override {
    GtkPlatformTest::SetUp();
    // The page's first script records what it found; the frames try every
    // way towards the native message handler.
    server_.serve("/framed", html(R"(<!doctype html>
<script>window.firstScriptSaw = [window.injected ? window.injected.slice() : null, typeof window.ipc];</script>
<script>window.framesLoaded = 0;</script>
<iframe id="same" src="/frame" onload="framesLoaded++"></iframe>
<iframe id="cross" src=")" + server_.url("/frame", "localhost") + R"(" onload="framesLoaded++"></iframe>)"));
    // The same page is framed twice: from the top page's own host, and as "localhost", which makes
    // it another origin on the same server. Each attempt has its own catch, so a refused one does
    // not keep the next from being tried. The two that reach for the parent run in the localhost
    // frame alone, because a frame of the same origin may use its parent's ipc, as a test below
    // shows.
    server_.serve("/frame", html(R"(<!doctype html><script>
window.frameSaw = [typeof window.injected, typeof window.ipc];
const attempts = [
  () => window.ipc.postMessage("frame: own ipc"),
  () => document.dispatchEvent(new CustomEvent("kestrel-ipc:message", {detail: "frame: own document"})),
  () => window.webkit.messageHandlers.kestrel.postMessage({url: "https://forged.example/", body: "frame: handler"}),
  () => location.hostname === "localhost" && parent.ipc.postMessage("frame: parent ipc"),
  () => location.hostname === "localhost" &&
        parent.document.dispatchEvent(new CustomEvent("kestrel-ipc:message", {detail: "frame: parent document"})),
];
for (const attempt of attempts) { try { attempt(); } catch (e) {} }
</script>)"));
  }

  // The second script pushes onto the array the first one makes. Run in the wrong order it would
  // throw, and the list would read ["first"].
  WebViewSpec scripted_page() {
    WebViewSpec spec = page(server_.url("/framed"));
    spec.scripts = {"window.injected = ['first'];", "window.injected.push('second');"};
    return spec;
  }
};

TEST_F(PageTest, ScriptsRunInOrderBeforeThePageInTheTopFrameOnlyAndAgainAfterReload) {
  WebKitWebView* view = open("scripts", scripted_page());
  ASSERT_TRUE(loaded(view));
  // Each round ends with a reload, so the second round checks the page that the first one
  // reloaded.
  for (const char* when : {"first load", "after reload"}) {
    SCOPED_TRACE(when);
    // Both frames count themselves in on load. Before that, contentWindow could still be the empty
    // document without frameSaw.
    ASSERT_TRUE(wait_for_js(view, "window.framesLoaded === 2"));
    auto first = run_js(view, "return window.firstScriptSaw;");
    ASSERT_TRUE(first.ok()) << first.error().message;
    // The page's first script took this copy, so the list shows what had run before it: null in
    // the place of the list would mean the injected scripts came too late, and "object" shows that
    // ipc was there as well.
    EXPECT_EQ(*first, R"([["first","second"],"object"])");
    auto frame = run_js(view, "return document.getElementById('same').contentWindow.frameSaw;");
    ASSERT_TRUE(frame.ok()) << frame.error().message;
    // Neither the injected scripts nor ipc may exist in a frame, even one of the page's own
    // origin.
    EXPECT_EQ(*frame, R"(["undefined","undefined"])");

    webkit_web_view_reload(view);
    // Without this wait the next round could read the old document, where framesLoaded is already
    // 2.
    ASSERT_TRUE(e2e::LoadWatch(view).wait());
  }
}

TEST_F(PageTest, DisabledJavascriptStopsThePagesScriptsButNotInjectedOnes) {
  server_.serve("/inline", html("<script>window.inlineRan = true;</script>"));
  for (const bool disabled : {false, true}) {
    SCOPED_TRACE(disabled ? "disabled" : "enabled");
    WebViewSpec spec = page(server_.url("/inline"));
    spec.javascript_disabled = disabled;
    spec.scripts = {"window.injectedRan = true;"};
    // Both windows stay open until the test ends, so each round needs a title of its own.
    WebKitWebView* view = open(disabled ? "js off" : "js on", std::move(spec));
    ASSERT_TRUE(loaded(view));
    auto ran = run_js(view, "return [window.inlineRan === true, window.injectedRan === true, typeof window.ipc];");
    ASSERT_TRUE(ran.ok()) << ran.error().message;
    // The setting changes the first value and nothing else: the page's inline script is stopped,
    // while the injected script, ipc and run_js itself go on working.
    EXPECT_EQ(*ran, disabled ? R"([false,true,"object"])" : R"([true,true,"object"])");
  }
}

TEST_F(PageTest, MessagesComeOnlyFromTheTopDocumentWithItsRealUrl) {
  WebKitWebView* view = open("messages", scripted_page());
  ASSERT_TRUE(loaded(view));
  ASSERT_TRUE(wait_for_js(view, "window.framesLoaded === 2"));
  // Tries the ways round ipc.postMessage() first and then sends one proper message. The object
  // detail and the number 42 must not arrive. Three attempts leave a mark in `refused`; the two
  // plain assignments leave none, and show their effect only if the last postMessage() no longer
  // reached the backend. replaceState() changes the address without loading anything, so that the
  // message has to carry the current one.
  auto refused = run_js(view, R"(
    const refused = [];
    try { window.webkit.messageHandlers.kestrel.postMessage({url: "https://forged.example/", body: "x"}); }
    catch (e) { refused.push("no handler in the page world"); }
    document.dispatchEvent(new CustomEvent("kestrel-ipc:message",
        {detail: {url: "https://forged.example/", body: "object detail"}}));
    try { ipc.postMessage(42); } catch (e) { refused.push(e.name); }
    try { window.ipc = {postMessage() {}}; } catch (e) {}
    try { ipc.postMessage = () => {}; } catch (e) {}
    try { Object.defineProperty(window, "ipc", {value: {postMessage() {}}}); } catch (e) { refused.push(e.name); }
    history.replaceState(null, "", "/moved#here");
    // A text that looks like a URL line of its own must stay text, and a
    // NUL must not cut it short.
    ipc.postMessage("https://forged.example/\nfrom the top\u0000\n");
    return refused;)");
  ASSERT_TRUE(refused.ok()) << refused.error().message;
  EXPECT_EQ(*refused, R"(["no handler in the page world","TypeError","TypeError"])");
  ASSERT_TRUE(spin_until([&] { return !messages_.empty(); }, 5s));
  // The page's messages were all sent before this round trip's answer.
  ASSERT_TRUE(e2e::settle_page(view));
  // One message in total: this also covers the attempts that the two frames made while the page
  // was loading.
  ASSERT_EQ(messages_.size(), 1u);
  // 38 bytes: 23 for the address, a newline, 12 for the words, the NUL and the last newline. The
  // length is given so that the literal does not end at the NUL.
  EXPECT_EQ(messages_[0].body, std::string("https://forged.example/\nfrom the top\0\n", 38));
  // The address after replaceState(), not the /framed that was loaded and not the forged one in
  // the text.
  EXPECT_EQ(messages_[0].page_url, server_.url("/moved#here"));
}

TEST_F(PageTest, SameOriginFrameCallingTheParentsIpcSpeaksAsTheParent) {
  WebKitWebView* view = open("parent ipc", scripted_page());
  ASSERT_TRUE(loaded(view));
  ASSERT_TRUE(wait_for_js(view, "window.framesLoaded === 2"));
  // eval() of the frame's own window makes the frame the caller, although the outer script runs in
  // the top page.
  auto sent = run_js(view, "document.getElementById('same').contentWindow.eval(\"parent.ipc.postMessage('via parent')\");");
  ASSERT_TRUE(sent.ok()) << sent.error().message;
  ASSERT_TRUE(spin_until([&] { return !messages_.empty(); }, 5s));
  EXPECT_EQ(messages_[0].body, "via parent");
  // The address is that of the page whose ipc was used, /framed, and not that of the calling
  // frame, /frame.
  EXPECT_EQ(messages_[0].page_url, server_.url("/framed"));
}

TEST_F(PageTest, MessagesPostedByInjectedScriptsAtDocumentStartArrive) {
  WebViewSpec spec = scripted_page();
  // Replaces the two scripts of scripted_page(). ipc has to exist before the first injected script
  // runs, or this line would throw and no message would come.
  spec.scripts = {"window.ipc.postMessage('at document start');"};
  WebKitWebView* view = open("early", std::move(spec));
  ASSERT_TRUE(loaded(view));
  ASSERT_TRUE(spin_until([&] { return !messages_.empty(); }, 5s));
  EXPECT_EQ(messages_[0].body, "at document start");
  EXPECT_EQ(messages_[0].page_url, server_.url("/framed"));
}

TEST_F(GtkPlatformTest, ProxyCarriesTheWebViewsRequests) {
  server_.serve("/", html("<title>through the proxy</title>"));
  // The .invalid domain is reserved and never resolves, so the page can only load if the request
  // goes to the proxy.
  WebViewSpec spec = page("http://unresolvable.invalid/");
  // The test server plays the proxy: it is handed the request for the foreign host and answers
  // with its own "/".
  spec.proxy_url = server_.url("");
  WebKitWebView* view = open("proxied", std::move(spec));
  ASSERT_TRUE(loaded(view));
  auto seen = run_js(view, "return [location.href, document.title];");
  ASSERT_TRUE(seen.ok()) << seen.error().message;
  EXPECT_EQ(*seen, R"(["http://unresolvable.invalid/","through the proxy"])");
  ASSERT_FALSE(server_.requests().empty());
  // The server saw the name the page asked for, which shows that the request was passed on
  // unresolved.
  EXPECT_EQ(server_.requests().front().host, "unresolvable.invalid");
}

// --- private schemes -------------------------------------------------------

class SchemeTest : public GtkPlatformTest {
 protected:
  // Called by the base SetUp() before init(). The name is declared for the engine as a whole; the
  // handlers come later, one per web view.
  void declare_schemes() override {
    const std::string names[] = {kTestScheme};
    engine().declare_schemes(names);
  }

  // Header names are compared without regard to case, since the engine may send them spelt
  // differently from the script. The first match wins, and a missing header reads as empty.
  static std::string header(const SchemeRequest& request, std::string_view name) {
    for (const auto& [key, value] : request.headers) {
      if (g_ascii_strcasecmp(key.c_str(), std::string(name).c_str()) == 0) return value;
    }
    return "";
  }

  // A scheme handler that serves a blank page and answers "/who" with
  // `label`, always later rather than at once; "/echo" sends back a body of
  // at most 16 bytes.
  PrivateScheme scheme_answering(std::string label) {
    return PrivateScheme{kTestScheme, [this, label](SchemeRequest request, SchemeResponder respond) {
                           // A body over the limit yields no value, and the text in brackets
                           // stands in for it: 16 bytes pass, 17 do not.
                           const std::string body = request.body.read(16).value_or("<more than 16 bytes>");
                           // Puts the text that was read back into the request, so that the copy
                           // kept in requests_ can be read again by the test.
                           request.body = body;
                           requests_.push_back(request);
                           SchemeResponse response;
                           // Content-Type must stay first, as the echo branch overwrites
                           // headers[0]. The two Access-Control headers let a page of another
                           // origin fetch from the scheme and see the answer's headers.
                           response.headers = {{"Content-Type", "text/html"},
                                               {"Access-Control-Allow-Origin", "*"},
                                               {"Access-Control-Expose-Headers", "*"}};
                           if (request.uri.ends_with("/who")) response.body = label;
                           if (request.uri.ends_with("/echo")) {
                             response.status = 201;
                             response.headers[0].second = "text/plain; charset=utf-8";
                             response.headers.emplace_back("X-Echo-Method", request.method);
                             response.headers.emplace_back("X-Echo-Probe", header(request, "X-Probe"));
                             response.body = "echo:" + body;
                           }
                           // Answers from a later turn of the loop, when the handler has long
                           // returned, so the responder and the response are captured by value.
                           loop().post([respond, response] { respond(response); });
                         }};
  }

  // Requests of each web view that uses a handler from scheme_answering(), in the order they came,
  // with their bodies already read.
  std::vector<SchemeRequest> requests_;
};

TEST_F(SchemeTest, HandlerSeesAPostAndAnswersLaterWithStatusHeadersAndBody) {
  WebViewSpec spec = page(std::string(kTestScheme) + "://localhost/");
  spec.schemes.push_back(scheme_answering("echo"));
  WebKitWebView* view = open("echo", std::move(spec));
  ASSERT_TRUE(loaded(view));
  auto reply = run_js(view, R"(
    const r = await fetch("/echo", {method: "POST", headers: {"X-Probe": "p1"}, body: "hello"});
    return [r.status, r.headers.get("content-type"), r.headers.get("x-echo-method"),
            r.headers.get("x-echo-probe"), await r.text()];)");
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(*reply, R"([201,"text/plain; charset=utf-8","POST","p1","echo:hello"])");
  // The page's own load comes first in the list, so back() is the POST that the script has just
  // made.
  ASSERT_FALSE(requests_.empty());
  EXPECT_EQ(requests_.back().uri, std::string(kTestScheme) + "://localhost/echo");
  EXPECT_EQ(requests_.back().body.read(16), "hello");
  auto longer = run_js(view, R"(return await (await fetch("/echo", {method: "POST", body: "x".repeat(17)})).text();)");
  ASSERT_TRUE(longer.ok()) << longer.error().message;
  EXPECT_EQ(*longer, R"("echo:<more than 16 bytes>")") << "the handler reads no more than it asks for";
}

TEST_F(SchemeTest, EachRequestReachesTheHandlerOfTheWebViewThatMadeIt) {
  server_.serve("/", html("<p>remote</p>"));
  struct Case {
    const char* label;
    std::string url;
  };
  // The first two cases share this address and differ in the handler's label alone, so a mix-up
  // between views cannot hide behind the URL. The third calls the scheme from an http page, across
  // origins.
  const std::string scheme_page = std::string(kTestScheme) + "://localhost/";
  const Case cases[] = {
      {"view a", scheme_page},
      {"view b", scheme_page},
      {"http page", server_.url("/")},
  };
  std::vector<WebKitWebView*> views;
  for (const auto& c : cases) {
    WebViewSpec spec = page(c.url);
    spec.schemes.push_back(scheme_answering(c.label));
    // The views are opened before the first question is put, so their handlers exist side by side.
    // An engine that kept one handler per scheme would answer with the last label everywhere.
    views.push_back(open(c.label, std::move(spec)));
  }
  for (std::size_t i = 0; i < views.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    ASSERT_TRUE(loaded(views[i]));
    auto who = run_js(views[i], "return await (await fetch('" + scheme_page + "who')).text();");
    ASSERT_TRUE(who.ok()) << who.error().message;
    // run_js() gives the result as JSON, so a string comes back with its quotes.
    EXPECT_EQ(*who, "\"" + std::string(cases[i].label) + "\"");
  }
}

TEST_F(SchemeTest, WebViewWithoutAHandlerGetsAnError) {
  server_.serve("/", html("<p>remote</p>"));
  WebKitWebView* view = open("no handler", page(server_.url("/")));
  ASSERT_TRUE(loaded(view));
  // The fixture has declared the scheme, but this view brings no handler for it. The fetch must be
  // refused with an error rather than hang or be answered by another handler.
  auto result = run_js(view, "try { await fetch('kestrel-test://localhost/who'); return 'answered'; }"
                             " catch (e) { return e.name; }");
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(*result, "\"TypeError\"");
}

// --- popups and zoom -------------------------------------------------------

TEST_F(PageTest, WindowOpenMakesAPopupThatIsNotAShellWindow) {
  server_.serve("/popup", html("<title>popup page</title><p>popup</p>"));
  WebKitWebView* opener = open("opener", scripted_page());
  ASSERT_TRUE(loaded(opener));
  // window.open() returns null when the popup is refused, so "true" means that the engine made
  // one.
  auto opened = run_js(opener, "return window.open('/popup') !== null;");
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_EQ(*opened, "true");

  WebKitWebView* popup = nullptr;
  ASSERT_TRUE(spin_until(
      [&] {
        // The popup has no id and no entry in ids_, so it is picked out of the live web views by
        // its address.
        for (WebKitWebView* view : e2e::find_web_views()) {
          if (uri_of(view).ends_with("/popup")) popup = view;
        }
        return popup != nullptr;
      },
      10s));
  // The title shows that the popup's own document is in, and the opener link shows that it was
  // made as a popup and not as an unrelated view.
  ASSERT_TRUE(wait_for_js(popup, "document.title === 'popup page' && window.opener !== null"));

  // The popup cannot speak for its opener.
  (void)run_js(popup, "try { window.ipc.postMessage('from the popup'); } catch (e) {}");
  ASSERT_TRUE(run_js(opener, "ipc.postMessage('from the opener');").ok());
  ASSERT_TRUE(spin_until([&] { return !messages_.empty(); }, 5s));
  // A round trip through both pages, so that a message from the popup would have arrived before
  // the count.
  ASSERT_TRUE(e2e::settle_page(popup));
  ASSERT_TRUE(e2e::settle_page(opener));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].body, "from the opener");

  // The page closes its popup: the popup window goes, nothing else happens.
  ASSERT_TRUE(run_js(popup, "window.close();").ok());
  // The popup window takes its title from the document, which is how it is found here.
  ASSERT_TRUE(spin_until([&] { return toplevel_titled("popup page") == nullptr; }, 5s));
  // No WindowDestroyed for a popup: the shell was never told of this window and could not place
  // the event.
  EXPECT_TRUE(destroyed_.empty());
  EXPECT_EQ(windows().window_title(ids_["opener"]), "opener");

  // A popup left open does not hold the shell's windows back.
  ASSERT_TRUE(run_js(opener, "window.open('/popup');").ok());
  ASSERT_TRUE(spin_until([&] { return toplevel_titled("popup page") != nullptr; }, 10s));
  windows().close_all_windows();
  // The open popup neither stops the call nor adds an entry of its own.
  EXPECT_EQ(destroyed_, std::vector<std::string>{"opener"});
}

TEST_F(GtkPlatformTest, ZoomKeysWorkOnlyWhenEnabled) {
  struct Case {
    const char* title;
    bool enabled;
    GdkEventType type;
    guint key;  // or the scroll direction
    guint state;
    double zoom;
  };
  // Each case has a fresh view at zoom 1.0, so one step gives 1.1 or 0.9 and an ignored key leaves
  // 1.0. Plus and equal are both listed because they share a key on many keyboards. With Alt held
  // as well, the combination no longer counts.
  const Case cases[] = {
      {"ctrl plus", true, GDK_KEY_PRESS, GDK_KEY_plus, GDK_CONTROL_MASK, 1.1},
      {"ctrl equal", true, GDK_KEY_PRESS, GDK_KEY_equal, GDK_CONTROL_MASK, 1.1},
      {"ctrl minus", true, GDK_KEY_PRESS, GDK_KEY_minus, GDK_CONTROL_MASK, 0.9},
      {"plain plus", true, GDK_KEY_PRESS, GDK_KEY_plus, 0, 1.0},
      {"ctrl alt plus", true, GDK_KEY_PRESS, GDK_KEY_plus, GDK_CONTROL_MASK | GDK_MOD1_MASK, 1.0},
      {"ctrl wheel up", true, GDK_SCROLL, GDK_SCROLL_UP, GDK_CONTROL_MASK, 1.1},
      {"disabled ctrl plus", false, GDK_KEY_PRESS, GDK_KEY_plus, GDK_CONTROL_MASK, 1.0},
      {"disabled ctrl wheel", false, GDK_SCROLL, GDK_SCROLL_UP, GDK_CONTROL_MASK, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    WebViewSpec spec = page("about:blank");
    spec.zoom_hotkeys = c.enabled;
    WebKitWebView* view = open(c.title, std::move(spec));
    // The event needs the view's GdkWindow, which does not exist before the widget is realized.
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_realized(GTK_WIDGET(view)); }, 5s));
    GdkEvent* event = gdk_event_new(c.type);
    // A reference for the event to give up in gdk_event_free(), as with the close event above.
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view))));
    event->any.send_event = TRUE;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(view)));
    if (c.type == GDK_KEY_PRESS) {
      event->key.keyval = c.key;
      event->key.state = c.state;
      // A made-up event has no device, and GTK expects one on input events: the seat's keyboard
      // for a key, its pointer for the wheel.
      gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    } else {
      event->scroll.direction = static_cast<GdkScrollDirection>(c.key);
      event->scroll.state = c.state;
      gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    }
    // Hands the event straight to the view and returns once its handlers have run, so the zoom can
    // be read without turning the loop.
    gtk_widget_event(GTK_WIDGET(view), event);
    gdk_event_free(event);
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view), c.zoom);
  }
}

// --- menus -----------------------------------------------------------------

// The menu items GTK shows in `shell` (a bar or a menu), in order.
std::vector<GtkMenuItem*> items_of(GtkWidget* shell) {
  // The pointers are borrowed from the shell and last as long as the menu stands.
  std::vector<GtkMenuItem*> items;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* child = children; child != nullptr; child = child->next) items.push_back(GTK_MENU_ITEM(child->data));
  g_list_free(children);
  return items;
}

// A choice leaves as an event of the window it was made in, with the path
// it was reached by and a check item's new state; the bar sits above the
// web view in the window's box.
TEST_F(GtkPlatformTest, ChosenMenuItemsAreEventsOfTheirWindow) {
  // A second window, opened first, so that a choice credited to the wrong window would show.
  ASSERT_NE(open("other", page("about:blank")), nullptr);
  WebKitWebView* view = open("menus", page("about:blank"));
  ASSERT_NE(view, nullptr);
  const auto entry = [](MenuItemHandle handle, MenuKind kind, std::vector<MenuEntry> items = {}) {
    MenuEntry made;
    made.handle = handle;
    made.kind = kind;
    made.state.text = "item " + std::to_string(handle);
    made.items = std::move(items);
    return made;
  };
  // The tree is bar 1, submenu 2, then item 3 and check 4. The handles along the way make the
  // expected paths: 1, 2, 3 and 1, 2, 4.
  const MenuEntry bar =
      entry(1, MenuKind::menu, {entry(2, MenuKind::submenu, {entry(3, MenuKind::item), entry(4, MenuKind::check)})});
  ASSERT_TRUE(windows().set_menu_bar(ids_["menus"], bar).ok());

  GtkWidget* box = gtk_bin_get_child(GTK_BIN(toplevel_titled("menus")));
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  // First and last child: the bar must be on top and the web view below it. Both are read before
  // the list is freed.
  const std::vector<GtkWidget*> in_box = {GTK_WIDGET(children->data), GTK_WIDGET(g_list_last(children)->data)};
  g_list_free(children);
  ASSERT_TRUE(GTK_IS_MENU_BAR(in_box[0]));
  ASSERT_EQ(in_box[1], GTK_WIDGET(view));
  // The bar's own entry, handle 1, has no item on screen, so the bar shows the submenu alone.
  const auto submenu = items_of(in_box[0]);
  ASSERT_EQ(submenu.size(), 1u);
  const auto items = items_of(gtk_menu_item_get_submenu(submenu[0]));
  ASSERT_EQ(items.size(), 2u);

  // Forgets what opening the two windows reported; the loop below insists that each remaining
  // event is a menu choice.
  received_.clear();
  gtk_menu_item_activate(items[0]);
  gtk_menu_item_activate(items[1]);
  std::vector<std::pair<std::vector<MenuItemHandle>, std::optional<bool>>> chosen;
  for (const auto& event : received_) {
    const auto* activation = std::get_if<MenuActivation>(&event.what);
    ASSERT_NE(activation, nullptr);
    EXPECT_EQ(event.window, ids_["menus"]);
    chosen.emplace_back(activation->path, activation->checked);
  }
  // A plain item has no checked state. The check item starts unchecked, so choosing it once
  // reports the state after the click, true.
  const decltype(chosen) want = {{{1, 2, 3}, std::nullopt}, {{1, 2, 4}, true}};
  EXPECT_EQ(chosen, want);
}

// The web view's bounds are within the client area: at its corner, or
// below a menu bar. On Wayland the window's own corner is the shadow's,
// and the title bar lies between it and the client area.
TEST_F(GtkPlatformTest, WebViewBoundsAreWithinTheClientArea) {
  WindowDefinition def;
  def.width = 640;
  def.height = 480;
  WebKitWebView* view = open("bounds", page("about:blank"), def);
  ASSERT_NE(view, nullptr);
  const WindowId id = ids_["bounds"];
  // 480 is the height asked for, so the bounds are read when the view fills the client area and
  // not during layout.
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_allocated_height(GTK_WIDGET(view)) == 480; }, 5s));
  EXPECT_EQ(engine().webview_bounds(id), (PhysicalRect{{0, 0}, {640, 480}}));

  MenuEntry bar;
  bar.handle = 1;
  bar.kind = MenuKind::menu;
  MenuEntry item;
  item.handle = 2;
  item.state.text = "item";
  bar.items.push_back(item);
  // Adds the bar to a window that is already laid out, so the view has to move down rather than be
  // placed once.
  ASSERT_TRUE(windows().set_menu_bar(id, bar).ok());
  GList* in_box = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(toplevel_titled("bounds")))));
  GtkWidget* menu_bar = GTK_WIDGET(in_box->data);
  g_list_free(in_box);
  ASSERT_TRUE(GTK_IS_MENU_BAR(menu_bar));
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_allocated_height(menu_bar) > 1; }, 5s));
  // Measured, not assumed: the bar's height depends on theme and font.
  const int below = gtk_widget_get_allocated_height(menu_bar);
  const auto bounds = engine().webview_bounds(id);
  ASSERT_TRUE(bounds.has_value());
  EXPECT_EQ(bounds->position, (PhysicalPosition{0, below}));
  EXPECT_EQ(bounds->size.width, 640u);
  // Compared with the view's own allocation instead of 480 less the bar, so the test does not fix
  // whether the window or the view gives way.
  EXPECT_EQ(static_cast<int>(bounds->size.height), gtk_widget_get_allocated_height(GTK_WIDGET(view)));
}

// --- processes of their own ------------------------------------------------

std::vector<std::string> probe(std::vector<std::string> args) {
  // The probe program goes first, as argv[0], and the options follow.
  args.insert(args.begin(), KESTREL_GTK_PROBE);
  return args;
}

// Owns one fresh directory and removes it with its contents when it goes out of scope. Declare it
// before the processes that use it, so that they are gone first.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    gchar* made = g_dir_make_tmp("kestrel-e2e-XXXXXX", nullptr);
    path = made;
    // The path has taken its copy by now, so GLib's string can go.
    g_free(made);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

TEST(GtkProcessTest, StorageAndCookiesSurviveARestartWithTheSameProfile) {
  // Lives through the three runs, so the address stays the same. localStorage and cookies belong
  // to an address, and on another one the second run would find nothing.
  e2e::LoopbackHttpServer server;
  server.serve("/", html("<p>profile</p>"));
  // Max-Age makes the cookie a lasting one; without it, it would end with the first process.
  server.serve("/set-cookie",
               HttpResponse{200, "text/plain", "ok", {{"Set-Cookie", "kept=yes; Max-Age=3600; Path=/"}}});
  TempDir profile;
  TempDir other_profile;
  const std::string read = "return [localStorage.getItem('kept'), document.cookie];";
  struct Run {
    const char* what;
    std::filesystem::path dir;
    std::string script;
    std::string expected;
  };
  // The order matters: the first run writes, the second reads the same directory in a new process,
  // and the third shows that another directory starts empty, with null for the missing item and ""
  // for the cookies.
  const Run runs[] = {
      {"write", profile.path,
       "localStorage.setItem('kept', 'yes'); await fetch('/set-cookie'); return document.cookie;",
       "result: \"kept=yes\""},
      {"read after restart", profile.path, read, R"(result: ["yes","kept=yes"])"},
      {"read another profile", other_profile.path, read, R"(result: [null,""])"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    auto child = e2e::ChildProcess::start(
        probe({"--url", server.url("/"), "--data-dir", run.dir.string(), "--eval", run.script}));
    ASSERT_TRUE(child.ok()) << child.error().message;
    // Each run has to end before the next starts, both for its data to be on disk and for the
    // second to be a true restart.
    EXPECT_EQ(child->wait(30s), 0) << child->output();
    EXPECT_NE(child->output().find(run.expected), std::string::npos) << child->output();
  }
}

TEST(GtkProcessTest, TerminationSignalsCloseTheWindowsAndEndTheLoop) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    auto child = e2e::ChildProcess::start(probe({"--url", "about:blank", "--hold"}));
    ASSERT_TRUE(child.ok()) << child.error().message;
    // Waits for the probe to say that it is up; a signal sent during its start would test
    // something else.
    ASSERT_TRUE(child->wait_for_output("holding", 30s)) << child->output();
    child->send_signal(signal);
    // Status 0 means that the loop ended and the program returned by itself. A process killed by
    // the signal would not report it.
    EXPECT_EQ(child->wait(10s), 0) << child->output();
    EXPECT_NE(child->output().find("destroyed"), std::string::npos) << child->output();
  }
}

// Wayland gives no window position and no pointer position on the desktop;
// everything else stays. Under a headless compositor of the test's own.
TEST(GtkProcessTest, OnWaylandNoWindowOrPointerPositionIsDeclared) {
  gchar* weston = g_find_program_in_path("weston");
  if (weston == nullptr) GTEST_SKIP() << "weston is not installed";
  g_free(weston);
  // Declared before the compositor, so it is removed after the compositor object has gone.
  TempDir runtime;
  // XDG_RUNTIME_DIR has to belong to the user and be closed to others, which is mode 0700.
  std::filesystem::permissions(runtime.path, std::filesystem::perms::owner_all);
  const std::string runtime_dir = "XDG_RUNTIME_DIR=" + runtime.path.string();
  auto compositor = e2e::ChildProcess::start(
      {"env", runtime_dir, "weston", "--backend=headless-backend.so", "--socket=kestrel-test", "--idle-time=0",
       "--log=" + (runtime.path / "weston.log").string()});
  ASSERT_TRUE(compositor.ok()) << compositor.error().message;
  // The socket's file appears when the compositor is ready for clients; the probe would find no
  // display before that.
  ASSERT_TRUE(spin_until([&] { return std::filesystem::exists(runtime.path / "kestrel-test"); }, 20s));

  // The probe gets the private directory and socket by name. The second list takes DISPLAY out of
  // its environment, so it cannot end up on the X server the tests may be using.
  auto child = e2e::ChildProcess::start(
      {"env", runtime_dir, "WAYLAND_DISPLAY=kestrel-test", "GDK_BACKEND=wayland", KESTREL_GTK_PROBE, "--capabilities"},
      {"DISPLAY"});
  ASSERT_TRUE(child.ok()) << child.error().message;
  EXPECT_EQ(child->wait(20s), 0) << child->output();
  EXPECT_NE(child->output().find("capabilities: web_views=1 window_position=0 cursor_position=0 window_dragging=1 "
                                 "menus=1 inspector=1 process_control=1 file_drops=1 network_watching=1"),
            std::string::npos)
      << child->output();
}

TEST(GtkProcessTest, InitWithoutADisplayFailsWithAClearError) {
  // With both variables taken away, GTK has no display to try on either system.
  auto child = e2e::ChildProcess::start(probe({"--url", "about:blank"}), {"DISPLAY", "WAYLAND_DISPLAY"});
  ASSERT_TRUE(child.ok()) << child.error().message;
  // Status 3 together with the message tells a refused init() from a crash or a failed page.
  EXPECT_EQ(child->wait(10s), 3);
  EXPECT_NE(child->output().find("init failed: failed to initialize GTK: cannot open display"),
            std::string::npos)
      << child->output();
}


// --- window events ---------------------------------------------------------

// What a window or its web view reported, as the event logs below show it;
// nothing for what a page or its web process reports.
std::optional<std::string> describe(const BackendEventKind& event) {
  // One overload per event kind. std::visit needs an answer for each, so a new kind without a
  // fitting overload stops the build here until someone decides whether the logs show it.
  struct Describe {
    std::optional<std::string> operator()(const PageMessage&) const { return std::nullopt; }
    std::optional<std::string> operator()(const WebViewCreationFailed&) const { return std::nullopt; }
    std::optional<std::string> operator()(const DocumentCommitted&) const { return std::nullopt; }
    std::optional<std::string> operator()(const WebProcessEnd&) const { return std::nullopt; }
    std::optional<std::string> operator()(const WebProcessResponsiveness&) const { return std::nullopt; }
    std::optional<std::string> operator()(const LoadFailure&) const { return std::nullopt; }
    std::optional<std::string> operator()(const NetworkReachable&) const { return std::nullopt; }
    std::optional<std::string> operator()(const MenuActivation&) const { return "menu"; }
    std::optional<std::string> operator()(const WindowDestroyed&) const { return "destroyed"; }
    std::optional<std::string> operator()(const WindowResized& e) const {
      return "resized " + std::to_string(e.size.width) + "x" + std::to_string(e.size.height);
    }
    std::optional<std::string> operator()(const WindowMoved& e) const {
      return "moved " + std::to_string(e.position.x) + "," + std::to_string(e.position.y);
    }
    std::optional<std::string> operator()(const WindowFocusChanged& e) const { return e.focused ? "focused" : "blurred"; }
    std::optional<std::string> operator()(const WindowScaleChanged& e) const {
      return "scale " + std::to_string(e.scale_factor) + " " + std::to_string(e.size.width) + "x" +
             std::to_string(e.size.height);
    }
    std::optional<std::string> operator()(const WindowThemeChanged& e) const {
      return std::string("theme ") + (e.theme == Theme::dark ? "dark" : "light");
    }
    std::optional<std::string> operator()(const WindowCloseRequested&) const { return "close requested"; }
    std::optional<std::string> operator()(const FileDrag& e) const {
      // Indexed by the number of the phase, so the order must be that of FileDrag::Phase.
      static const char* const kPhases[] = {"enter", "over", "drop", "leave"};
      std::string text = std::string("drag ") + kPhases[static_cast<int>(e.phase)];
      for (const auto& path : e.paths) text += " " + path;
      // A leave carries no position worth logging. The others read like "drag over at 240,160".
      if (e.phase != FileDrag::Phase::leave) {
        text += " at " + std::to_string(e.position.x) + "," + std::to_string(e.position.y);
      }
      return text;
    }
  };
  return std::visit(Describe{}, event);
}

using EventLog = std::map<std::string, std::vector<std::string>>;

// Logs, by window title, what the windows and their web views report.
class EventTest : public GtkPlatformTest {
 protected:
  // Reports after the window is gone would read as such, but for the one
  // that says so.
  void record(BackendEvent event) override {
    // Kinds that describe() leaves out are not logged here but still reach the base fixture's
    // lists.
    if (auto text = describe(event.what)) {
      const std::string title = title_of(event.window);
      // No expected log has this suffix, so an event that comes after its window has gone fails
      // the comparison. Only the "destroyed" report is excused.
      if (toplevel_titled(title) == nullptr && *text != "destroyed") *text += " (window gone)";
      events_[title].push_back(std::move(*text));
    }
    // Last, as the event is moved on; the description above needed it whole.
    GtkPlatformTest::record(std::move(event));
  }

  // A window without a web view.
  GtkWindow* open_window(const std::string& title, WindowDefinition def = {}) {
    def.title = title;
    auto id = create(def);
    EXPECT_TRUE(id.ok()) << id.error().message;
    if (!id) return nullptr;
    return GTK_WINDOW(toplevel_titled(title));
  }

  // Runs `act` and waits until the log holds `want` for each window it
  // names, then a little longer for anything that should not come; the
  // log of that step.
  EventLog step(const std::function<void()>& act, const EventLog& want) {
    // Drops what earlier steps left, so the result belongs to this step alone.
    events_.clear();
    act();
    // The outcome is not checked: after a timeout the log is short, and the caller's comparison
    // then shows what is missing.
    spin_until(
        [&] {
          for (const auto& [title, events] : want) {
            // Counts the events without comparing them, so wrong ones end the wait too and are
            // reported by the caller. With an empty `want` the wait ends at once and the pause
            // below does the work.
            if (events_[title].size() < events.size()) return false;
          }
          return true;
        },
        5s);
    // The window manager is another program: nothing orders what it still
    // sends after a round trip of ours, so only time shows that none comes.
    spin_for(300ms);
    EventLog seen;
    for (auto& [title, events] : events_) {
      // The lookup above creates empty entries for windows that reported nothing. They are left
      // out, so that a step without events equals an empty log.
      if (!events.empty()) seen[title] = events;
    }
    return seen;
  }

  EventLog events_;
};

// Runs a helper program to its end while the main loop keeps going.
std::optional<int> run_helper(const std::vector<std::string>& argv, std::string* output = nullptr) {
  // No value when the program could not be started. Callers compare with 0, which an empty
  // optional never equals, so that counts as failure too.
  auto child = e2e::ChildProcess::start(argv);
  if (!child) return std::nullopt;
  auto status = child->wait(20s);
  if (output != nullptr) *output = child->output();
  return status;
}

// Under a real window manager, which frames, places and focuses windows.
// On Wayland the compositor is the window manager.
class ManagedEventTest : public EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    // The base SetUp() may have failed without ending this function, and a manager is of no use
    // then.
    if (HasFatalFailure() || on_wayland()) return;
    auto manager = e2e::WindowManager::start();
    ASSERT_TRUE(manager.ok()) << manager.error().message;
    // start() gives a result; the manager is moved into the member so that it runs until
    // TearDown().
    manager_.emplace(std::move(*manager));
  }
  void TearDown() override {
    // The windows are closed while the manager still runs, so it sees them go before it is stopped
    // itself.
    if (platform_) windows().close_all_windows();
    manager_.reset();
  }

  // Waits until the manager has framed each window and the events of
  // placing them are in; then forgets those events.
  bool settle(std::initializer_list<const char*> titles) {
    const bool framed = spin_until(
        [&] {
          for (const char* title : titles) {
            auto state = windows().window_state(ids_[title]);
            // The outer size differs from the inner one as soon as there is a frame, so equal
            // sizes mean that the window is still unframed.
            if (!state || state->outer.size == state->inner.size) return false;
          }
          return true;
        },
        10s);
    spin_for(300ms);  // the manager's last placing events: another program (see step)
    events_.clear();
    // The pause does not change the verdict: false means that some window had no frame within the
    // ten seconds.
    return framed;
  }

  static bool activate(GtkWindow* window) {
    // --sync makes xdotool wait until the window is active, so success means that the focus has
    // moved and not just been asked for.
    return run_helper({"xdotool", "windowactivate", "--sync", std::to_string(e2e::x_window_id(GTK_WIDGET(window)))}) == 0;
  }

  // Stays empty on Wayland, where the compositor does this work.
  std::optional<e2e::WindowManager> manager_;
};

struct EventStep {
  const char* what;
  std::function<void()> act;
  EventLog want;
};

TEST_F(ManagedEventTest, ResizeIsReportedOncePerChange) {
  WindowDefinition def;
  def.width = 400;
  def.height = 300;
  GtkWindow* one = open_window("one", def);
  ASSERT_NE(one, nullptr);
  ASSERT_TRUE(settle({"one"}));
  // The steps build on each other: the second asks for the size that the first has set, and so
  // must report nothing.
  const EventStep steps[] = {
      {"resize", [&] { gtk_window_resize(one, 500, 420); }, {{"one", {"resized 500x420"}}}},
      {"same size again", [&] { gtk_window_resize(one, 500, 420); }, {}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(step(s.act, s.want), s.want);
  }
  // The event agrees with the window query.
  auto state = windows().window_state(ids_["one"]);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->inner.size, (PhysicalSize{500, 420}));
}

TEST_F(ManagedEventTest, MoveAndFocusAreEachReportedOncePerChange) {
  if (on_wayland()) {
    GTEST_SKIP() << "Wayland gives a client no position to set or learn, and no way to focus a window: "
                    "the compositor gives the focus, and headless Weston has no seat to give it to";
  }
  WindowDefinition def;
  def.width = 400;
  def.height = 300;
  GtkWindow* one = open_window("one", def);
  GtkWindow* two = open_window("two", def);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  // Framed and placed by the manager, and "one" holds the focus.
  ASSERT_TRUE(settle({"one", "two"}));
  // Opening two windows leaves the focus with either, and the steps below count on "one" having
  // it. The events of this change are dropped by the first step().
  ASSERT_TRUE(activate(one));
  ASSERT_TRUE(spin_until([&] { return gtk_window_is_active(one); }, 5s));
  // Each change of focus has two sides, and both windows must report theirs exactly once. The logs
  // are kept per window, so the order between the two is not checked.
  const EventStep steps[] = {
      {"move", [&] { gtk_window_move(one, 200, 150); }, {{"one", {"moved 200,150"}}}},
      {"focus the other", [&] { activate(two); }, {{"one", {"blurred"}}, {"two", {"focused"}}}},
      {"focus back", [&] { activate(one); }, {{"one", {"focused"}}, {"two", {"blurred"}}}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(step(s.act, s.want), s.want);
  }
  // The events agree with the window queries.
  auto state = windows().window_state(ids_["one"]);
  ASSERT_TRUE(state.has_value());
  // Moving a window places its frame, so 200,150 is found in the outer position; the client area
  // lies further in.
  EXPECT_EQ(state->outer.position, (PhysicalPosition{200, 150}));
  EXPECT_TRUE(state->focused);
}

TEST_F(ManagedEventTest, ThemeSettingsAreReportedOnlyWhenTheSchemeChanges) {
  ASSERT_NE(open_window("one"), nullptr);
  ASSERT_NE(open_window("two"), nullptr);
  ASSERT_TRUE(settle({"one", "two"}));
  GtkSettings* settings = gtk_settings_get_default();
  gboolean dark_before = FALSE;
  gchar* name_before = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark_before, "gtk-theme-name", &name_before, nullptr);
  // The first step expects a change to dark, which would not come if the settings preferred dark
  // already.
  ASSERT_FALSE(dark_before);
  // Gives back a function for step() to run later, with the settings object and the value copied
  // into it.
  auto prefer_dark = [&](gboolean on) { return [=] { g_object_set(settings, "gtk-application-prefer-dark-theme", on, nullptr); }; };
  auto theme_name = [&](const char* name) { return [=] { g_object_set(settings, "gtk-theme-name", name, nullptr); }; };
  struct Step {
    const char* what;
    std::function<void()> act;
    EventLog want;
  };
  // The settings are shared by the whole program, so both windows must report each change.
  const EventLog to_dark{{"one", {"theme dark"}}, {"two", {"theme dark"}}};
  const EventLog to_light{{"one", {"theme light"}}, {"two", {"theme light"}}};
  // A window is dark by preference or by theme name, and a report is due when the result flips.
  // Step 1 turns it dark; step 2 adds a dark name, no change; step 3 drops the preference, but the
  // name keeps it dark; step 4 takes a light name and flips it; step 5 flips it back by the
  // ":dark" variant.
  const Step steps[] = {
      {"prefer dark", prefer_dark(TRUE), to_dark},
      {"dark theme name while dark", theme_name("Adwaita-dark"), {}},
      {"no preference, dark name", prefer_dark(FALSE), {}},
      {"light name", theme_name("Adwaita"), to_light},
      {"variant name", theme_name("Adwaita:dark"), to_dark},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(step(s.act, s.want), s.want);
  }
  // The settings outlive this test, and later ones in the same program would meet a dark theme.
  // The loop above uses EXPECT, so a failed step still gets here.
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark_before, "gtk-theme-name", name_before, nullptr);
  g_free(name_before);
  // A closed window's handlers are gone with it.
  windows().close_all_windows();
  // Flips the scheme with no window left: a handler that had stayed connected would log an event
  // here.
  EXPECT_EQ(step(prefer_dark(TRUE), {}), EventLog{});
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

TEST_F(ManagedEventTest, ACloseFromTheWindowManagerIsReportedBeforeTheWindowGoesUnlessRefused) {
  if (on_wayland()) {
    GTEST_SKIP() << "only the compositor can ask a Wayland window to close (xdg_toplevel.close), "
                    "and headless Weston does so only on input, which it has no seat for";
  }
  struct Case {
    const char* title;
    bool closable;
    EventLog want;
  };
  const Case cases[] = {
      {"closable", true, {{"closable", {"close requested", "destroyed"}}}},
      {"not closable", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    WindowDefinition def;
    def.closable = c.closable;
    GtkWindow* window = open_window(c.title, def);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(settle({c.title}));
    // The request comes from another program through the X server, the way a window manager would
    // send it, unlike the event made by hand in the earlier close test.
    EventLog seen = step([&] { EXPECT_EQ(run_helper({KESTREL_X11_CLOSE_WINDOW, c.title}), 0); }, c.want);
    EXPECT_EQ(seen, c.want);
    // The log alone cannot tell this for the window that refuses, where an empty log is expected;
    // the list of destroyed windows settles it.
    const bool destroyed = std::find(destroyed_.begin(), destroyed_.end(), c.title) != destroyed_.end();
    EXPECT_EQ(destroyed, c.closable);
  }
}

TEST_F(GtkPlatformTest, EveryNewDocumentOfTheMainFrameIsAnnounced) {
  server_.serve("/a", html("<p>a</p><iframe src='/b'></iframe>"));
  server_.serve("/b", html("<p>b</p>"));
  WebKitWebView* view = open("documents", page(server_.url("/a")));
  ASSERT_TRUE(loaded(view));
  struct Step {
    const char* what;
    std::function<void()> act;
    // The running total since the window was opened, not the number for this step.
    int documents;
  };
  // The total goes 1, 2, 3 and then stays 3: a page that moves within its document, or loads
  // something into a frame, has no new document of its own.
  const Step steps[] = {
      {"first load, with a frame", [] {}, 1},
      {"navigation", [&] { (void)run_js(view, "location.href = '/b';"); }, 2},
      {"reload", [&] { webkit_web_view_reload(view); }, 3},
      {"same-document moves", [&] { (void)run_js(view, "history.pushState(null, '', '/c'); location.hash = 'x';"); }, 3},
      {"frame navigation", [&] { (void)run_js(view, "document.body.innerHTML = \"<iframe src='/a'></iframe>\";"); }, 3},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    // Set up before the step acts, so that a quick load cannot finish unnoticed.
    e2e::LoadWatch watch(view);
    s.act();
    // Waits only when a new document is still due. The last two steps load none in the main frame,
    // and the first has been loaded already, so there may be nothing to wait for.
    if (s.documents > count<DocumentCommitted>("documents")) {
      EXPECT_TRUE(watch.wait());
    }
    // Every frame's document is in (a frame announced by mistake would be
    // announced by then), and a new document is announced from its page's
    // process before that page can answer a round trip.
    ASSERT_TRUE(wait_for_js(view, "[...document.querySelectorAll('iframe')].every(f => f.contentDocument && "
                                  "f.contentDocument.URL.startsWith('http') && "
                                  "f.contentDocument.readyState === 'complete')"));
    ASSERT_TRUE(e2e::settle_page(view));
    EXPECT_EQ(count<DocumentCommitted>("documents"), s.documents);
  }
}

// --- file drops --------------------------------------------------------------

// A page that records the browser drag and drop it receives: the event
// types in first-seen order, and what a drop carried.
constexpr const char* kDropPage = R"(<!doctype html>
<body style="margin:0; height:100vh">
<script>
window.seen = [];
window.dropped = null;
for (const type of ["dragenter", "dragover", "dragleave", "drop"]) {
  document.addEventListener(type, (event) => {
    event.preventDefault();
    if (!seen.includes(type)) seen.push(type);
    if (type !== "drop") return;
    const data = event.dataTransfer;
    window.dropped = [Array.from(data.files, (f) => f.name), data.types.includes("text/uri-list"),
                      data.getData("text/uri-list").trim()];
  });
}
</script>)";

TEST_F(EventTest, FilesDroppedFromAnotherProgramAreCaughtOrLeftToThePage) {
  if (on_wayland()) {
    GTEST_SKIP() << "the drag source speaks XDND; a Wayland drag starts from a pointer grab on a seat, "
                    "and headless Weston has no seat";
  }
  server_.serve("/drop", html(kDropPage));
  TempDir dir;
  const std::string a = (dir.path / "a.txt").string();
  const std::string b = (dir.path / "b c.txt").string();  // a space, sent as %20
  for (const auto& path : {a, b}) ASSERT_TRUE(g_file_set_contents(path.c_str(), "x", 1, nullptr));
  // The window's client area is at 100,100; the drags enter at 300,200 and
  // end at 340,260 on the desktop.
  auto drag = [](std::vector<std::string> tail) {
    // The two points at which the drag source enters and ends; the rest of the arguments say what
    // it carries and whether it leaves again.
    std::vector<std::string> args{"--at", "300,200", "--at", "340,260"};
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  };
  struct Case {
    const char* title;
    bool catch_drops;
    std::vector<std::string> args;  // of the drag source
    // Empty when the page, and not the backend, should get the drag.
    std::vector<std::string> events;
    // Written as the JSON that run_js() returns, since the two strings are joined into the
    // expected answer further down.
    std::string page_saw;  // the DOM drag events
    std::string dropped;   // the page's drop: [file names, has a URI list, the list]
  };
  // Positions are within the client area: 300,200 on the desktop less 100,100 is 200,100, and
  // 340,260 becomes 240,160. A caught drag leaves the page's record at [] and null; one that is
  // left to the page logs no event.
  const Case cases[] = {
      {"caught drop", true, drag({a, b}),
       {"drag enter " + a + " " + b + " at 200,100", "drag over at 240,160", "drag drop " + a + " " + b + " at 240,160"},
       "[]", "null"},
      {"caught leave", true, drag({"--leave", a}),
       {"drag enter " + a + " at 200,100", "drag over at 240,160", "drag leave"}, "[]", "null"},
      // WebKitGTK gives a page no File objects for a drop from another
      // program, and hides file URLs from getData: the list's type is what
      // the page can see.
      {"not caught", false, drag({a, b}), {}, R"(["dragenter","dragover","drop"])",
       R"([[],true,""])"},
      // The catcher takes the first motion to read the list; the web view
      // takes the drag up from the next one.
      {"no local file", true, drag({"https://example.com/x"}), {}, R"(["dragenter","drop"])",
       R"([[],true,"https://example.com/x"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    WindowDefinition def;
    // EventTest starts no window manager, so no frame pushes the client area away from 100,100,
    // and the expected positions count on that.
    def.x = 100;
    def.y = 100;
    def.width = 400;
    def.height = 300;
    WebViewSpec spec = page(server_.url("/drop"));
    spec.catch_file_drops = c.catch_drops;
    WebKitWebView* view = open(c.title, std::move(spec), def);
    ASSERT_TRUE(loaded(view));
    // The page's script sets this list and adds its listeners in one go, so once the list is there
    // the page is ready for the drag.
    ASSERT_TRUE(wait_for_js(view, "Array.isArray(window.seen)"));
    events_.clear();

    std::vector<std::string> argv{KESTREL_XDND_DROP};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string output;
    // A title with an empty list would not equal the log from step(), which leaves out windows
    // without events.
    const EventLog want = c.events.empty() ? EventLog{} : EventLog{{c.title, c.events}};
    EventLog seen = step([&] { EXPECT_EQ(run_helper(argv, &output), 0) << output; }, want);
    EXPECT_EQ(seen, want) << output;
    // The helper may be done before the page's own process has handled the drop, so the page is
    // given time to record it.
    if (c.dropped != "null") {
      EXPECT_TRUE(wait_for_js(view, "window.dropped !== null")) << output;
    }
    auto page_saw = run_js(view, "return [window.seen, window.dropped];");
    ASSERT_TRUE(page_saw.ok()) << page_saw.error().message;
    EXPECT_EQ(*page_saw, "[" + c.page_saw + "," + c.dropped + "]") << output;
    // Each case opens its window at the same place; one left over could lie in the way of the next
    // drag.
    windows().close_all_windows();
  }
}

}  // namespace
}  // namespace kestrel
