// The test runtime's own logic: which requests its filters let through,
// that completions and events arrive through the loop in the order they
// were caused (never inside the call), that a deferred answer is read when
// the deferral completes, and that its live-object count sees a leak.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "com.hpp"
#include "fake_runtime.hpp"
#include "webview2_test_support.hpp"

namespace kestrel::webview2_fake {
namespace {

using test::Callback;
using test::pump_for;
using test::pump_until;

// A table of filters and requests, where a row matches only if the pattern, the context and the
// source kind all admit the request. The last two pairs of rows show this best: the same request
// is refused or let through when just the filter's context or its source kinds change.
TEST(FakeRuntimeFilters, MatchUriContextAndSourceKind) {
  constexpr auto kAll = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
  constexpr auto kDocument = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
  constexpr auto kFetch = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
  constexpr auto kFromDocument = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
  constexpr auto kFromWorker = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER;
  constexpr auto kAnySource = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL;
  struct Case {
    const wchar_t* pattern;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT filter_context;
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS filter_kinds;
    const char* uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source;
    bool matches;
  };
  const Case cases[] = {
      {L"http://kestrel.localhost/*", kAll, kFromDocument, "http://kestrel.localhost/", kDocument, kFromDocument, true},
      {L"http://kestrel.localhost/*", kAll, kFromDocument, "http://kestrel.localhost/a/b.js?x=1", kFetch,
       kFromDocument, true},
      {L"http://kestrel.localhost/*", kAll, kFromDocument, "http://kestrel.localhost", kDocument, kFromDocument, false},
      {L"http://kestrel.localhost/*", kAll, kFromDocument, "http://kestrel.localhost.evil/", kDocument, kFromDocument,
       false},
      {L"http://kestrel.localhost/*", kAll, kFromDocument, "https://kestrel.localhost/", kDocument, kFromDocument,
       false},
      {L"http://*.localhost/*", kAll, kFromDocument, "http://ipc.localhost/greet", kFetch, kFromDocument, true},
      {L"http://ipc.localhost/?", kAll, kFromDocument, "http://ipc.localhost/ab", kFetch, kFromDocument, false},
      {L"http://ipc.localhost/*", kDocument, kFromDocument, "http://ipc.localhost/greet", kFetch, kFromDocument, false},
      {L"http://ipc.localhost/*", kFetch, kFromDocument, "http://ipc.localhost/greet", kFetch, kFromDocument, true},
      // A filter for the document's requests does not see a worker's.
      {L"*", kAll, kFromDocument, "http://kestrel.localhost/sw.js", kFetch, kFromWorker, false},
      {L"*", kAll, kAnySource, "http://kestrel.localhost/sw.js", kFetch, kFromWorker, true},
  };
  for (const Case& c : cases) {
    // A fresh request for each row, so no field carries over from the row before. Method, headers
    // and body stay at their defaults because the filter is asked only about the uri, context and
    // source.
    WebRequest request;
    request.uri = c.uri;
    request.context = c.context;
    request.source = c.source;
    EXPECT_EQ(filter_matches(c.pattern, c.filter_context, c.filter_kinds, request), c.matches) << c.uri;
  }
}

// Gives each test a COM apartment on its own thread and a window to parent the controller. The
// tests keep the runtime and every Ref as locals of the test body, so these are released before
// TearDown ends COM.
class FakeRuntimeWithWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // S_OK is asked for exactly: a thread whose COM is already initialized answers S_FALSE, so a
    // call left unbalanced by an earlier test shows up here.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // STATIC is a system class, so no window class has to be registered. The window is never
    // shown.
    parent = CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
  }
  void TearDown() override {
    // The reverse of SetUp: the window goes first, while the thread still has its apartment.
    DestroyWindow(parent);
    CoUninitialize();
  }

  // An environment and a controller, made as an engine makes them.
  Ref<ICoreWebView2Controller> make_controller(FakeRuntime& runtime) {
    // The environment is held by this local alone, so the function's reference to it ends on
    // return and the caller keeps just the controller. The live-object test depends on that.
    Ref<ICoreWebView2Environment> environment;
    Ref<ICoreWebView2Controller> controller;
    auto loader = runtime.loader();
    EXPECT_EQ(loader.create_environment(
                  nullptr, L"C:\\data", nullptr,
                  Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::make(
                      [&](HRESULT, ICoreWebView2Environment* made) { environment = Ref(made); })
                      .get()),
              S_OK);
    // The completion arrives through the message loop, so without pumping the Ref would still be
    // empty here.
    pump_until([&] { return static_cast<bool>(environment); });
    // An environment that did not arrive within the pump's two seconds gives an empty Ref, which
    // the callers turn into a failure with ASSERT_TRUE.
    if (!environment) return {};
    environment->CreateCoreWebView2Controller(
        parent, Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::make(
                    [&](HRESULT, ICoreWebView2Controller* made) { controller = Ref(made); })
                    .get());
    pump_until([&] { return static_cast<bool>(controller); });
    return controller;
  }

