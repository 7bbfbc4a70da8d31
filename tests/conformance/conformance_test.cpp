// The behaviour every backend owes the shell, checked through the public
// backend interfaces alone. The same cases run against each backend (see
// docs/backends.md for which backend passes which case); a case a backend
// cannot run says why.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "backend_under_test.hpp"

namespace kestrel::conformance {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One name serves three places that must agree: SetUp() declares it, page_spec() registers its
// handler under it, and origin() builds the pages' addresses from it.
constexpr const char* kScheme = "conformance";
// A port nothing listens on, and one the engines let a page load from:
// they refuse the web's restricted ports (9, the discard port, among them)
// before connecting, with no load failure to report.
constexpr const char* kRefusedUrl = "http://127.0.0.1:2/";

// GoogleTest makes a new fixture object for each case, so platform, events and requests start
// fresh. The callback given to init() only stores what the backend reports. A case drives the loop
// through run(), whose steps wait on the stored events or on queries to the backend.
class Conformance : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = backend_under_test();
    platform_ = backend_.make();
    const std::vector<std::string> schemes{kScheme};
    // The scheme is declared before init(), and so before a case can create a web view that loads
    // from it.
    platform_->web_engine().declare_schemes(schemes);
    // Events are kept in the order they arrive, which the check that WindowDestroyed comes last
    // depends on. A fatal failure here in SetUp() keeps the case's body from running on a platform
    // that did not start.
    auto ready = platform_->init([this](BackendEvent event) { events_.push_back(std::move(event)); });
    ASSERT_TRUE(ready.ok()) << ready.error().message;
  }

  EventLoop& loop() { return platform_->loop(); }
  WindowSystem& windows() { return platform_->window_system(); }
  WebEngine& engine() { return platform_->web_engine(); }

  // One step of a case run in the backend's loop: waits until `ready`
  // holds (none: at once), then does `act`.
  struct Step {
    // Named in the failure message when `ready` does not hold in time, so it describes the awaited
    // condition rather than the action.
    std::string what;
    std::function<bool()> ready;
    std::function<void()> act;
  };

  // Runs `steps` in order inside the loop; each may wait 15 s at most.
  // True when every step ran; else the step that timed out is named.
  bool run(std::vector<Step> steps) {
    // The steps move into a member because poll() comes back to them from tasks that run later in
    // the loop, and a timeout left by an earlier run is cleared. poll() gives status 0 after the
    // last step and 1 on a timeout.
    steps_ = std::move(steps);
    timed_out_.reset();
    const int status = loop().run([this] { poll(0, Clock::now() + 15s); });
    if (timed_out_) ADD_FAILURE() << "timed out waiting for: " << *timed_out_;
    return status == 0 && !timed_out_;
  }

  // The events of type T reported for one window, oldest first. The pointers lead into events_, so
  // a further event may move the vector's storage and leave them dangling: use them before the
  // loop goes on, and do not keep them from one step to the next.
  template <class T>
  std::vector<const T*> events_of(WindowId window) const {
    std::vector<const T*> found;
    for (const auto& event : events_) {
      if (event.window != window) continue;
      if (const auto* what = std::get_if<T>(&event.what)) found.push_back(what);
    }
    return found;
  }

  WindowDefinition window_named(std::string title) {
    WindowDefinition def;
    // The label is copied before the title is moved away; in the other order it could come out
    // empty. The size set below is the one the window-state case computes its expected inner size
    // from.
    def.label = title;
    def.title = std::move(title);
    def.width = 420;
    def.height = 310;
    return def;
  }

  // A failure is recorded without stopping the case, and 0 is returned, the value the cases also
  // give their ids before a window is open.
  WindowId open(const WindowDefinition& def) {
    auto id = windows().create_window(def, nullptr);
    EXPECT_TRUE(id.ok()) << id.error().message;
    return id ? *id : 0;
  }

  // Visibility alone is not enough: the width must be above zero too, so that a step waiting on
  // this can go on to read sizes. A window that has no state counts as not shown.
  bool shown(WindowId id) {
    auto state = windows().window_state(id);
    return state && state->visible && state->inner.size.width > 0;
  }

  // The page's texts posted on the message route, in order.
  std::vector<std::string> messages(WindowId window) const {
    // The bodies are copied, so unlike the pointers from events_of() the result stays valid when
    // more events arrive.
    std::vector<std::string> bodies;
    for (const auto* message : events_of<PageMessage>(window)) bodies.push_back(message->body);
    return bodies;
  }

  std::string origin() {
    return engine().conventions().origin_form == PrivateOriginForm::custom_scheme
               ? std::string(kScheme) + "://localhost"
               : "http://" + std::string(kScheme) + ".localhost";
  }

  // Why the web-engine cases cannot run on this backend; empty where they
  // can. A case skips at its own top level: a skip in a helper would let
  // the case carry on.
  std::string no_pages() const {
    return backend_.no_pages_reason.empty() ? "" : backend_.name + ": " + backend_.no_pages_reason;
  }

  // A web view in its own window on the conformance scheme's page `path`,
  // which `pages` answers by path; scheme requests are kept.
  using Pages = std::function<SchemeResponse(const std::string& path, SchemeRequest&)>;
  WebViewSpec page_spec(const std::string& path, Pages pages, std::vector<std::string> scripts = {}) {
    WebViewSpec spec;
    spec.url = origin() + path;
    spec.incognito = true;
    spec.scripts = std::move(scripts);
    spec.schemes.push_back({kScheme, [this, pages](SchemeRequest request, SchemeResponder respond) {
                              const std::string asked = request.uri.substr(origin().size());
                              // Recorded before the page function answers, as method and path, for
                              // example "POST /echo".
                              requests_.push_back(request.method + " " + asked);
                              respond(pages(asked, request));
                            }});
    return spec;
  }
  static SchemeResponse html(std::string body) {
    return SchemeResponse{200, {{"Content-Type", "text/html"}}, std::move(body)};
  }

  // Kept for the whole case, since the skip messages use its name and reason and the menu case
  // calls its choose_menu_item.
  BackendUnderTest backend_;
  std::unique_ptr<Platform> platform_;
  std::vector<BackendEvent> events_;
  std::vector<std::string> requests_;

 private:
  // Runs inside the loop as a chain of tasks, one step index at a time. Past the last index it
  // ends the run with status 0. Otherwise it does the step's action once its condition holds, or
  // looks again later, so the loop stays free to deliver the events being waited for.
  void poll(std::size_t index, Clock::time_point deadline) {
    if (index == steps_.size()) return loop().exit(0);
    Step& step = steps_[index];
    // The condition is tested before the deadline, so a step whose condition has come true by its
    // last look still passes even if time is up.
    if (!step.ready || step.ready()) {
      if (step.act) step.act();
      // The next step is posted rather than called, which returns to the loop between an action
      // and the next condition. It also gets its own 15 s, however long this step waited.
      loop().post([this, index] { poll(index + 1, Clock::now() + 15s); });
      return;
    }
    if (Clock::now() > deadline) {
      timed_out_ = step.what;
      return loop().exit(1);
    }
    // The same deadline is passed on, so looking again does not extend the wait; at 10 ms apart a
    // step gets at most about 1500 looks.
    loop().post_delayed(10ms, [this, index, deadline] { poll(index, deadline); });
  }

  std::vector<Step> steps_;
  std::optional<std::string> timed_out_;
};

