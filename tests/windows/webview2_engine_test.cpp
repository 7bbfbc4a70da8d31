// The WebView2 engine on real Win32 windows (on_wine_desktop.sh) over the
// test runtime: what it asks the runtime for at start-up and in what order,
// the controller following its window, the private schemes answered
// through resource requests, the message route, failed loads and process
// failures as the shell hears of them, windows that go while the runtime is
// still making their web view, and every runtime object released at the end.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_runtime.hpp"
#include "kestrel_win32_js/scripts.hpp"
#include "platform/win32/file_drop_target.hpp"
#include "platform/win32/system/wide_text.hpp"
#include "platform/win32/webview2/webview2_engine.hpp"
#include "platform/win32/win32_platform.hpp"
#include "webview2_test_support.hpp"
#include "recorded_events.hpp"

namespace kestrel::webview2_fake {
namespace {

namespace fs = std::filesystem;
using test::pump_for;
using test::pump_until;
using win32::Win32Platform;

using kestrel::test::RecordedEvents;

// The folder is only named here, not made, and the same name gives the same path in every run:
// "profile" becomes kestrel-webview2-engine-profile under the temporary folder. What one test
// leaves there, the next one finds.
fs::path scratch_folder(const std::string& name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  return fs::path(temp) / ("kestrel-webview2-engine-" + name);
}

// A backend whose engine runs on a fresh test runtime, and one window.
// Going, it closes the windows, lets the loop settle and checks that the
// engine gave back every object the runtime handed out.
struct Rig {
  // The lambdas below keep this, so a Rig has to stay at its address for as long as the platform
  // lives. The options go into the runtime first, because the loader handed to the engine comes
  // from it.
  explicit Rig(RuntimeOptions options = {}) : runtime(std::move(options)) {
    platform = std::make_unique<Win32Platform>([this, loader = runtime.loader()](win32::WindowHost& host, EventSink sink) {
      // The engine's way of ending a process is replaced: the id is noted in ended before the test
      // runtime acts on it, so a test sees what was asked for even if nothing came of it, and no
      // real process is touched.
      return win32::webview2::make_engine(host, std::move(sink), loader, [this](DWORD pid) {
        ended.push_back(pid);
        return runtime.end_process(pid);
      });
    });
    EXPECT_TRUE(platform->init([this](BackendEvent event) { events.all.push_back(std::move(event)); }));
    WindowDefinition def;
    def.title = "engine";
    def.width = 640;
    def.height = 400;
    auto made = platform->window_system().create_window(def, nullptr);
    // A constructor cannot use the ASSERT macros, which return from the function. A failed
    // creation is therefore recorded and window stays 0, and the test goes on to fail at its first
    // use of the window.
    EXPECT_TRUE(made) << made.error().message;
    window = made ? *made : 0;
  }
  // The order matters. The windows close while the platform still lives, and the loop turns so
  // that queued work can run. Only then does the platform go, and after another turn the runtime
  // is asked what is left. The comparison is with an empty map, so a kind of object listed with a
  // count of zero would fail too.
  ~Rig() {
    platform->window_system().close_all_windows();
    pump_for(50);
    platform.reset();
    pump_for(50);
    EXPECT_EQ(runtime.live_objects(), (std::map<std::string, int>{})) << "runtime objects the engine still holds";
  }

  WebEngine& engine() { return platform->web_engine(); }
  // Finds the window by class and title, so it sees only the one the constructor titled "engine".
  // A second window needs another title, or this could return either of them.
  HWND handle() const { return FindWindowW(L"KestrelWindow", L"engine"); }

  // Creates the web view and waits for the runtime to be asked for its
  // first navigation.
  void start(WebViewSpec spec) {
    // An ASSERT here leaves start() only, not the test that called it. The test then runs on with
    // the failure recorded.
    auto created = engine().create_webview(window, std::move(spec));
    ASSERT_TRUE(created) << created.error().message;
    // The count is tested first because view(1) is meaningful only once the runtime has made a web
    // view. Since exactly one is expected, this helper serves a Rig's first web view and no later
    // one.
    ASSERT_TRUE(pump_until([&] { return runtime.view_count() == 1 && !view().texts_of("WebView.Navigate").empty(); }))
        << "no navigation";
    // The navigation's own steps.
    pump_for(50);
  }
  // Web views are numbered from 1 in the order the runtime makes them. Number 0 stands for the
  // calls that belong to none, those of the loader and the environment.
  FakeView view() const { return runtime.view(1); }
  std::vector<std::string> names_of(int view_index) const {
    std::vector<std::string> names;
    for (const Call& call : runtime.calls_of(view_index)) names.push_back(call.name);
    return names;
  }

  // Declared before the platform, so it is built before the constructor's body asks it for a
  // loader, and it outlives the engine that releases objects into it.
  FakeRuntime runtime;
  RecordedEvents events;
  std::unique_ptr<Win32Platform> platform;
  WindowId window = 0;
  std::vector<DWORD> ended;  // what the engine asked to end
};

// A scheme handler that answers every request with `response` and keeps
// what it was asked.
struct Answering {
  // Copied for each answer, so one Answering can serve several requests with the same response.
  SchemeResponse response;
  bool later = false;  // answers through the loop instead of at once
  std::vector<SchemeRequest> asked;
  std::vector<std::string> bodies;
  // Used only when later is set; a handler that answers at once never touches it.
  Win32Platform* platform = nullptr;