  HWND parent = nullptr;
};

TEST_F(FakeRuntimeWithWindow, CompletionsAndEventsComeThroughTheLoopInOrder) {
  FakeRuntime runtime;
  auto controller = make_controller(runtime);
  ASSERT_TRUE(controller);
  Ref<ICoreWebView2> web_view;
  ASSERT_EQ(controller->get_CoreWebView2(web_view.put()), S_OK);

  // The handlers append here as the loop dispatches them, so the order of the strings is the order
  // of delivery.
  std::vector<std::string> heard;
  // One token serves all three registrations, each overwriting the last, because this test never
  // removes a handler.
  EventRegistrationToken token{};
  web_view->add_NavigationStarting(Callback<ICoreWebView2NavigationStartingEventHandler>::make(
                                       [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) {
                                         heard.push_back("starting");
                                       })
                                       .get(),
                                   &token);
  web_view->add_ContentLoading(Callback<ICoreWebView2ContentLoadingEventHandler>::make(
                                   [&](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                                     heard.push_back("content loading");
                                   })
                                   .get(),
                               &token);
  web_view->add_NavigationCompleted(Callback<ICoreWebView2NavigationCompletedEventHandler>::make(
                                        [&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                                          BOOL success = FALSE;
                                          args->get_IsSuccess(&success);
                                          // A failed navigation is recorded under another word, so
                                          // it breaks the comparison below instead of passing as a
                                          // completion.
                                          heard.push_back(success ? "completed" : "failed");
                                        })
                                        .get(),
                                    &token);
  // Makes a completion that records "first added" only when the call succeeded and gave a
  // non-empty id, and the bare "first" otherwise. The name is captured by value because the
  // handler runs after this lambda has returned.
  auto script_done = [&](const char* name) {
    return Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::make(
        [&heard, name](HRESULT result, LPCWSTR id) {
          heard.push_back(std::string(name) + (SUCCEEDED(result) && id != nullptr && *id != L'\0' ? " added" : ""));
        });
  };
  web_view->AddScriptToExecuteOnDocumentCreated(L"first()", script_done("first").get());
  web_view->AddScriptToExecuteOnDocumentCreated(L"second()", script_done("second").get());
  web_view->Navigate(L"http://kestrel.localhost/");
  web_view->ExecuteScript(L"third()", Callback<ICoreWebView2ExecuteScriptCompletedHandler>::make(
                                          [&](HRESULT, LPCWSTR) { heard.push_back("executed"); })
                                          .get());
  // Checked before the first pump: at this point four calls have been made and nothing has been
  // dispatched.
  EXPECT_TRUE(heard.empty()) << "nothing is delivered inside the call that caused it";

  // Six entries are due: two added scripts, three navigation events and one executed script. On a
  // timeout the message gives how many came.
  ASSERT_TRUE(pump_until([&] { return heard.size() >= 6; })) << heard.size();
  // The navigation's later steps each take a turn of the loop, so the
  // script's completion, caused later, overtakes them.
  EXPECT_EQ(heard, (std::vector<std::string>{"first added", "second added", "starting", "executed",
                                             "content loading", "completed"}));
  // Views are asked for by number, and the only one made in this runtime is number 1.
  EXPECT_EQ(runtime.view(1).source(), L"http://kestrel.localhost/");
}