// ---- The event loop ----

// A later exit(0), as the last window closing gives, must not hide an
// earlier failure's status; a task queued behind the exit waits for the
// next run, and a run can end from a task as well as from on_ready.
TEST_F(Conformance, TheFirstExitOfARunDecidesItsStatusAndLaterTasksWaitForTheNextRun) {
  std::vector<int> ran;
  // Both exits are asked for in one task, so the second arrives while the first is pending; 101
  // must win over 0. The task that records 2 is already queued by then and must be held back.
  EXPECT_EQ(loop().run([&] {
    loop().post([&] {
      ran.push_back(1);
      loop().exit(101);
      loop().exit(0);
    });
    loop().post([&] { ran.push_back(2); });
  }),
            101);
  EXPECT_EQ(ran, std::vector<int>{1}) << "nothing runs after the exit";
  // This exit is posted behind the task left from the first run, so that task runs first and `ran`
  // becomes 1, 2 before the status 3 is returned.
  EXPECT_EQ(loop().run([&] { loop().post([&] { loop().exit(3); }); }), 3);
  EXPECT_EQ(ran, (std::vector<int>{1, 2})) << "the task left over runs in the next run";
}

TEST_F(Conformance, TasksPostedFromAnyThreadRunInOrderOnTheLoopsThread) {
  std::thread::id loop_thread;
  std::vector<int> order;
  std::vector<std::thread::id> ran_on;
  std::thread poster;
  loop().run([&] {
    loop_thread = std::this_thread::get_id();
    poster = std::thread([&] {
      for (int i = 1; i <= 3; ++i) {
        // `i` is captured by value, because the poster thread's counter has moved on or is gone
        // when the task runs. The vectors need no lock as long as the tasks run on the loop's
        // thread, which is what the ids recorded here check.
        loop().post([&, i] {
          order.push_back(i);
          ran_on.push_back(std::this_thread::get_id());
          if (i == 3) loop().exit(0);
        });
      }
    });
  });
  // The loop can end while the poster is still returning from its last post(). Joining waits for
  // that, and destroying a thread that is still joinable would end the program.
  poster.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  for (auto id : ran_on) EXPECT_EQ(id, loop_thread);
}