  // The handler refers back to this object instead of copying it, which is how a test can read
  // asked and bodies afterwards. The object must stay in place while requests can still arrive.
  SchemeHandler handler() {
    return [this](SchemeRequest request, SchemeResponder respond) {
      // The body is read, up to 1048576 bytes, before the request is moved into asked. Both lists
      // grow by one per request, so the same index in each belongs to the same request.
      auto body = request.body.read(1 << 20);
      bodies.push_back(body.value_or("(unreadable)"));
      asked.push_back(std::move(request));
      if (!later) return respond(response);
      // The responder and a copy of the response move into the posted task, so they outlive this
      // call. By the time the task runs, the runtime's event handler has already returned.
      platform->loop().post([respond = std::move(respond), answer = response] { respond(answer); });
    };
  }
};

// No schemes, scripts or browser arguments are set, so a test adds just what it is about. All
// tests share one profile folder.
WebViewSpec basic_spec() {
  WebViewSpec spec;
  spec.url = "http://kestrel.localhost/index.html";
  spec.app_identifier = "com.kestrel.enginetest";
  spec.data_dir = scratch_folder("profile");
  return spec;
}

TEST(WebView2Engine, StartUpSetsEverythingUpBeforeTheFirstNavigation) {
  struct Case {
    const char* name;
    bool source_kinds;
    const char* filter_call;
    // What the filter call carries after the address pattern: the resource context alone, or the
    // context and the source kinds.
    std::vector<std::string> filter_args;
  };
  const Case cases[] = {
      {"plain filters", false, "WebView.AddWebResourceRequestedFilter", {"ALL"}},
      {"filters with source kinds", true, "WebView.AddWebResourceRequestedFilterWithRequestSourceKinds", {"ALL", "ALL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeOptions options;
    // Decides whether the runtime offers the filter call that takes source kinds. The engine must
    // use it where it exists and fall back to the plain call where it does not.
    options.offer_request_source_kinds = c.source_kinds;
    Rig rig(options);
    WebViewSpec spec = basic_spec();
    spec.scripts = {"first()", "second()"};
    spec.additional_browser_args = "--lang=fr --own-switch";
    spec.devtools = true;
    spec.zoom_hotkeys = false;
    spec.user_agent = "KestrelTest/1.0";
    // The handlers are null because only the registration is looked at: two schemes have to give
    // two filters, in this order.
    spec.schemes = {{"kestrel", nullptr}, {"ipc", nullptr}};
    rig.start(spec);

    const auto runtime_calls = rig.runtime.calls_of(0);
    // Guards the three fixed indexes below; without it a start-up that stopped early would read
    // past the end of the list.
    ASSERT_GE(runtime_calls.size(), 3u);
    EXPECT_EQ(runtime_calls[0].name, "Loader.GetAvailableCoreWebView2BrowserVersionString");
    // The first argument is the browser folder. Null makes the loader use the installed runtime
    // and not a copy shipped with the program. The third is the spec's own switches, passed on
    // unchanged.
    EXPECT_EQ(runtime_calls[1], (Call{0, "Loader.CreateCoreWebView2EnvironmentWithOptions",
                                      {"(null)", win32::utf8_from_wide(spec.data_dir->native()),
                                       "--lang=fr --own-switch"}}));
    EXPECT_EQ(runtime_calls[2].name, "Environment.CreateCoreWebView2Controller");
    EXPECT_TRUE(fs::is_directory(*spec.data_dir)) << "the profile folder is made first";

    FakeView view = rig.view();
    EXPECT_EQ(view.texts_of("WebView.AddScriptToExecuteOnDocumentCreated"),
              (std::vector<std::string>{std::string(win32_js::ipc_page), "first()", "second()"}))
        << "the route first, then the shell's scripts in order";
    std::vector<Call> filters;
    for (const Call& call : rig.runtime.calls_of(1)) {
      // Matches both spellings of the filter call, so using the wrong one, or both, shows up as a
      // difference in the list and is not overlooked.
      if (call.name.find("Filter") != std::string::npos) filters.push_back(call);
    }
    auto filter = [&](const char* prefix) {
      Call expected{1, c.filter_call, {prefix}};
      expected.args.insert(expected.args.end(), c.filter_args.begin(), c.filter_args.end());
      return expected;
    };
    EXPECT_EQ(filters, (std::vector<Call>{filter("http://kestrel.localhost/*"), filter("http://ipc.localhost/*")}));

    // Nothing in the spec above mentions the status bar: the engine turns it off unasked. The zoom
    // control and the developer tools follow the spec.
    EXPECT_FALSE(view.setting("IsStatusBarEnabled"));
    EXPECT_FALSE(view.setting("IsZoomControlEnabled"));
    EXPECT_TRUE(view.setting("AreDevToolsEnabled"));
    EXPECT_TRUE(view.setting("IsScriptEnabled"));
    EXPECT_TRUE(view.setting("IsWebMessageEnabled"));
    EXPECT_EQ(view.user_agent(), L"KestrelTest/1.0");

    // Nothing the first document needs comes after its navigation.
    const auto names = rig.names_of(1);
    // The first navigation is the one that counts, and find() stops at the first.
    const auto navigate = std::find(names.begin(), names.end(), "WebView.Navigate");
    ASSERT_NE(navigate, names.end());
    for (const char* needed : {"Settings.put_IsStatusBarEnabled", "Settings.put_UserAgent", "Controller.put_Bounds",
                               "WebView.add_WebMessageReceived", "WebView.add_WebResourceRequested",
                               "WebView.add_ContentLoading", "WebView.add_NavigationCompleted",
                               "WebView.add_ProcessFailed", c.filter_call}) {
      const auto at = std::find(names.begin(), names.end(), needed);
      // A call that was never made is found at end(), which is not before the navigation, so this
      // one comparison catches both a missing call and a late one.
      EXPECT_LT(at, navigate) << needed;
    }
    EXPECT_EQ(view.texts_of("WebView.Navigate"), (std::vector<std::string>{spec.url}));
    // One start must commit one document; a second would mean the engine had navigated twice.
    EXPECT_EQ(rig.events.of<DocumentCommitted>(rig.window).size(), 1u);
  }
}

TEST(WebView2Engine, BrowserArgumentsAreTheRecordsOwnElseTheDefaultsWithSwitches) {
  struct Case {
    // When set, these arguments are used whole and the switches for autoplay and proxy are not
    // added. In the first case autoplay is on and a proxy is given, yet neither switch may appear.
    std::optional<std::string> own;
    bool autoplay;
    std::optional<std::string> proxy;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"--only-this", true, "http://proxy.test:8080", {"--only-this"}, {"--autoplay-policy", "--proxy-server"}},
      {std::nullopt, true, std::nullopt, {"--autoplay-policy=no-user-gesture-required"}, {"--proxy-server"}},
      {std::nullopt, false, "socks5://proxy.test:1080", {"--proxy-server=socks5://proxy.test"}, {"--autoplay-policy"}},
  };
  for (const Case& c : cases) {
    Rig rig;
    WebViewSpec spec = basic_spec();
    spec.additional_browser_args = c.own;
    spec.media_autoplay = c.autoplay;
    spec.proxy_url = c.proxy;
    rig.start(spec);
    const auto calls = rig.runtime.calls_of(0);
    ASSERT_GE(calls.size(), 2u);
    // The third argument holds the switches as one string, so its presence is checked before it is
    // read.
    ASSERT_EQ(calls[1].args.size(), 3u);
    const std::string& arguments = calls[1].args[2];
    for (const auto& want : c.present) EXPECT_NE(arguments.find(want), std::string::npos) << arguments;
    for (const auto& unwanted : c.absent) EXPECT_EQ(arguments.find(unwanted), std::string::npos) << arguments;
  }
}

TEST(WebView2Engine, TheControllerFollowsItsWindow) {
  Rig rig;
  rig.start(basic_spec());
  HWND handle = rig.handle();
  ASSERT_NE(handle, nullptr);
  // Reads the window afresh at each call, because the test resizes it between comparisons.
  auto client = [&] {
    RECT r{};
    GetClientRect(handle, &r);
    return r;
  };
  // EqualRect wants pointers. Taking the rectangles by value gives the temporaries an address.
  auto same = [](RECT a, RECT b) { return EqualRect(&a, &b) != FALSE; };
  FakeView view = rig.view();
  EXPECT_TRUE(same(view.bounds(), client()));
  EXPECT_EQ(view.parent(), handle);

  // SWP_NOMOVE makes the two zeros ignored. 800 by 560 is the outer size, frame included, so the
  // web view is compared with the client area and not with these numbers.
  SetWindowPos(handle, nullptr, 0, 0, 800, 560, SWP_NOMOVE | SWP_NOZORDER);
  pump_for(20);
  EXPECT_TRUE(same(view.bounds(), client())) << "resized";
  auto bounds = rig.engine().webview_bounds(rig.window);
  ASSERT_TRUE(bounds);
  // A client rectangle starts at 0, so its right edge is its width.
  EXPECT_EQ(bounds->size.width, static_cast<std::uint32_t>(client().right));

  // Minimising has to hide the controller, not just resize it, and restoring has to bring back
  // both its visibility and its full bounds.
  ShowWindow(handle, SW_MINIMIZE);
  pump_for(20);
  EXPECT_FALSE(view.visible()) << "minimised";
  ShowWindow(handle, SW_RESTORE);
  pump_for(20);
  EXPECT_TRUE(view.visible()) << "restored";
  EXPECT_TRUE(same(view.bounds(), client()));
}

// Sets the address only and leaves the rest at WebRequest's defaults. The test compares what the
// handler saw with the request itself, so it need not repeat those defaults.
WebRequest document_request(std::string uri) {
  WebRequest request;
  request.uri = std::move(uri);
  return request;
}

TEST(WebView2Engine, PrivateSchemesAreAnsweredThroughResourceRequests) {
  struct Case {
    const char* name;
    bool source_kinds;
    WebRequest request;
    bool later;  // the handler answers after a turn of the loop
    // Zero stands for a request the engine never hears of, because no filter matches its address.
    int status;
    // These must be present in the answer. Further headers do not fail the case.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool reaches_handler;
  };
  const HeaderList html = {{"Content-Type", "text/html"}, {"Content-Security-Policy", "default-src 'self'"}};
  const Case cases[] = {
      {"a document, answered at once", false, document_request("http://kestrel.localhost/index.html"), false, 200,
       {{"Content-Type", "text/html"}, {"Content-Security-Policy", "default-src 'self'"}}, "<p>page</p>", true},
      {"a POST, answered later under a deferral", false,
       {"http://kestrel.localhost/greet", "POST", {{"Content-Type", "text/plain"}, {"X-Key", "k1"}}, "a body",
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT},
       true, 200, {{"Content-Type", "text/html"}, {"Content-Security-Policy", "default-src 'self'"}}, "<p>page</p>",
       true},
      {"another site's request is not the engine's", false, document_request("http://example.test/"), false, 0, {}, "", false},
      {"a worker's request is refused", true,
       {"http://kestrel.localhost/sw.js", "GET", {}, "", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER},
       false, 403, {{"Content-Type", "text/plain"}}, "private schemes answer documents only", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeOptions options;
    options.offer_request_source_kinds = c.source_kinds;
    Rig rig(options);
    Answering answering{SchemeResponse{200, html, "<p>page</p>"}, c.later, {}, {}, rig.platform.get()};
    WebViewSpec spec = basic_spec();
    // The first navigation must not be a request for the private scheme, or it would reach the
    // handler as well and asked would hold more than the case's own request.
    spec.url = "about:blank";
    spec.schemes = {{"kestrel", answering.handler()}};
    rig.start(spec);

    auto exchange = rig.view().request(c.request);
    // The exchange is filled in while the loop turns, so the test polls its state until the
    // runtime has either raised and settled the request or decided not to raise it.
    ASSERT_TRUE(pump_until([&] {
      return exchange->state != Exchange::State::waiting;
    })) << "never settled";
    if (c.status == 0) {
      EXPECT_EQ(exchange->state, Exchange::State::not_raised);
      EXPECT_TRUE(answering.asked.empty());
      continue;
    }
    ASSERT_EQ(exchange->state, Exchange::State::answered);
    if (c.later) {
      // The runtime takes the response when the event handler returns unless a deferral was taken.
      // Without one, an answer posted to the loop would come too late to be used.
      EXPECT_TRUE(exchange->deferred) << "a later answer needs a deferral";
    }
    EXPECT_EQ(exchange->response.status, c.status);
    for (const auto& [name, value] : c.headers) EXPECT_EQ(header_value(exchange->response.headers, name), value);
    EXPECT_EQ(exchange->response.body, c.body);
    // The refused worker request still gets its 403, but from the engine itself: the handler must
    // not have been called at all.
    ASSERT_EQ(answering.asked.size(), c.reaches_handler ? 1u : 0u);
    if (c.reaches_handler) {
      const SchemeRequest& asked = answering.asked.front();
      EXPECT_EQ(asked.uri, c.request.uri);
      EXPECT_EQ(asked.method, c.request.method);
      EXPECT_EQ(answering.bodies.front(), c.request.body);
      // Each header sent has to arrive with its value. Their order, and headers added on the way,
      // are not checked.
      for (const auto& [name, value] : c.request.headers) {
        EXPECT_NE(std::find(asked.headers.begin(), asked.headers.end(), std::pair{name, value}), asked.headers.end())
            << name;
      }
    }
  }
}

// The page's side of the route, as js/ipc-page.js speaks it.
std::string hello(const std::string& token) { return "h" + token; }
// A post is the letter m, the document's token, a line break and the message, so post("ab", "x")
// gives "mab", a line break and "x". A hello has the letter h and no message.
std::string post(const std::string& token, const std::string& message) { return "m" + token + "\n" + message; }

TEST(WebView2Engine, MessagesCarryTheRuntimesSourceAndRepliesReachOnlyTheirDocument) {
  Rig rig;
  rig.start(basic_spec());
  FakeView view = rig.view();
  // The token names one document. The engine learns it from the hello and puts it before whatever
  // it sends to that document.
  const std::string token = "0123456789abcdef";
  view.message_from("http://kestrel.localhost/index.html", hello(token));
  view.message_from("http://kestrel.localhost/index.html", post(token, "{\"cmd\":\"greet\"}"));
  // The same token from another source. The message is passed on, not dropped, but page_url must
  // be the address the runtime reports and not one inferred from the token.
  view.message_from("https://remote.test/page", post(token, "{\"cmd\":\"greet\"}"));
  // Starts with neither h nor m, so it is no message of the route and must not become a
  // PageMessage.
  view.message_from("http://kestrel.localhost/index.html", "not the route's");
  ASSERT_TRUE(pump_until([&] { return rig.events.of<PageMessage>(rig.window).size() >= 2; }));
  // Two messages are enough to end the wait above. This extra turn gives a wrongly reported third
  // one time to arrive before the exact count is checked.
  pump_for(20);
  auto messages = rig.events.of<PageMessage>(rig.window);
  ASSERT_EQ(messages.size(), 2u) << "hellos and foreign posts are not the shell's";
  EXPECT_EQ(messages[0].page_url, "http://kestrel.localhost/index.html");
  EXPECT_EQ(messages[1].page_url, "https://remote.test/page") << "the source is the runtime's, for the shell to judge";
  EXPECT_EQ(messages[0].body, "{\"cmd\":\"greet\"}");

  ASSERT_TRUE(messages[0].reply);
  messages[0].reply("answer one");
  // The reply travels as the token, a line break and the text, which lets the page's side tell
  // whether it is meant for the current document.
  EXPECT_EQ(view.texts_of("WebView.PostWebMessageAsString"), (std::vector<std::string>{token + "\nanswer one"}));

  // A new document replaces the one that asked: its reply is dropped.
  const auto committed = rig.events.of<DocumentCommitted>(rig.window).size();
  view.navigate_from_page("http://kestrel.localhost/other.html");
  // The commit is the point at which the engine forgets the old document's token, so the late
  // reply is tried only after it.
  ASSERT_TRUE(pump_until([&] { return rig.events.of<DocumentCommitted>(rig.window).size() > committed; }));
  messages[1].reply("too late");
  // The new document has not said hello, so the engine has no token to address it with. This text
  // has to wait, while the reply above is dropped for good.
  rig.engine().send_to_page(rig.window, "before hello");
  EXPECT_EQ(view.texts_of("WebView.PostWebMessageAsString").size(), 1u) << "nothing for the new document yet";
  const std::string next = "fedcba9876543210";
  view.message_from("http://kestrel.localhost/other.html", hello(next));
  ASSERT_TRUE(pump_until([&] { return view.texts_of("WebView.PostWebMessageAsString").size() == 2; }));
  // The waiting text goes out on the hello, under the new token. The list has two entries: "answer
  // one" from before and this one, so "too late" was never sent.
  EXPECT_EQ(view.texts_of("WebView.PostWebMessageAsString").back(), next + "\nbefore hello");
}

TEST(WebView2Engine, FailedLoadsAndProcessFailuresReachTheShell) {
  Rig rig;
  rig.start(basic_spec());
  FakeView view = rig.view();

  // Set before load_url(), since it applies to the next navigation the runtime starts.
  view.fail_next_navigation(COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED);
  ASSERT_TRUE(rig.engine().load_url(rig.window, "https://nowhere.test/"));
  ASSERT_TRUE(pump_until([&] { return !rig.events.of<LoadFailure>(rig.window).empty(); }));
  const auto failure = rig.events.of<LoadFailure>(rig.window).front();
  EXPECT_EQ(failure.url, "https://nowhere.test/");
  // The error status must be translated into a specific kind; "other" would mean the mapping does
  // not know it.
  EXPECT_NE(failure.kind, LoadFailureKind::other);

  view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  ASSERT_TRUE(pump_until([&] { return rig.events.of<WebProcessEnd>(rig.window).size() == 1; }));
  EXPECT_EQ(rig.events.of<WebProcessEnd>(rig.window).front().reason, WebProcessEndReason::crashed);
  view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  ASSERT_TRUE(pump_until([&] { return !rig.events.of<WebProcessResponsiveness>(rig.window).empty(); }));
  // An unresponsive renderer is still running, so it is reported as a change of responsiveness and
  // adds no WebProcessEnd. That is why the next wait is for a count of 2 and not 3.
  EXPECT_FALSE(rig.events.of<WebProcessResponsiveness>(rig.window).front().responsive);

  // The browser process takes the controller with it; a reload makes anew.
  view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  ASSERT_TRUE(pump_until([&] { return rig.events.of<WebProcessEnd>(rig.window).size() == 2; }));
  EXPECT_TRUE(view.closed());
  // No controller is left to reload, so the engine has to make a second web view, which the
  // runtime numbers 2.
  ASSERT_TRUE(rig.engine().reload(rig.window));
  ASSERT_TRUE(pump_until([&] {
    return rig.runtime.view_count() == 2 && !rig.runtime.view(2).texts_of("WebView.Navigate").empty();
  }));
  EXPECT_EQ(rig.runtime.view(2).texts_of("WebView.Navigate").front(), "http://kestrel.localhost/index.html");
}

MenuEntry menu_entry(MenuItemHandle handle, MenuKind kind, std::string text, MenuAccelerator keys = {}) {
  MenuEntry e;
  e.handle = handle;
  e.kind = kind;
  e.state.text = std::move(text);
  // An accelerator without a key counts as none and is left unset, so entries such as the submenu
  // and the bar cannot match a key press.
  if (!keys.key.empty()) e.state.accelerator = std::move(keys);
  return e;
}

// The thread's keyboard state, which the menus read the modifiers from.
void hold(bool control, bool alt) {
  // Starts from all keys up, so one call replaces what the last one held. The high bit, 0x80,
  // marks a key as down; the general and the left-hand key are both set, as a real press would do.
  BYTE state[256] = {};
  if (control) state[VK_CONTROL] = state[VK_LCONTROL] = 0x80;
  if (alt) state[VK_MENU] = state[VK_LMENU] = 0x80;
  SetKeyboardState(state);
}

TEST(WebView2Engine, KeysThePageHasGoToTheBarsAcceleratorsFirst) {
  Rig rig;
  rig.start(basic_spec());
  FakeView view = rig.view();
  MenuEntry print = menu_entry(4, MenuKind::item, "Print", {.cmd_or_ctrl = true, .key = "P"});
  // Print keeps its accelerator while disabled: Ctrl+P must neither choose it nor be kept from the
  // page.
  print.state.enabled = false;
  MenuEntry copy = menu_entry(5, MenuKind::predefined, "Copy", {.cmd_or_ctrl = true, .key = "C"});
  // Copying is something the page does itself with its own selection. The engine must let Ctrl+C
  // through although the bar has an item for it.
  copy.predefined = PredefinedMenuItem::copy;
  MenuEntry file = menu_entry(2, MenuKind::submenu, "File");
  // The items are copied into the submenu and the submenu into the bar, so changes to print or
  // copy have to be made before this line.
  file.items = {menu_entry(3, MenuKind::item, "Save", {.cmd_or_ctrl = true, .key = "S"}), print, copy,
                menu_entry(6, MenuKind::check, "Wrap", {.alt = true, .key = "W"})};
  MenuEntry bar = menu_entry(1, MenuKind::menu, "");
  bar.items = {file};
  ASSERT_TRUE(rig.platform->window_system().set_menu_bar(rig.window, bar));

  // Presses the key as the runtime raises it and says whether the page was
  // kept from it.
  auto press = [&](COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, bool control, bool alt) {
    // The modifiers have to be in place before the key is raised, because the runtime's event
    // tells the key but the menus read Ctrl and Alt from the thread's state.
    hold(control, alt);
    auto pressed = view.press_key(kind, key);
    EXPECT_TRUE(pump_until([&] { return pressed->raised; })) << "not raised";
    // Whether the key was handled is known at once, but the activation may come through the loop,
    // so it gets a few turns before the callers count.
    pump_for(20);
    return pressed->handled;
  };
  constexpr auto down = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
  struct Case {
    const char* name;
    COREWEBVIEW2_KEY_EVENT_KIND kind;
    UINT key;
    bool control;
    bool alt;
    // Handles from the bar down to the item: Save is 3 in File, which is 2 in the bar, which is 1.
    std::vector<MenuItemHandle> path;  // empty: the page gets the key
    // Set for check items only. Wrap is chosen once in this test and reports true.
    std::optional<bool> checked;
  };
  const Case cases[] = {
      {"Ctrl+S", down, 'S', true, false, {1, 2, 3}, std::nullopt},
      {"Alt+W, a system key, a check item", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, 'W', false, true,
       {1, 2, 6}, true},
      {"S alone", down, 'S', false, false, {}, std::nullopt},
      {"Ctrl+Q, no item's", down, 'Q', true, false, {}, std::nullopt},
      {"Ctrl+P, a disabled item", down, 'P', true, false, {}, std::nullopt},
      {"Ctrl+C, the page's own editing", down, 'C', true, false, {}, std::nullopt},
      {"Ctrl+S let go", COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP, 'S', true, false, {}, std::nullopt},
      {"Ctrl+S let go, a system key", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP, 'S', true, false, {},
       std::nullopt},
  };
  for (const Case& c : cases) {
    // Activations pile up over the cases, so each is judged by how many came since its own start.
    const std::size_t before = rig.events.of<MenuActivation>(rig.window).size();
    EXPECT_EQ(press(c.kind, c.key, c.control, c.alt), !c.path.empty()) << c.name;
    const auto chosen = rig.events.of<MenuActivation>(rig.window);
    if (c.path.empty()) {
      EXPECT_EQ(chosen.size(), before) << c.name;
      continue;
    }
    ASSERT_EQ(chosen.size(), before + 1) << c.name;
    EXPECT_EQ(chosen.back().path, c.path) << c.name;
    EXPECT_EQ(chosen.back().checked, c.checked) << c.name;
  }

  // Taking the bar away must take its accelerators along, while the subscription to the runtime's
  // key event stays until the web view goes.
  ASSERT_TRUE(rig.platform->window_system().set_menu_bar(rig.window, std::nullopt));
  const std::size_t before = rig.events.of<MenuActivation>(rig.window).size();
  EXPECT_FALSE(press(down, 'S', true, false)) << "no bar, no keys";
  EXPECT_EQ(rig.events.of<MenuActivation>(rig.window).size(), before);
  // The keyboard state belongs to the thread, and later tests run on the same one; a Ctrl left
  // down would turn their keys into accelerators.
  hold(false, false);

  // Closed here and not left to the Rig's destructor, so that the removal of the subscription is
  // on record when it is counted.
  rig.platform->window_system().close_all_windows();
  pump_for(50);
  const auto names = rig.names_of(1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Controller.add_AcceleratorKeyPressed"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Controller.remove_AcceleratorKeyPressed"), 1)
      << "the subscription goes with the web view";
}

// Two web views; the second one's renderer is ended, as the shell does for
// a hung page, and the shell's reload or load follows at once.
TEST(WebView2Engine, EndingAWebProcessEndsThatWebViewsRendererAndHoldsTheReload) {
  struct Case {
    const char* name;
    RuntimeOptions options;
    std::optional<std::string> load;  // load_url() after the end, else reload()
    bool supported;                   // else refused at the call, as an older runtime is
    bool found;                       // the runtime lists the web view's renderer
  };
  RuntimeOptions older;
  // Without process infos the engine cannot tell which process renders a web view, so it must
  // refuse the request at the call.
  older.offer_process_infos = false;
  RuntimeOptions frameless;
  // The processes are listed but their frames are not, so none can be matched to the web view. The
  // call succeeds and ends nothing.
  frameless.list_frames = false;
  RuntimeOptions silent;
  // The process is ended but the runtime never says so. The engine must not wait for that report
  // for ever.
  silent.report_ended_renderers = false;
  const Case cases[] = {
      {"reloaded", {}, std::nullopt, true, true},
      {"loaded elsewhere", {}, "http://kestrel.localhost/other.html", true, true},
      {"an older runtime", older, std::nullopt, false, false},
      {"no renderer found", frameless, std::nullopt, true, false},
      // The reload runs after a while all the same, and a crash after it
      // is a new end.
      {"the end never reported", silent, std::nullopt, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.options);
    EXPECT_TRUE(rig.platform->capabilities().process_control);
    rig.start(basic_spec());
    WindowDefinition def;
    def.title = "second";
    auto second = rig.platform->window_system().create_window(def, nullptr);
    ASSERT_TRUE(second) << second.error().message;
    ASSERT_TRUE(rig.engine().create_webview(*second, basic_spec()));
    // start() expects a single web view, so the second one is waited for by hand.
    ASSERT_TRUE(pump_until([&] {
      return rig.runtime.view_count() == 2 && !rig.runtime.view(2).texts_of("WebView.Navigate").empty();
    }));
    pump_for(50);
    FakeView view = rig.runtime.view(2);
    // Noted before the end, because afterwards the web view may be running on another process.
    const DWORD renderer = rig.runtime.renderer_of(2);
    // A message of the document the end replaces, answered after it.
    view.message_from("http://kestrel.localhost/index.html", hello("0123456789abcdef"));
    view.message_from("http://kestrel.localhost/index.html", post("0123456789abcdef", "{\"cmd\":\"greet\"}"));
    ASSERT_TRUE(pump_until([&] { return rig.events.of<PageMessage>(*second).size() == 1; }));
    // The start-up navigation is already on record, so a held load shows up only as growth beyond
    // this number.
    const auto navigations = view.texts_of("WebView.Navigate").size();

    // The end and the reload follow each other without a turn of the loop between them. This is
    // the case the engine must cope with: a reload that reached the old renderer would be lost
    // with it.
    auto end = rig.engine().end_web_process(*second);
    const auto held = c.load ? rig.engine().load_url(*second, *c.load) : rig.engine().reload(*second);
    ASSERT_TRUE(held) << held.error().message;
    // True once the runtime itself has been asked, as opposed to the engine having accepted the
    // call. A load is seen by one more navigation, a reload by the first WebView.Reload.
    auto asked = [&] {
      return c.load ? view.texts_of("WebView.Navigate").size() > navigations
                    : !rig.names_of(2).empty() && std::ranges::count(rig.names_of(2), "WebView.Reload") == 1;
    };
    if (!c.supported) {
      ASSERT_FALSE(end);
      EXPECT_EQ(end.error().message, unsupported_text("ending a web process"));
      // After a refusal no end is under way, so the reload must have gone straight through without
      // a turn of the loop.
      EXPECT_TRUE(asked()) << "nothing to wait for";
      pump_for(50);
      EXPECT_TRUE(rig.ended.empty());
      continue;
    }
    ASSERT_TRUE(end) << end.error().message;
    EXPECT_FALSE(asked()) << "held until the renderer has been ended";
    // Sent while the end is still pending. The reply belongs to a document that is going, so it
    // must be dropped and not delivered to the page loaded next; the empty list of posts further
    // down proves it.
    rig.events.of<PageMessage>(*second).front().reply("for the ended document");
    // The longer limit is for the runtime that never reports the end. There the reload runs only
    // when the engine stops waiting by itself.
    ASSERT_TRUE(pump_until(asked, 6000)) << "the held reload never ran";
    pump_for(50);
    // Exactly one process, the second web view's renderer. If none was found, the list stays
    // empty, but the reload has run all the same.
    EXPECT_EQ(rig.ended, c.found ? std::vector<DWORD>{renderer} : std::vector<DWORD>{});
    if (c.load) {
      EXPECT_EQ(view.texts_of("WebView.Navigate").back(), *c.load);
    }
    // After the end it asked for: the record's calls in order.
    const auto calls = rig.runtime.calls();
    const auto terminate = std::ranges::find_if(calls, [](const Call& k) { return k.name == "Process.Terminate"; });
    // Searches from the back, so it finds the last reload or navigation of the second web view and
    // not its start-up navigation.
    const auto rerun = std::find_if(calls.rbegin(), calls.rend(), [](const Call& k) {
      return k.view == 2 && (k.name == "WebView.Reload" || k.name == "WebView.Navigate");
    });
    if (c.found) {
      // Turns the reverse position into a forward index: of 10 calls the last has rend() - rerun
      // equal to 10, less 1 gives index 9. Process.Terminate must have the smaller index.
      EXPECT_LT(terminate - calls.begin(), calls.rend() - rerun - 1);
    }
    EXPECT_TRUE(view.texts_of("WebView.PostWebMessageAsString").empty()) << "a reply to the ended document";
    EXPECT_TRUE(rig.events.of<WebProcessEnd>(*second).empty()) << "the shell counted this end itself";
    EXPECT_TRUE(rig.events.of<WebProcessEnd>(rig.window).empty());
    EXPECT_EQ(std::ranges::count(rig.names_of(1), "WebView.Reload"), 0) << "the other web view";
    // A crash afterwards is the shell's to hear again.
    view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    // The count reaches 1 only now, so the crash is reported and the requested end was not. The
    // engine's silence covers that one end and not those after it.
    ASSERT_TRUE(pump_until([&] { return rig.events.of<WebProcessEnd>(*second).size() == 1; }));
  }
}

// The default ender on a real process: a suspended child of this test.
TEST(WebView2Engine, TheProcessEnderEndsARealProcess) {
  wchar_t self[MAX_PATH];
  ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  // The path is quoted because it may hold spaces. Should the child ever run, it would only list
  // the tests and exit.
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  // Suspended, the child never reaches its own exit, so nothing but the ender can finish it. The
  // command line is passed as a writable buffer because CreateProcessW may change it.
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                             &startup, &child));
  EXPECT_TRUE(win32::webview2::terminate_process(child.dwProcessId));
  // A timeout of 0 only looks and does not wait, so the ender itself must have waited for the
  // process to be gone before it returned.
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 0), WAIT_OBJECT_0) << "still running when the ender returned";
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(child.hProcess, &code));
  // The ender's own exit code shows that the process was ended by it and did not leave by another
  // way.
  EXPECT_EQ(code, win32::webview2::kEndedExitCode);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
}