TEST_F(FakeRuntimeWithWindow, ADeferredAnswerIsReadWhenTheDeferralCompletes) {
  FakeRuntime runtime;
  auto controller = make_controller(runtime);
  ASSERT_TRUE(controller);
  Ref<ICoreWebView2> web_view;
  controller->get_CoreWebView2(web_view.put());
  // make_controller lets go of its environment, and CreateWebResourceResponse below needs one, so
  // the test asks the same runtime for another.
  Ref<ICoreWebView2Environment> environment;
  runtime.loader().create_environment(nullptr, nullptr, nullptr,
                                      Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::make(
                                          [&](HRESULT, ICoreWebView2Environment* made) { environment = Ref(made); })
                                          .get());
  pump_until([&] { return static_cast<bool>(environment); });
  ASSERT_TRUE(environment);

  // Both are filled inside the handler and used after it has returned: the arguments to set the
  // response, the deferral to say that it is ready.
  Ref<ICoreWebView2Deferral> deferral;
  Ref<ICoreWebView2WebResourceRequestedEventArgs> held;
  std::string seen_body;
  EventRegistrationToken token{};
  web_view->add_WebResourceRequested(
      Callback<ICoreWebView2WebResourceRequestedEventHandler>::make(
          [&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            Ref<ICoreWebView2WebResourceRequest> request;
            args->get_Request(request.put());
            Ref<IStream> content;
            request->get_Content(content.put());
            char bytes[64];
            // Stays 0 when the request has no content stream, so the body recorded is then empty
            // and the unset buffer is not read. The body sent here is 12 bytes, well within the
            // 64.
            ULONG got = 0;
            if (content) content->Read(bytes, sizeof bytes, &got);
            seen_body.assign(bytes, got);
            // The deferral has to be taken while the handler runs; it is what leaves the exchange
            // waiting once the handler returns without an answer.
            args->GetDeferral(deferral.put());
            held = Ref(args);
          })
          .get(),
      &token);
  // The handler hears only requests that a filter lets through. This one covers ipc.localhost, so
  // the request to elsewhere.test further down ends as not_raised.
  web_view->AddWebResourceRequestedFilter(L"http://ipc.localhost/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);

  auto exchange = runtime.view(1).request(
      {"http://ipc.localhost/greet", "POST", {{"Content-Type", "application/json"}}, "{\"name\":\"x\"}",
       COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT});
  auto ignored = runtime.view(1).request({"http://elsewhere.test/", "GET", {}, "",
                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH,
                                          COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT});
  // Waits for both outcomes, since each comes through the loop: the deferral shows that the
  // handler ran, and the other exchange has to leave its waiting state.
  ASSERT_TRUE(pump_until([&] { return static_cast<bool>(deferral) && ignored->state != Exchange::State::waiting; }));
  EXPECT_EQ(seen_body, "{\"name\":\"x\"}");
  EXPECT_EQ(ignored->state, Exchange::State::not_raised);
  EXPECT_EQ(exchange->state, Exchange::State::waiting);
  EXPECT_TRUE(exchange->deferred);

  const std::string body = "Hello";
  // SHCreateMemStream returns a reference that the caller owns, so it is adopted rather than
  // counted again. The length 5 is the text without its terminating zero.
  Ref<IStream> stream = Ref<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), 5));
  Ref<ICoreWebView2WebResourceResponse> response;
  // The headers go in as one string with CRLF between them, and are compared below as separate
  // pairs. The space inside "a b" belongs to the value and has to survive the split.
  ASSERT_EQ(environment->CreateWebResourceResponse(stream.get(), 200, L"OK",
                                                   L"Content-Type: text/plain\r\nX-Extra: a b", response.put()),
            S_OK);
  held->put_Response(response.get());
  EXPECT_EQ(exchange->state, Exchange::State::waiting) << "the answer counts once the deferral completes";
  // No pumping follows: the response is read inside Complete, so the exchange is already answered
  // on the next line.
  ASSERT_EQ(deferral->Complete(), S_OK);
  EXPECT_EQ(exchange->state, Exchange::State::answered);
  EXPECT_EQ(exchange->response.status, 200);
  EXPECT_EQ(exchange->response.headers, (Headers{{"Content-Type", "text/plain"}, {"X-Extra", "a b"}}));
  EXPECT_EQ(exchange->response.body, "Hello");
  EXPECT_NE(deferral->Complete(), S_OK) << "a deferral completes once";
}

TEST_F(FakeRuntimeWithWindow, LiveObjectsCountEveryReferenceUntilTheLast) {
  FakeRuntime runtime;
  {
    // The inner scope releases every Ref at its closing brace, which leaves the extra AddRef on
    // the settings as the only reference outstanding.
    auto controller = make_controller(runtime);
    ASSERT_TRUE(controller);
    Ref<ICoreWebView2> web_view;
    controller->get_CoreWebView2(web_view.put());
    Ref<ICoreWebView2Settings> settings;
    web_view->get_Settings(settings.put());
    // The whole map is compared, so an unexpected kind of object fails the test as much as a wrong
    // count. The environment must be absent, not present with a count of zero.
    EXPECT_EQ(runtime.live_objects(), (std::map<std::string, int>{{"Controller", 1}, {"Settings", 1}, {"WebView", 1}}))
        << "the environment went when its last holder did";
    // A reference taken and never given back.
    settings->AddRef();
  }
  // Runs the loop for 100 ms so that work queued by the releases is done before counting.
  pump_for(100);
  EXPECT_EQ(runtime.live_objects(), (std::map<std::string, int>{{"Settings", 1}}));
  // The runtime still answers for view 1 after its COM objects are gone, which lets the test ask
  // whether it was closed.
  EXPECT_TRUE(runtime.view(1).closed()) << "letting go of the controller closes the web view";
}

}  // namespace
}  // namespace kestrel::webview2_fake