TEST_F(Conformance, DelayedTasksWaitTheirDelayAndRunByDueTime) {
  const auto start = Clock::now();
  std::vector<std::pair<std::string, Clock::duration>> ran;
  loop().run([&] {
    // The longer delay is posted first, so a loop that ran delayed tasks in posting order would
    // record "later" first and exit before "sooner" ran.
    loop().post_delayed(120ms, [&] {
      ran.emplace_back("later", Clock::now() - start);
      loop().exit(0);
    });
    loop().post_delayed(40ms, [&] { ran.emplace_back("sooner", Clock::now() - start); });
  });
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0].first, "sooner");
  // Only lower bounds are checked, since a busy machine may run a task late. Each lies 1 ms under
  // the delay asked for, leaving room for rounding.
  EXPECT_GE(ran[0].second, 39ms);
  EXPECT_GE(ran[1].second, 119ms);
}

// ---- The window system ----

TEST_F(Conformance, WindowsAnswerTheirQueriesUntilTheyAreGoneAndDestroyedComesLast) {
  WindowId a = 0;
  WindowId b = 0;
  EXPECT_TRUE(run({
      {"open", nullptr, [&] {
         a = open(window_named("Conformance A"));
         b = open(window_named("Conformance B"));
       }},
      {"both shown", [&] { return shown(a) && shown(b); }, [&] {
         EXPECT_NE(a, b);
         EXPECT_EQ(windows().window_title(a), "Conformance A");
         auto state = windows().window_state(a);
         ASSERT_TRUE(state);
         const double scale = state->scale_factor;
         // The definition's size is logical and the state's is physical. The product is cut to a
         // whole number: a scale of 1.5 gives 630 by 465, and 1.25 gives 525 by 387, from 387.5.
         EXPECT_EQ(state->inner.size, (PhysicalSize{static_cast<std::uint32_t>(420 * scale),
                                                    static_cast<std::uint32_t>(310 * scale)}));
         EXPECT_GE(state->outer.size.width, state->inner.size.width);
         EXPECT_FALSE(windows().monitors().empty());
         EXPECT_TRUE(windows().window_monitor(a));
         windows().close_all_windows();
       }},
      {"both destroyed",
       [&] { return events_of<WindowDestroyed>(a).size() == 1 && events_of<WindowDestroyed>(b).size() == 1; },
       [&] {
         for (WindowId id : {a, b}) {
           // Searching from the back finds the window's latest event, which must be its
           // destruction. The step's condition has already seen one WindowDestroyed for each id,
           // so the search cannot run off the end.
           EXPECT_TRUE(std::holds_alternative<WindowDestroyed>(
               std::find_if(events_.rbegin(), events_.rend(), [id](const auto& e) { return e.window == id; })->what))
               << "an event came after window " << id << " was destroyed";
           EXPECT_FALSE(windows().window_title(id));
           EXPECT_FALSE(windows().window_state(id));
         }
       }},
  }));
  EXPECT_FALSE(windows().window_title(a + b + 100)) << "an unknown window has no title";
}

TEST_F(Conformance, ToggleMaximizeMaximizesAndRestores) {
  WindowId id = 0;
  auto maximized = [&] {
    auto state = windows().window_state(id);
    return state && state->maximized;
  };
  EXPECT_TRUE(run({
      {"open", nullptr, [&] { id = open(window_named("Conformance maximise")); }},
      {"shown", [&] { return shown(id); }, [&] { ASSERT_TRUE(windows().toggle_maximize(id).ok()); }},
      {"maximised", maximized, [&] { ASSERT_TRUE(windows().toggle_maximize(id).ok()); }},
      {"restored", [&] { return !maximized(); }, [&] { windows().close_all_windows(); }},
  }));
}