TEST(WebView2Engine, AWindowClosedWhileTheRuntimeIsMakingItsWebView) {
  struct Case {
    const char* name;
    bool hold_environment;
    const char* waits_at;
  };
  const Case cases[] = {
      {"environment pending", true, "Loader.CreateCoreWebView2EnvironmentWithOptions"},
      {"controller pending", false, "Environment.CreateCoreWebView2Controller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeOptions options;
    // Exactly one of the two steps is held back, so the creation stops at the call named in
    // waits_at and the window closes at a known point.
    options.hold_environments = c.hold_environment;
    options.hold_controllers = !c.hold_environment;
    Rig rig(options);
    ASSERT_TRUE(rig.engine().create_webview(rig.window, basic_spec()));
    ASSERT_TRUE(pump_until([&] {
      const auto calls = rig.runtime.calls_of(0);
      return std::any_of(calls.begin(), calls.end(), [&](const Call& call) { return call.name == c.waits_at; });
    }));
    rig.platform->window_system().close_all_windows();
    pump_for(20);
    // Now the runtime finishes the step for a window that is gone. The engine must let go of what
    // it is given and ask for nothing more; the Rig's destructor checks that no object stays
    // behind.
    rig.runtime.release_environments();
    rig.runtime.release_controllers();
    pump_for(100);
    EXPECT_EQ(rig.runtime.view_count(), 0) << "no web view for a window that is gone";
    EXPECT_TRUE(rig.events.of<DocumentCommitted>(rig.window).empty());
  }
}

// Creation happens in steps the runtime finishes later. A step refused
// while create_webview() runs is its error; one that fails afterwards is
// reported once as WebViewCreationFailed. Either way nothing is navigated
// and nothing of the runtime is kept.
TEST(WebView2Engine, ACreationTheRuntimeRefusesIsAnErrorOrAnEvent) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the cases' lambdas capture nothing. Each spoils
    // one result in otherwise default options.
    void (*refuse)(RuntimeOptions&);
    // In each case exactly one of error and event is set, and that choice decides which way the
    // failure has to come out.
    const char* error;  // create_webview()'s error, if it fails at once
    const char* event;  // else the reported reason
  };
  const Case cases[] = {
      {"the environment call", [](RuntimeOptions& o) { o.environment_call_result = E_INVALIDARG; },
       "could not be made: its environment failed (", nullptr},
      {"the environment later", [](RuntimeOptions& o) { o.environment_result = E_ACCESSDENIED; }, nullptr,
       "could not be made: its environment failed ("},
      {"the controller later", [](RuntimeOptions& o) { o.controller_result = E_ACCESSDENIED; }, nullptr,
       "could not be made: its controller failed ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeOptions options;
    c.refuse(options);
    Rig rig(options);
    WebViewSpec spec = basic_spec();
    // Asks for a drop target on the window, so that a creation that fails at once has something to
    // undo.
    spec.catch_file_drops = true;
    auto created = rig.engine().create_webview(rig.window, std::move(spec));
    if (c.error != nullptr) {
      ASSERT_FALSE(created);
      EXPECT_NE(created.error().message.find(c.error), std::string::npos) << created.error().message;
      // OLE answers "not registered" only if the window has no drop target, so the call doubles as
      // a test that the engine took its own away.
      EXPECT_EQ(RevokeDragDrop(rig.handle()), DRAGDROP_E_NOTREGISTERED) << "the drop target left on the window";
    } else {
      ASSERT_TRUE(created) << created.error().message;
      ASSERT_TRUE(pump_until([&] { return !rig.events.of<WebViewCreationFailed>(rig.window).empty(); }))
          << "no report of the failure";
    }
    pump_for(100);
    const auto reports = rig.events.of<WebViewCreationFailed>(rig.window);
    // Counted after a further wait, so a second report would be seen. An error returned at the
    // call must not be reported as an event as well.
    ASSERT_EQ(reports.size(), c.event != nullptr ? 1u : 0u);
    if (c.event != nullptr) {
      EXPECT_NE(reports.front().reason.find(c.event), std::string::npos) << reports.front().reason;
      // rfind() with position 0 matches only at the start, so the reason has to begin with these
      // words.
      EXPECT_EQ(reports.front().reason.rfind("the web view of window ", 0), 0u) << reports.front().reason;
    }
    EXPECT_EQ(rig.runtime.view_count(), 0);
  }
}

