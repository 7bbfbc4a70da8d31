/*
 * Plays the browser engine's part: a dispatcher queues tasks behind a hidden window, and
 * navigations run as a chain of such tasks that raise events on a view's handlers. A navigation
 * raises its starting event, then either ends in failure or asks for its document, commits and
 * completes. Commit and completion are tasks of their own, and each looks up the sender again, so
 * closing the view in between silently ends the chain. Nothing runs unless the thread that made
 * the dispatcher pumps messages. The remaining functions turn values into text and match requests
 * against filters.
 */
#include "runtime_state.hpp"

#include <cstdio>
#include <utility>

#include "event_args.hpp"
#include "platform/win32/system/wide_text.hpp"

namespace kestrel::webview2_fake {

namespace {

constexpr UINT kRunTask = WM_APP + 1;
constexpr wchar_t kDispatcherClass[] = L"KestrelFakeWebViewRuntime";

// Calls each handler of an event with the web view as its sender.
template <typename Handler, typename Args>
void raise(const Handlers<Handler>& handlers, ICoreWebView2* sender, Args* args) {
  // The result of Invoke is ignored, so a handler that fails doesn't keep the later ones from
  // running.
  for (const Ref<Handler>& handler : handlers.now()) handler->Invoke(sender, args);
}

// The web view to send an event from, or nothing when there is none to
// send it: gone, or closed.
Ref<ICoreWebView2> sender_of(const ViewState& view) {
  if (view.closed || view.web_view == nullptr) return {};
  return Ref<ICoreWebView2>(view.web_view);
}

}  // namespace

Dispatcher::Dispatcher() {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = &Dispatcher::window_proc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = kDispatcherClass;
  RegisterClassExW(&cls);  // fails harmlessly once registered
  // A message-only window is never shown and belongs to the thread that creates it, so tasks run
  // on that thread.
  window_ = CreateWindowExW(0, kDispatcherClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
  // window_proc finds the dispatcher through this pointer, so the object must stay at the same
  // address while it is set.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

// Must run on the thread that created the window, as DestroyWindow fails on any other.
Dispatcher::~Dispatcher() {
  shut();
  if (window_ != nullptr) DestroyWindow(window_);
}

void Dispatcher::post(std::function<void()> task) {
  // Without a window nothing could run the task, so it is dropped.
  if (window_ == nullptr) return;
  queue_.push_back(std::move(task));
  // One message per task. The message carries no pointer to it, so one that outlives its task does
  // no harm.
  PostMessageW(window_, kRunTask, 0, 0);
}

void Dispatcher::shut() {
  // Messages still waiting now find a null pointer and do nothing.
  if (window_ != nullptr) SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  // Tasks hold references; they go now, without running.
  std::deque<std::function<void()>> dropped;
  // Destroying a task can run other destructors; emptying queue_ first means one that posts again
  // doesn't touch a queue being cleared.
  dropped.swap(queue_);
  dropped.clear();
}

void Dispatcher::run_one() {
  if (queue_.empty()) return;
  // The task leaves the queue before it runs, so it can post more tasks or call shut() without
  // being destroyed under itself.
  auto task = std::move(queue_.front());
  queue_.pop_front();
  task();
}

LRESULT CALLBACK Dispatcher::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTask) {
    if (auto* self = reinterpret_cast<Dispatcher*>(GetWindowLongPtrW(window, GWLP_USERDATA))) self->run_one();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// These settings start switched on, as they do in WebView2.
ViewState::ViewState() {
  for (const char* name : {"IsScriptEnabled", "IsWebMessageEnabled", "AreDefaultScriptDialogsEnabled",
                           "IsStatusBarEnabled", "AreDevToolsEnabled", "IsZoomControlEnabled",
                           "IsBuiltInErrorPageEnabled"}) {
    settings[name] = true;
  }
}

// Marks the view closed before releasing the handlers, so anything their release sets off already
// finds no sender. Tasks that still hold the view stop at sender_of.
void ViewState::close() {
  closed = true;
  navigation_starting.clear();
  content_loading.clear();
  navigation_completed.clear();
  web_message_received.clear();
  web_resource_requested.clear();
  process_failed.clear();
  accelerator_key_pressed.clear();
}

RuntimeState::RuntimeState(RuntimeOptions opts) : options(std::move(opts)) {
  // Appends to what is there; binary mode keeps '\n' from becoming "\r\n" on Windows. With no
  // path, calls are kept in memory only.
  if (!options.record_file.empty()) record_file.open(options.record_file, std::ios::app | std::ios::binary);
}

void RuntimeState::record(int view, std::string name, std::vector<std::string> args) {
  calls.push_back({view, std::move(name), std::move(args)});
  // Flushed line by line so that another process can read a call as soon as it is made.
  if (record_file.is_open()) record_file << record_line(calls.back()) << '\n' << std::flush;
}

void RuntimeState::navigate(const std::shared_ptr<ViewState>& view, std::wstring uri, bool user_initiated) {
  // The id is taken at the call, not when the task runs, so ids follow the order of calls. If the
  // counter stands at 4, this navigation is 5.
  const std::uint64_t id = ++view->next_navigation;
  dispatcher.post([this, view, uri = std::move(uri), user_initiated, id] {
    auto sender = sender_of(*view);
    if (!sender) return;
    auto starting = make_object<NavigationStartingArgs>(live, uri, id, user_initiated);
    raise(view->navigation_starting, sender.get(), starting.get());
    // Handlers have run by the time raise returns, so their decision is known here.
    if (starting->cancelled()) {
      complete_navigation(view, id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
      return;
    }
    // A planned failure is used up by one navigation; a cancelled one returns above and leaves it
    // for the next.
    if (auto status = std::exchange(view->next_failure, std::nullopt)) {
      complete_navigation(view, id, false, *status);
      return;
    }
    // The document itself is a request the engine may answer.
    auto document = std::make_shared<Exchange>();
    document->request.uri = win32::utf8_from_wide(uri);
    view->exchanges.push_back(document);
    raise_request(view, document, [this, view, document, uri, id] {
      // Not the engine's call: what became of the document, for a record
      // read by a test outside the process.
      std::vector<std::string> outcome{document->request.uri};
      if (document->state == Exchange::State::answered) {
        outcome.push_back("answered " + std::to_string(document->response.status));
      } else {
        outcome.push_back(document->state == Exchange::State::not_raised ? "not raised" : "unanswered");
      }
      record(view->index, "Runtime.Document", std::move(outcome));
      // Commits whatever the outcome, so an unanswered document or an error status still completes
      // as a success.
      commit_navigation(view, uri, id);
    });
  });
}

void RuntimeState::commit_navigation(const std::shared_ptr<ViewState>& view, std::wstring uri, std::uint64_t id) {
  dispatcher.post([this, view, uri = std::move(uri), id] {
    auto sender = sender_of(*view);
    if (!sender) return;
    // Set before the event, so a handler that reads the source sees the new address.
    view->source = uri;
    auto loading = make_content_loading_args(live, id, false);
    raise(view->content_loading, sender.get(), loading.get());
    // This only posts, so completion arrives in a later task than content loading.
    complete_navigation(view, id, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
  });
}

void RuntimeState::complete_navigation(const std::shared_ptr<ViewState>& view, std::uint64_t id, bool success,
                                       COREWEBVIEW2_WEB_ERROR_STATUS status) {
  dispatcher.post([this, view, id, success, status] {
    auto sender = sender_of(*view);
    if (!sender) return;
    auto completed = make_navigation_completed_args(live, id, success, status);
    raise(view->navigation_completed, sender.get(), completed.get());
  });
}

// Offers a request to the handlers once, however many filters match it. `then` runs at once when
// no filter matches or the view has no sender; otherwise it passes to the args and is not called
// here.
void RuntimeState::raise_request(const std::shared_ptr<ViewState>& view, const std::shared_ptr<Exchange>& exchange,
                                 std::function<void()> then) {
  bool taken = false;
  for (const Filter& filter : view->filters) {
    taken = taken || filter_matches(filter.uri, filter.context, filter.kinds, exchange->request);
  }
  auto sender = sender_of(*view);
  if (!taken || !sender) {
    exchange->state = Exchange::State::not_raised;
    then();
    return;
  }
  auto args = make_object<WebResourceRequestedArgs>(live, exchange, options.offer_request_source_kinds,
                                                    std::move(then));
  raise(view->web_resource_requested, sender.get(), args.get());
  // Has to follow raise: it tells the args that the handlers have all returned.
  args->handlers_done();
}

std::string text_of(std::wstring_view text) { return win32::utf8_from_wide(text); }

// A null pointer reads differently from an empty string.
std::string text_of(PCWSTR text) { return text == nullptr ? "(null)" : win32::utf8_from_wide(text); }

std::string bool_text(BOOL value) { return value ? "true" : "false"; }

std::string context_text(COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  switch (context) {
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL: return "ALL";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT: return "DOCUMENT";
    // Other contexts are given by number, such as "context 3".
    default: return "context " + std::to_string(static_cast<int>(context));
  }
}

// ALL is tested first, or it would be spelled out name by name. Document and service worker
// together give "DOCUMENT|SERVICE_WORKER"; bits without a name here are left out.
std::string kinds_text(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
  if (kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL) return "ALL";
  std::string text;
  auto add = [&](COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind, const char* name) {
    if ((kinds & kind) == 0) return;
    if (!text.empty()) text += "|";
    text += name;
  };
  add(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT, "DOCUMENT");
  add(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER, "SHARED_WORKER");
  add(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER, "SERVICE_WORKER");
  return text.empty() ? "NONE" : text;
}

namespace {

// `*` matches any run of characters, `?` exactly one.
bool wildcard_matches(std::wstring_view pattern, std::wstring_view text) {
  // Walks both strings once, going back only to the latest star. For "a*c" and "abcc", the star
  // first takes "b" and the pattern ends one character early; the star then takes "bc" and the
  // last "c" matches.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::wstring_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = t;
    } else if (star != std::wstring_view::npos) {
      // Mismatch after a star: let it take one more character and try the rest of the pattern
      // again from there.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // The whole pattern must be used up, so an empty pattern matches only empty text.
  return p == pattern.size();
}

}  // namespace

bool filter_matches(std::wstring_view pattern, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds, const WebRequest& request) {
  if (context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL && context != request.context) return false;
  // One shared bit is enough; a filter with no kinds matches nothing.
  if ((kinds & request.source) == 0) return false;
  // The pattern must cover the whole address, and case counts.
  return wildcard_matches(pattern, win32::wide_from_utf8(request.uri));
}

}  // namespace kestrel::webview2_fake