// What a definition asks of a window's state shows in it: full screen
// (the window manager's work on X11, so waited for), and a forced theme.
// GTK has one theme per process, set by the last window that names one, so
// each window's theme is read as it is made.
TEST_F(Conformance, ADefinitionsFullscreenAndThemeShowInTheWindowsState) {
  WindowId full = 0;
  WindowId plain = 0;
  auto fullscreen = [&](WindowId id) {
    auto state = windows().window_state(id);
    return state && state->fullscreen;
  };
  EXPECT_TRUE(run({
      {"open", nullptr, [&] {
         WindowDefinition def = window_named("Conformance full screen");
         def.fullscreen = true;
         full = open(def);
         plain = open(window_named("Conformance windowed"));
       }},
      {"full screen", [&] { return fullscreen(full) && shown(plain); }, [&] {
         EXPECT_FALSE(fullscreen(plain));
         // Both themes are tried because the desktop's own theme can match only one of them; a
         // backend that ignored the definition would fail on the other.
         for (Theme theme : {Theme::dark, Theme::light}) {
           WindowDefinition def = window_named(theme == Theme::dark ? "Conformance dark" : "Conformance light");
           def.theme = theme;
           const WindowId themed = open(def);
           auto state = windows().window_state(themed);
           ASSERT_TRUE(state);
           EXPECT_EQ(state->theme, theme);
         }
         windows().close_all_windows();
       }},
  }));
}

TEST_F(Conformance, MenusAreShownOrRefusedAsDeclared) {
  WindowId id = 0;
  EXPECT_TRUE(run({
      {"open", nullptr, [&] { id = open(window_named("Conformance menus")); }},
      {"shown", [&] { return shown(id); }, [&] {
         MenuEntry item;
         item.handle = 2;
         item.state.text = "Item";
         MenuEntry bar;
         bar.handle = 1;
         bar.kind = MenuKind::menu;
         bar.items.push_back(item);
         auto shown_bar = windows().set_menu_bar(id, bar);
         // The declared capability decides which outcome is right. A backend with menus must
         // accept a bar and then a call with none; one without must refuse with the exact shared
         // text, not ignore the call.
         if (platform_->capabilities().menus) {
           EXPECT_TRUE(shown_bar.ok()) << shown_bar.error().message;
           EXPECT_TRUE(windows().set_menu_bar(id, std::nullopt).ok());
         } else {
           ASSERT_FALSE(shown_bar.ok());
           EXPECT_EQ(shown_bar.error().message, unsupported_text("menus"));
         }
         windows().close_all_windows();
       }},
  }));
}

// ---- The web engine ----