// Files dragged from the desktop: the shell's own data object for real
// files, as a file manager hands it to a drag, carrying CF_HDROP.
struct DroppedFiles {
  // Declared before files, whose initialiser uses it.
  fs::path folder = scratch_folder("drops");
  std::vector<fs::path> files{folder / L"plain.txt", folder / L"\u00fcbung \u2713.txt"};

  DroppedFiles() {
    fs::create_directories(folder);
    for (const fs::path& file : files) {
      // CREATE_ALWAYS empties a file left by an earlier run instead of failing on it. The files
      // have no content; only their paths matter.
      HANDLE made = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      EXPECT_NE(made, INVALID_HANDLE_VALUE);
      CloseHandle(made);
    }
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> utf8;
    for (const fs::path& file : files) utf8.push_back(win32::utf8_from_wide(file.native()));
    return utf8;
  }
  // The shell's data object for the files, or the clipboard's holding a
  // text and no files.
  win32::webview2::ComPtr<IDataObject> data(HWND owner, bool with_files = true) const {
    win32::webview2::ComPtr<IDataObject> object;
    if (!with_files) {
      const wchar_t text[] = L"not a file";
      // Clipboard memory has to be movable. The size counts the closing null: 11 characters of 2
      // bytes, 22 in all.
      HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
      std::memcpy(GlobalLock(copy), text, sizeof text);
      GlobalUnlock(copy);
      EXPECT_TRUE(OpenClipboard(owner));
      EmptyClipboard();
      // From here on the clipboard owns the memory, so it is not freed below.
      EXPECT_NE(SetClipboardData(CF_UNICODETEXT, copy), nullptr);
      CloseClipboard();
      EXPECT_EQ(OleGetClipboard(object.put()), S_OK);
      return object;
    }
    win32::webview2::ComPtr<IShellFolder> desktop, shell_folder;
    EXPECT_EQ(SHGetDesktopFolder(desktop.put()), S_OK);
    PIDLIST_RELATIVE folder_id = nullptr;
    // A copy, because ParseDisplayName takes a writable string; the same goes for the leaf names
    // below.
    std::wstring name = folder.native();
    EXPECT_EQ(desktop->ParseDisplayName(owner, nullptr, name.data(), nullptr, &folder_id, nullptr), S_OK);
    // The files are then named relative to their folder, as GetUIObjectOf wants them: one parent
    // and a list of its direct children.
    EXPECT_EQ(desktop->BindToObject(folder_id, nullptr, IID_IShellFolder, reinterpret_cast<void**>(shell_folder.put())), S_OK);
    CoTaskMemFree(folder_id);
    std::vector<PCUITEMID_CHILD> children;
    for (const fs::path& file : files) {
      PIDLIST_RELATIVE child = nullptr;
      std::wstring leaf = file.filename().native();
      EXPECT_EQ(shell_folder->ParseDisplayName(owner, nullptr, leaf.data(), nullptr, &child, nullptr), S_OK);
      children.push_back(static_cast<PCUITEMID_CHILD>(child));
    }
    EXPECT_EQ(shell_folder->GetUIObjectOf(owner, static_cast<UINT>(children.size()), children.data(), IID_IDataObject,
                                          nullptr, reinterpret_cast<void**>(object.put())),
              S_OK);
    // The ids were allocated for the caller by the shell and are freed once the data object has
    // been made from them.
    for (PCUITEMID_CHILD child : children) CoTaskMemFree(const_cast<ITEMID_CHILD*>(child));
    return object;
  }
};

