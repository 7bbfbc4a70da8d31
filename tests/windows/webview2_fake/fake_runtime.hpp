#pragma once
// A test runtime for the web view engine: the environment, controller and
// web view objects of WebView2.h, faked. It records every call the engine
// makes, completes and raises events asynchronously through the calling
// thread's message loop (never inside the call that started them), and lets
// a test raise what a page or the browser would: web-resource requests, web
// messages, navigations, process failures.
//
// Everything here is used on one thread, the UI thread that made the
// FakeRuntime; completions and events need that thread's message loop.

#include <windows.h>

#include "WebView2.h"

#include <filesystem>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win32/webview2/loader.hpp"

namespace kestrel::webview2_fake {

struct RuntimeState;
struct ViewState;

// One call the engine made.
struct Call {
  int view = 0;      // 0: the loader and the environment; n: the n-th web view's controller, settings and web view
  std::string name;  // "Object.Member", e.g. "WebView.Navigate"
  std::vector<std::string> args;

  bool operator==(const Call&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Call& call);
// "view\tname\targ\targ...", as the record file holds it; a backslash,
// tab or line end within an argument is written escaped as in C.
std::string record_line(const Call& call);

using Headers = std::vector<std::pair<std::string, std::string>>;

// The first value of `name` in `headers`, compared without case.
std::optional<std::string> header_value(const Headers& headers, std::string_view name);

// A request as a page would make it.
struct WebRequest {
  std::string uri;
  std::string method = "GET";
  Headers headers;
  std::string body;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
};

struct WebResponse {
  int status = 0;
  std::string reason;
  Headers headers;
  std::string body;
};

// One request and what became of it.
struct Exchange {
  enum class State {
    waiting,     // not yet raised, or raised and deferred
    not_raised,  // no filter matched: the engine never saw it
    unanswered,  // raised, and no response set: it would go to the network
    answered,
  };
  WebRequest request;
  State state = State::waiting;
  bool deferred = false;  // the engine took a deferral
  WebResponse response;   // when answered
};

// Whether a filter the engine added lets `request` be raised: the URI as a
// wildcard pattern (`*` any run, `?` one character), the resource context
// (ALL matches any), and the request's source among `kinds`.
bool filter_matches(std::wstring_view pattern, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds, const WebRequest& request);

// A key the runtime raised AcceleratorKeyPressed for, and what the host
// answered.
struct KeyPress {
  COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
  UINT virtual_key = 0;
  LPARAM lparam = 0;
  bool raised = false;   // handlers were called
  bool handled = false;  // a handler put Handled TRUE: the page does not get the key
};

struct RuntimeOptions {
  // Without a runtime the loader says so and creates nothing.
  bool installed = true;
  std::wstring version = L"131.0.2903.99";
  // Whether the web view answers for ICoreWebView2_22 (filters with request
  // source kinds).
  bool offer_request_source_kinds = false;
  // Whether the environment answers for ICoreWebView2Environment13 (its
  // processes and their frames) and the web view for ICoreWebView2_20 (its
  // main frame's id); an older runtime offers neither.
  bool offer_process_infos = true;
  // Whether the renderers list the frames they host; without, a lookup
  // finds no web view's renderer.
  bool list_frames = true;
  // Whether a renderer ended by end_process() is reported as exited; a
  // runtime that stays silent shows the engine does not wait forever.
  bool report_ended_renderers = true;
  // Creations wait for release_environments() / release_controllers().
  bool hold_environments = false;
  bool hold_controllers = false;
  // Failures: of the loader's call itself, or of a creation when it
  // completes (with no object), as a runtime that cannot start its browser
  // process or use the profile folder answers.
  HRESULT environment_call_result = S_OK;
  HRESULT environment_result = S_OK;
  HRESULT controller_result = S_OK;
  // If set, each call is also appended to this file as a record_line().
  std::filesystem::path record_file;
};

// A test's handle on one web view. Actions are delivered through the
// message loop, like the runtime's own events; a web view that is closed
// or gone takes none.
class FakeView {
 public:
  FakeView(std::shared_ptr<RuntimeState> runtime, std::shared_ptr<ViewState> view);

  int index() const;
  bool closed() const;
  HWND parent() const;
  RECT bounds() const;
  bool visible() const;
  std::wstring source() const;
  // The settings' values as last put; unset ones are the runtime's defaults.
  bool setting(std::string_view name) const;
  std::wstring user_agent() const;

  // A request from the page, raised if a filter lets it.
  std::shared_ptr<const Exchange> request(WebRequest request);
  // A message the page at `source` posted as a string.
  void message_from(std::string source, std::string text);
  // The page navigates itself (a link, a script): the whole sequence, as for
  // Navigate, with IsUserInitiated.
  void navigate_from_page(std::string uri);
  // The next navigation that starts ends with `status` instead of loading.
  void fail_next_navigation(COREWEBVIEW2_WEB_ERROR_STATUS status);
  void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  // A key the page has the focus for, raised on the controller first; the
  // modifiers are the thread's keyboard state, which the test sets.
  std::shared_ptr<const KeyPress> press_key(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtual_key, LPARAM lparam = 1);

  // The first argument of each call named `name` on this view, in order
  // (e.g. "WebView.ExecuteScript", "WebView.PostWebMessageAsString").
  std::vector<std::string> texts_of(std::string_view name) const;
  // Every request raised or refused, the navigations' own included.
  std::vector<std::shared_ptr<const Exchange>> exchanges() const;

 private:
  std::shared_ptr<RuntimeState> runtime_;
  std::shared_ptr<ViewState> view_;
};

class FakeRuntime {
 public:
  explicit FakeRuntime(RuntimeOptions options = {});
  FakeRuntime(const FakeRuntime&) = delete;
  FakeRuntime& operator=(const FakeRuntime&) = delete;
  // Drops what is still queued; objects the engine holds stay usable but
  // deliver nothing more.
  ~FakeRuntime();

  // The loader entry points, served by this runtime.
  win32::webview2::Loader loader() const;

  std::vector<Call> calls() const;
  std::vector<Call> calls_of(int view) const;

  // Lets held creations complete (through the loop).
  void release_environments();
  void release_controllers();

  // Web views made so far, numbered from 1.
  int view_count() const;
  FakeView view(int index) const;

  // Ends the renderer `pid` as the system would (recorded as
  // "Process.Terminate"): each open web view it served reports
  // RENDER_PROCESS_EXITED through the loop and has a new renderer after.
  // False for a process that is not a live renderer.
  bool end_process(DWORD pid);
  // The renderer process of a web view now.
  DWORD renderer_of(int index) const;

  // Objects handed out and not yet released for the last time, by kind.
  std::map<std::string, int> live_objects() const;

 private:
  std::shared_ptr<RuntimeState> state_;
};

}  // namespace kestrel::webview2_fake