// A user's choice in a menu bar: an item is reported with its path, a
// check item with its new state; the predefined Close Window asks to close
// its window as the window's own close button does, and Quit closes every
// window.
TEST_F(Conformance, MenuChoicesAreReportedAndThePredefinedCloseAndQuitItemsCloseWindows) {
  // Two things are needed: menus in the backend, and a way for the test to choose from them, which
  // is an empty function where there is none.
  if (!platform_->capabilities().menus || !backend_.choose_menu_item) {
    GTEST_SKIP() << backend_.name << " shows no menus";
  }
  auto entry = [](MenuItemHandle handle, MenuKind kind, std::string text) {
    MenuEntry e;
    e.handle = handle;
    e.kind = kind;
    e.state.text = std::move(text);
    return e;
  };
  auto predefined = [&](MenuItemHandle handle, PredefinedMenuItem item, std::string text) {
    MenuEntry e = entry(handle, MenuKind::predefined, std::move(text));
    e.predefined = item;
    return e;
  };
  MenuEntry file = entry(2, MenuKind::submenu, "File");
  file.items = {entry(3, MenuKind::item, "Open"), entry(4, MenuKind::check, "Wrap"),
                predefined(5, PredefinedMenuItem::close_window, "Close Window"),
                predefined(6, PredefinedMenuItem::quit, "Quit")};
  MenuEntry bar = entry(1, MenuKind::menu, "");
  // The bar takes a copy of `file`, so the submenu's items have to be filled in before this line.
  bar.items = {file};

  // Windows are found by title here, which is why the three have different ones. `texts` must not
  // be empty, as its last entry goes into the failure message.
  auto choose = [&](const std::string& title, std::vector<std::string> texts) {
    EXPECT_TRUE(backend_.choose_menu_item(*platform_, title, texts)) << title << ": " << texts.back();
  };
  auto gone = [&](WindowId id) { return !events_of<WindowDestroyed>(id).empty(); };
  WindowId first = 0;
  WindowId second = 0;
  WindowId third = 0;
  EXPECT_TRUE(run({
      {"open", nullptr, [&] {
         first = open(window_named("Conformance menu one"));
         second = open(window_named("Conformance menu two"));
         third = open(window_named("Conformance menu three"));
       }},
      {"shown", [&] { return shown(first) && shown(second) && shown(third); }, [&] {
         // The three windows share the same bar and so the same handles; their activations are
         // told apart by the window each event names.
         for (WindowId id : {first, second, third}) ASSERT_TRUE(windows().set_menu_bar(id, bar).ok());
         choose("Conformance menu one", {"File", "Open"});
         choose("Conformance menu one", {"File", "Wrap"});
       }},
      {"item and check reported", [&] { return events_of<MenuActivation>(first).size() == 2; }, [&] {
         const auto chosen = events_of<MenuActivation>(first);
         // A path lists the handles from the bar down: bar 1, File 2, Open 3. A plain item has no
         // checked value, while Wrap, declared without a check and chosen once, reports true.
         EXPECT_EQ(chosen[0]->path, (std::vector<MenuItemHandle>{1, 2, 3}));
         EXPECT_EQ(chosen[0]->checked, std::nullopt);
         EXPECT_EQ(chosen[1]->path, (std::vector<MenuItemHandle>{1, 2, 4}));
         EXPECT_EQ(chosen[1]->checked, true);
         choose("Conformance menu one", {"File", "Close Window"});
       }},
      {"close window", [&] { return gone(first); }, [&] {
         // The close is asked for exactly once, as with the close button. The fixture only stores
         // that event, so the window goes without an answer from the case.
         EXPECT_EQ(events_of<WindowCloseRequested>(first).size(), 1u);
         EXPECT_FALSE(gone(second));
         choose("Conformance menu two", {"File", "Quit"});
       }},
      {"quit", [&] { return gone(second) && gone(third); }, nullptr},
  }));
  EXPECT_EQ(events_of<MenuActivation>(second).size(), 0u) << "predefined items are the backend's to carry out";
}

TEST_F(Conformance, ThePageComesFromThePrivateSchemeWithItsScriptsRunInOrder) {
  if (!no_pages().empty()) GTEST_SKIP() << no_pages();
  WindowId id = 0;
  const std::string page =
      "<script>window.ipc.postMessage(JSON.stringify({order: window.__order, url: location.href}))</script>";
  EXPECT_TRUE(run({
      {"open", nullptr, [&] {
         id = open(window_named("Conformance page"));
         // The scripts depend on their order: the first creates the array and the second appends
         // to it. Run the other way round, the append would fail and the page would report only
         // "first".
         auto made = engine().create_webview(
             id, page_spec("/", [&](const std::string&, SchemeRequest&) { return html(page); },
                           {"window.__order = ['first'];", "window.__order.push('second');"}));
         ASSERT_TRUE(made.ok()) << made.error().message;
       }},
      {"the page posts", [&] { return !messages(id).empty(); }, [&] {
         const auto* message = events_of<PageMessage>(id).front();
         EXPECT_EQ(message->body, R"({"order":["first","second"],"url":")" + origin() + R"(/"})");
         EXPECT_EQ(message->page_url, origin() + "/");
         // Only the first request is checked, so further ones the engine may make on its own do
         // not matter.
         EXPECT_EQ(requests_.front(), "GET /");
         EXPECT_FALSE(events_of<DocumentCommitted>(id).empty());
         windows().close_all_windows();
       }},
  }));
}