// OLE hands a drop target screen coordinates, while the engine reports positions in the client
// area. With a client area starting at (100, 50), the point (10, 20) becomes (110, 70) on the
// screen, and the target has to turn it back.
POINTL screen_point(HWND window, int x, int y) {
  POINT point{x, y};
  ClientToScreen(window, &point);
  return POINTL{point.x, point.y};
}

std::string phase_text(const FileDrag& drag) {
  switch (drag.phase) {
    case FileDrag::Phase::enter: return "enter";
    case FileDrag::Phase::over: return "over";
    case FileDrag::Phase::drop: return "drop";
    case FileDrag::Phase::leave: return "leave";
  }
  // Reached only by a value outside the four phases, and it matches none of the expected lists.
  return "?";
}

// The drop target alone, its methods called as OLE calls them during a
// drag: which drags it takes, what it answers and what it reports.
TEST(WebView2Engine, TheDropTargetTakesDragsOfFilesToCopy) {
  Rig rig;
  HWND window = rig.handle();
  ASSERT_NE(window, nullptr);
  DroppedFiles files;
  std::vector<FileDrag> reported;
  // Made directly and never registered with OLE, so the only calls it gets are the ones below.
  auto target = win32::make_file_drop_target(window, [&](const FileDrag& drag) { reported.push_back(drag); });

  enum class End { drop, leave };
  struct Case {
    const char* name;
    bool with_files;
    // A set of bits. Copy, move and link together are 1, 2 and 4, so 7, of which the target may
    // pick copy alone; an offer of move alone leaves it nothing to take.
    DWORD offered;  // the source's effects
    End end;
    DWORD answered;  // to each of enter, over and the drop
    std::vector<std::string> phases;
  };
  const Case cases[] = {
      {"files dropped", true, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, End::drop, DROPEFFECT_COPY,
       {"enter", "over", "drop"}},
      {"files taken away again", true, DROPEFFECT_COPY, End::leave, DROPEFFECT_COPY, {"enter", "over", "leave"}},
      {"files only to move", true, DROPEFFECT_MOVE, End::drop, DROPEFFECT_NONE, {}},
      {"no files", false, DROPEFFECT_COPY, End::drop, DROPEFFECT_NONE, {}},
      {"no files, taken away", false, DROPEFFECT_COPY, End::leave, DROPEFFECT_NONE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reported.clear();
    auto data = files.data(window, c.with_files);
    ASSERT_TRUE(data);
    // The effect goes in as the source's offer and comes out as the target's answer, so it is set
    // anew before each call. Otherwise the next call would be offered only what the last one
    // answered.
    DWORD effect = c.offered;
    ASSERT_EQ(target->DragEnter(data.get(), MK_LBUTTON, screen_point(window, 10, 20), &effect), S_OK);
    EXPECT_EQ(effect, c.answered) << "enter";
    effect = c.offered;
    ASSERT_EQ(target->DragOver(MK_LBUTTON, screen_point(window, 30, 40), &effect), S_OK);
    EXPECT_EQ(effect, c.answered) << "over";
    if (c.end == End::drop) {
      effect = c.offered;
      ASSERT_EQ(target->Drop(data.get(), 0, screen_point(window, 50, 60), &effect), S_OK);
      EXPECT_EQ(effect, c.answered) << "drop";
    } else {
      ASSERT_EQ(target->DragLeave(), S_OK);
    }
    std::vector<std::string> phases;
    for (const FileDrag& drag : reported) phases.push_back(phase_text(drag));
    EXPECT_EQ(phases, c.phases);
    // A drag that was refused reports nothing at all, so there are no paths or positions to look
    // at.
    if (phases.empty()) continue;
    EXPECT_EQ(reported[0].paths, files.paths()) << "enter";
    EXPECT_EQ(reported[0].position, (PhysicalPosition{10, 20})) << "within the client area";
    EXPECT_EQ(reported[1].position, (PhysicalPosition{30, 40}));
    // The paths come with enter and drop. A move over the window carries only its position.
    EXPECT_TRUE(reported[1].paths.empty());
    if (c.end == End::drop) {
      EXPECT_EQ(reported[2].paths, files.paths());
      EXPECT_EQ(reported[2].position, (PhysicalPosition{50, 60}));
    }
  }
  // A leave with nothing entered reports nothing.
  reported.clear();
  // In the last case the target has already been left, so this second leave has no drag to end.
  EXPECT_EQ(target->DragLeave(), S_OK);
  EXPECT_TRUE(reported.empty());
}

// A source that drops on its third question, over the point the pointer
// was put at.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct DroppingSource final : IDropSource {
  // Counts the questions of one drag. A source is good for a single drag, since the count never
  // goes back.
  int asked = 0;
  // Gives out the pointer without counting it, which fits the fixed numbers of AddRef and Release.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropSource) ? this : nullptr;
    return *out != nullptr ? S_OK : E_NOINTERFACE;
  }
  // The object lives on the test's stack and never deletes itself, so no real count is kept. It
  // only has to outlive the drag.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // The first two questions continue the drag and the third drops, which gives OLE the chance to
  // enter the window before the drop.
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL, DWORD) override { return ++asked >= 3 ? DRAGDROP_S_DROP : S_OK; }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};
#pragma GCC diagnostic pop

