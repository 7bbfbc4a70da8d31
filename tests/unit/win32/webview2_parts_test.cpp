// The WebView2 engine's parts that need no runtime: the browser arguments,
// the response header text, what an error status means, the route's wire
// format, which private scheme a URL is for, and the engine's own COM
// objects.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/win32/webview2/browser_arguments.hpp"
#include "platform/win32/webview2/environment_options.hpp"
#include "platform/win32/webview2/handler.hpp"
#include "platform/win32/webview2/load_failures.hpp"
#include "platform/win32/webview2/page_route.hpp"
#include "platform/win32/webview2/resource_exchange.hpp"

namespace kestrel::win32::webview2 {
namespace {

// Expected arguments when the record brings none. The cases append to this string, so the order of
// the switches and the single space between them are checked too.
const std::string kDefaults = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

TEST(BrowserArguments, TheRecordsOwnElseTheDefaultsWithAutoplayAndProxy) {
  struct Case {
    const char* name;
    std::optional<std::string> own;
    bool autoplay;
    std::optional<std::string> proxy;
    std::string arguments;
  };
  const Case cases[] = {
      {"the defaults", std::nullopt, false, std::nullopt, kDefaults},
      {"the record's own, as they are", "--lang=de  --x", true, "http://proxy.example:3128/", "--lang=de  --x"},
      {"the record's own, even empty", "", false, std::nullopt, ""},
      {"autoplay", std::nullopt, true, std::nullopt, kDefaults + " --autoplay-policy=no-user-gesture-required"},
      {"an http proxy with its port", std::nullopt, false, "http://proxy.example:3128/",
       kDefaults + " --proxy-server=http://proxy.example:3128"},
      {"a socks5 proxy", std::nullopt, false, "socks5://127.0.0.1:1080", kDefaults + " --proxy-server=socks5://127.0.0.1:1080"},
      {"autoplay before the proxy", std::nullopt, true, "http://proxy.example/",
       kDefaults + " --autoplay-policy=no-user-gesture-required --proxy-server=http://proxy.example"},
      // Credentials, a path and a query are not the server's address, and
      // must not slip into the argument line as switches of their own.
      {"only the host and port of a proxy URL", std::nullopt, false,
       "http://user:pw@proxy.example:8080/path?--disable-web-security",
       kDefaults + " --proxy-server=http://proxy.example:8080"},
      {"a proxy of another kind is left out", std::nullopt, false, "https://proxy.example/", kDefaults},
      {"not a URL is left out", std::nullopt, false, "proxy.example:3128", kDefaults},
  };
  for (const Case& c : cases) EXPECT_EQ(browser_arguments(c.own, c.autoplay, c.proxy), c.arguments) << c.name;
}

// An unfit header is dropped whole, not trimmed or escaped, and the ones beside it stay: with
// `X-A` refused, `X-B: two` stands alone with no stray line break before it. CRLF goes between
// lines only, so the caller gets no trailing one.
TEST(ResourceExchange, HeadersAreCrlfLinesAndNoneSmugglesALine) {
  struct Case {
    const char* name;
    HeaderList headers;
    std::wstring text;
  };
  const Case cases[] = {
      {"none", {}, L""},
      {"lines joined, none after the last",
       {{"Content-Type", "text/html"}, {"Access-Control-Allow-Origin", "https://app.example"}},
       L"Content-Type: text/html\r\nAccess-Control-Allow-Origin: https://app.example"},
      {"a value with a line break is left out",
       {{"X-A", "one\r\nSet-Cookie: stolen=1"}, {"X-B", "two"}},
       L"X-B: two"},
      {"a bare line feed too", {{"X-A", "one\nX-Evil: 1"}, {"X-B", "two"}}, L"X-B: two"},
      {"a name with a line break", {{"X-A\r\nX-Evil", "1"}}, L""},
      {"a NUL would end the runtime's string", {{"X-A", std::string("a\0b", 3)}, {"X-B", "two"}}, L"X-B: two"},
      {"an empty name", {{"", "value"}}, L""},
      {"UTF-8 in, UTF-16 out", {{"X-Name", "caf\xC3\xA9"}}, L"X-Name: caf\u00E9"},
  };
  for (const Case& c : cases) EXPECT_EQ(response_header_text(c.headers), c.text) << c.name;
}

// The URL's scheme must agree with the `https` flag in both directions, and the host must be a
// listed name followed by `.localhost` and nothing more. Letter case doesn't matter, but a longer
// host such as `ipc.localhost.example.com`, a prefix such as `xipc`, or a port makes it an
// ordinary URL.
TEST(ResourceExchange, AUrlIsForAPrivateSchemeOnlyUnderItsOwnHost) {
  const std::vector<std::string> schemes{"kestrel", "ipc"};
  struct Case {
    const char* uri;
    bool https;
    std::optional<std::string> scheme;
  };
  const Case cases[] = {
      {"http://kestrel.localhost/index.html", false, "kestrel"},
      {"http://ipc.localhost/greet", false, "ipc"},
      {"HTTP://IPC.LOCALHOST/greet", false, "ipc"},
      {"https://ipc.localhost/greet", false, std::nullopt},
      {"https://ipc.localhost/greet", true, "ipc"},
      {"http://ipc.localhost/greet", true, std::nullopt},
      {"http://ipc.localhost.example.com/greet", false, std::nullopt},
      {"http://xipc.localhost/greet", false, std::nullopt},
      {"http://ipc.localhost:8080/greet", false, std::nullopt},
      {"http://localhost/", false, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(private_scheme_of(c.uri, schemes, c.https), c.scheme) << c.uri;
}

// A cancelled operation has no kind at all, which keeps it distinct from `other`, the kind for
// failures without a closer match, such as a reset connection. The certificate statuses listed
// here share `insecure`, and a lost connection and an unreachable server share
// `network_unreachable`.
TEST(LoadFailures, ErrorStatusesAsTheShellNamesThem) {
  struct Case {
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    std::optional<LoadFailureKind> kind;
  };
  const Case cases[] = {
      {COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, std::nullopt},
      {COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, LoadFailureKind::host_not_found},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, LoadFailureKind::connection_refused},
      {COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, LoadFailureKind::timed_out},
      {COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, LoadFailureKind::network_unreachable},
      {COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, LoadFailureKind::network_unreachable},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, LoadFailureKind::insecure},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, LoadFailureKind::insecure},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT, LoadFailureKind::insecure},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED, LoadFailureKind::insecure},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS, LoadFailureKind::insecure},
      {COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, LoadFailureKind::other},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, LoadFailureKind::other},
      {COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED, LoadFailureKind::other},
  };
  for (const Case& c : cases) EXPECT_EQ(load_failure_kind(c.status), c.kind) << "status " << static_cast<int>(c.status);
}