TEST_F(Conformance, BothRoutesCarryTheirCallsAndEvaluatedScriptsReachThePage) {
  if (!no_pages().empty()) GTEST_SKIP() << no_pages();
  WindowId id = 0;
  std::string seen_body;
  const std::string page = R"(<script>
    fetch("/echo", {method: "POST", body: "ping"})
      .then((r) => r.text())
      .then((t) => window.ipc.postMessage("echo:" + t));
  </script>)";
  auto pages = [&](const std::string& path, SchemeRequest& request) {
    // Paths other than /echo get the page itself. The body "ping" is answered with "pong:ping",
    // and the page posts that back as "echo:pong:ping", so the one message proves both the fetch
    // route and the message route.
    if (path != "/echo") return html(page);
    seen_body = request.body.read(1024).value_or("(unread)");
    return SchemeResponse{200, {{"Content-Type", "text/plain"}}, "pong:" + seen_body};
  };
  EXPECT_TRUE(run({
      {"open", nullptr, [&] {
         id = open(window_named("Conformance routes"));
         ASSERT_TRUE(engine().create_webview(id, page_spec("/", pages)).ok());
       }},
      {"the endpoint answers", [&] { return !messages(id).empty(); }, [&] {
         EXPECT_EQ(messages(id).front(), "echo:pong:ping");
         EXPECT_EQ(seen_body, "ping");
         EXPECT_NE(std::find(requests_.begin(), requests_.end(), "POST /echo"), requests_.end());
         // Nothing is returned to the case here; the script's effect shows only as a second
         // message, which the next step waits for.
         engine().evaluate_script(id, "window.ipc.postMessage('evaluated')");
       }},
      {"the script runs", [&] { return messages(id).size() == 2; }, [&] {
         EXPECT_EQ(messages(id).back(), "evaluated");
         windows().close_all_windows();
       }},
  }));
}

TEST_F(Conformance, NavigationEndedProcessesAndFailedLoadsAreReportedAsTheShellNeeds) {
  if (!no_pages().empty()) GTEST_SKIP() << no_pages();
  WindowId id = 0;
  std::size_t posted = 0;
  auto pages = [](const std::string& path, SchemeRequest&) {
    // The page posts its own path as soon as it is parsed, so the number of messages counts page
    // loads and the last one tells which page is showing.
    return html("<script>window.ipc.postMessage(location.pathname)</script>" + path);
  };
  auto committed_to = [&](const std::string& url) {
    auto commits = events_of<DocumentCommitted>(id);
    return std::any_of(commits.begin(), commits.end(), [&](const auto* c) { return c->url == url; });
  };
  EXPECT_TRUE(run({
      {"open", nullptr, [&] {
         id = open(window_named("Conformance navigation"));
         ASSERT_TRUE(engine().create_webview(id, page_spec("/first", pages)).ok());
       }},
      {"first page", [&] { return messages(id).size() == 1; },
       [&] { ASSERT_TRUE(engine().load_url(id, origin() + "/second").ok()); }},
      {"second page", [&] { return messages(id).size() == 2; }, [&] {
         EXPECT_EQ(messages(id).back(), "/second");
         EXPECT_TRUE(committed_to(origin() + "/second"));
         // Two messages have come by now, so the step after the reload waits for a third; the
         // page's return cannot be confused with the earlier load.
         posted = messages(id).size();
         ASSERT_TRUE(engine().end_web_process(id).ok());
         ASSERT_TRUE(engine().reload(id).ok());
       }},
      {"the page back after its process was ended", [&] { return messages(id).size() == posted + 1; }, [&] {
         EXPECT_EQ(messages(id).back(), "/second");
         // Checked only once the page is back, which gives a wrongly sent report time to arrive.
         EXPECT_TRUE(events_of<WebProcessEnd>(id).empty()) << "an end the program asked for is not reported";
         ASSERT_TRUE(engine().load_url(id, kRefusedUrl).ok());
       }},
      {"a refused connection", [&] { return !events_of<LoadFailure>(id).empty(); }, [&] {
         const LoadFailure& failure = *events_of<LoadFailure>(id).front();
         // The address constant is written with its closing slash, the normal form of such a URL,
         // so the reported one can be compared as plain text.
         EXPECT_EQ(failure.url, kRefusedUrl);
         EXPECT_EQ(failure.kind, LoadFailureKind::connection_refused);
         windows().close_all_windows();
       }},
  }));
}

TEST_F(Conformance, EngineCallsForAWindowWithoutAWebViewAreErrors) {
  WindowId id = 0;
  EXPECT_TRUE(run({
      {"open", nullptr, [&] { id = open(window_named("Conformance no view")); }},
      {"shown", [&] { return shown(id); }, [&] {
         EXPECT_FALSE(engine().load_url(id, "about:blank").ok());
         EXPECT_FALSE(engine().reload(id).ok());
         EXPECT_FALSE(engine().end_web_process(id).ok());
         EXPECT_FALSE(engine().webview_bounds(id));
         windows().close_all_windows();
       }},
  }));
}

}  // namespace
}  // namespace kestrel::conformance