// Through OLE's own drag loop: a web view that catches file drops turns
// the runtime's external drop off and its window takes the files; one that
// does not leaves them alone.
TEST(WebView2Engine, AWebViewCatchingFileDropsHasTheFilesDroppedOnItsWindow) {
  for (const bool catching : {true, false}) {
    SCOPED_TRACE(catching ? "catching" : "not catching");
    Rig rig;
    WebViewSpec spec = basic_spec();
    spec.catch_file_drops = catching;
    rig.start(spec);
    HWND window = rig.handle();
    ASSERT_NE(window, nullptr);
    // The runtime's own drop handling has to be switched off exactly once, or the web view would
    // take the files before the window could. When not catching, the setting must not be touched
    // at all.
    EXPECT_EQ(rig.view().texts_of("Controller.put_AllowExternalDrop"),
              catching ? std::vector<std::string>{"false"} : std::vector<std::string>{});

    SetForegroundWindow(window);
    const POINTL over = screen_point(window, 100, 80);
    // OLE looks for the drop target in the window under the pointer, so the pointer has to be over
    // this one before the drag begins.
    ASSERT_TRUE(SetCursorPos(over.x, over.y));
    pump_for(20);
    DroppedFiles files;
    auto data = files.data(window);
    ASSERT_TRUE(data);
    DroppingSource source;
    DWORD effect = DROPEFFECT_NONE;
    // Returns only when the drag has ended. OLE runs its own message loop meanwhile, and the
    // source's third answer is what ends it.
    const HRESULT done = DoDragDrop(data.get(), &source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
    pump_for(20);
    const auto drags = rig.events.of<FileDrag>(rig.window);
    std::vector<std::string> phases;
    for (const FileDrag& drag : drags) phases.push_back(phase_text(drag));
    if (!catching) {
      EXPECT_TRUE(phases.empty());
      // With no target on the window nobody accepted the files, so the drag ends without an
      // effect.
      EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
      continue;
    }
    EXPECT_EQ(done, DRAGDROP_S_DROP);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    // How many moves OLE reports between enter and drop is up to its loop, so only the two ends
    // are checked.
    ASSERT_GE(phases.size(), 2u);
    EXPECT_EQ(phases.front(), "enter");
    EXPECT_EQ(phases.back(), "drop");
    EXPECT_EQ(drags.front().paths, files.paths());
    EXPECT_EQ(drags.back().paths, files.paths());
    // The client point put on the screen at the start comes back unchanged: it went out through
    // screen_point() and was turned back by the target.
    EXPECT_EQ(drags.back().position, (PhysicalPosition{100, 80}));
  }
}

}  // namespace
}  // namespace kestrel::webview2_fake