// A post is one kind letter, then a token of 16 lower-case hex digits. A hello ends there; a
// message needs a line feed next, and what follows it is the body, unchanged and possibly empty.
// So `m`, the token and `\na\nb\n` give the message `a\nb\n`: only the first line feed separates.
TEST(PageRoute, PostsOfTheRouteScriptAndNothingElse) {
  const std::string token = "0123456789abcdef";
  struct Case {
    const char* name;
    std::string text;
    std::optional<RoutePost::Kind> kind;
    std::string message;
  };
  const Case cases[] = {
      {"hello", "h" + token, RoutePost::Kind::hello, ""},
      {"a message", "m" + token + "\n{\"cmd\":1}", RoutePost::Kind::message, "{\"cmd\":1}"},
      {"a message keeps its own line feeds", "m" + token + "\na\nb\n", RoutePost::Kind::message, "a\nb\n"},
      {"an empty message", "m" + token + "\n", RoutePost::Kind::message, ""},
      {"a message without its line feed", "m" + token, std::nullopt, ""},
      {"a hello with more after the token", "h" + token + "\n", std::nullopt, ""},
      {"a short token", "m0123\nx", std::nullopt, ""},
      {"a token in upper case", "hABCDEF0123456789", std::nullopt, ""},
      {"another kind", "x" + token, std::nullopt, ""},
      {"empty", "", std::nullopt, ""},
      {"the page's own post", "{\"hello\":true}", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto post = read_route_post(c.text);
    // Fatal, because the lines below dereference both optionals and need them to agree.
    ASSERT_EQ(post.has_value(), c.kind.has_value()) << c.name;
    // A refused post has no fields to compare; the agreement above was the whole check.
    if (!post) continue;
    EXPECT_EQ(post->kind, *c.kind) << c.name;
    // The table's accepted posts are all built with the same token, so one comparison value serves
    // them.
    EXPECT_EQ(post->token, token) << c.name;
    EXPECT_EQ(post->message, c.message) << c.name;
  }
  // The reply puts the token on its own first line; the text after it may hold line feeds of its
  // own and is passed on as it is.
  EXPECT_EQ(route_reply(token, "j7\n\"hi\""), token + "\nj7\n\"hi\"");
}

// The runtime holds a handler while it may call it; the handler must live
// exactly as long as its last reference, also when its own function drops
// the last one held elsewhere.
TEST(Handler, LivesAsLongAsItsLastReference) {
  // Only the owner count matters, not the number. The test holds one share and the handler's
  // function another through `kept`, so the count shows whether the handler still exists.
  auto alive = std::make_shared<int>(0);
  int calls = 0;
  // Declared before the function is made, because the function captures this variable by reference
  // and empties it during the call.
  ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> handler;
  handler = ScriptRun::make([&calls, &handler, &alive, kept = alive](HRESULT hr, LPCWSTR result) -> HRESULT {
    ++calls;
    EXPECT_EQ(hr, S_OK);
    EXPECT_STREQ(result, L"42");
    handler.reset();  // the last reference but the call's own
    EXPECT_EQ(alive.use_count(), 2) << "the handler, and what it holds, live while it runs";
    // A success code other than S_OK, so the check on `Invoke` shows that the function's own
    // result is passed through.
    return S_FALSE;
  });
  // Two shares: `alive` here and `kept` in the handler. A third would mean that a copy of the
  // function was left behind.
  EXPECT_EQ(alive.use_count(), 2);

  IUnknown* unknown = nullptr;
  // A successful QueryInterface adds a reference that its caller must release. The handler starts
  // with one, so `unknown` makes two and `same` makes three.
  ASSERT_EQ(handler->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  void* same = nullptr;
  ASSERT_EQ(handler->QueryInterface(IID_ICoreWebView2ExecuteScriptCompletedHandler, &same), S_OK);
  EXPECT_EQ(unknown, same);
  // Starts as a non-null value, so the null seen afterwards must have been written by the refused
  // call, as COM requires.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(handler->QueryInterface(IID_ICoreWebView2ContentLoadingEventHandler, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  // Release returns the references that remain: three become two here and one on the next line,
  // which leaves only the one held by `handler`.
  EXPECT_EQ(unknown->Release(), 2u);
  EXPECT_EQ(static_cast<IUnknown*>(same)->Release(), 1u);
  EXPECT_EQ(alive.use_count(), 2) << "held by the one reference left";

  // Taken without adding a reference, so the reset inside the function really drops the last one
  // held outside the call. The pointer dangles once `Invoke` returns and must not be used again.
  ICoreWebView2ExecuteScriptCompletedHandler* raw = handler.get();
  EXPECT_EQ(raw->Invoke(S_OK, L"42"), S_FALSE);
  EXPECT_EQ(calls, 1);
  // Only the test's own share is left, so the function and its captures were destroyed along with
  // the handler.
  EXPECT_EQ(alive.use_count(), 1) << "gone with its last reference, after the call";
}

// Each string getter hands over memory that the caller releases with CoTaskMemFree. `text` is
// reused, so it has to be freed before the next getter overwrites it.
TEST(EnvironmentOptions, HandsOutCopiesTheCallerFrees) {
  EnvironmentSettings settings;
  settings.browser_arguments = L"--a --b";
  auto options = make_environment_options(settings);
  LPWSTR text = nullptr;
  ASSERT_EQ(options->get_AdditionalBrowserArguments(&text), S_OK);
  EXPECT_STREQ(text, L"--a --b");
  CoTaskMemFree(text);
  ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(&text), S_OK);
  EXPECT_STREQ(text, kTargetBrowserVersion);
  CoTaskMemFree(text);
  // The settings name no language, yet the getter succeeds with an empty string rather than a null
  // pointer.
  ASSERT_EQ(options->get_Language(&text), S_OK);
  EXPECT_STREQ(text, L"");
  CoTaskMemFree(text);

  // Null is accepted and clears the earlier `--a --b`; the getter then returns an empty string
  // that still has to be freed.
  ASSERT_EQ(options->put_AdditionalBrowserArguments(nullptr), S_OK);
  ASSERT_EQ(options->get_AdditionalBrowserArguments(&text), S_OK);
  EXPECT_STREQ(text, L"");
  CoTaskMemFree(text);
  // Starts as TRUE so that FALSE can only come from the getter.
  BOOL sign_on = TRUE;
  ASSERT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sign_on), S_OK);
  EXPECT_EQ(sign_on, FALSE);
  // A missing out pointer is reported as an error instead of being written through.
  EXPECT_EQ(options->get_Language(nullptr), E_POINTER);
}

}  // namespace
}  // namespace kestrel::win32::webview2
