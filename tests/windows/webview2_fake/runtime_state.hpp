#pragma once
// What the fake's objects share: the delivery queue, the call record, the
// live-object count, and each web view's state (handlers, filters,
// settings, navigation). Objects hold these by shared_ptr, so an object the
// engine keeps past the FakeRuntime still answers (and delivers nothing).

#include <windows.h>

#include "WebView2.h"

#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "com.hpp"
#include "fake_runtime.hpp"

namespace kestrel::webview2_fake {

// Runs tasks one message at a time through a message-only window on the
// thread that made it, in the order they were posted.
class Dispatcher {
 public:
  Dispatcher();
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  void post(std::function<void()> task);
  // Drops what is queued and delivers nothing more.
  void shut();

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run_one();

  HWND window_ = nullptr;
  std::deque<std::function<void()>> queue_;
};

// An event's registered handlers, by token.
template <typename Handler>
class Handlers {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token, std::int64_t& next_token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    token->value = ++next_token;
    list_.emplace_back(token->value, Ref<Handler>(handler));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    std::erase_if(list_, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  // A copy, so that a handler may remove itself while being called.
  std::vector<Ref<Handler>> now() const {
    std::vector<Ref<Handler>> copy;
    for (const auto& entry : list_) copy.push_back(entry.second);
    return copy;
  }
  void clear() { list_.clear(); }

 private:
  std::vector<std::pair<std::int64_t, Ref<Handler>>> list_;
};

struct Filter {
  std::wstring uri;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds;
};

struct ViewState {
  int index = 0;
  HWND parent = nullptr;
  bool in_private = false;
  std::wstring profile;

  // Its renderer's process id: a new one after each end.
  DWORD renderer = 0;

  // The web view while it exists (not owned: it clears this as it goes).
  ICoreWebView2* web_view = nullptr;
  bool closed = false;

  RECT bounds{};
  bool visible = true;
  std::map<std::string, bool, std::less<>> settings;
  std::wstring user_agent = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) Fake/131.0";
  std::wstring source = L"about:blank";

  std::int64_t next_token = 0;
  std::uint64_t next_navigation = 0;
  int next_script = 0;
  std::vector<Filter> filters;
  std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> next_failure;
  std::vector<std::shared_ptr<Exchange>> exchanges;

  Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
  Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading;
  Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_received;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested;
  Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed;
  Handlers<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_key_pressed;  // the controller's
  ICoreWebView2Controller* controller = nullptr;  // while it exists, as web_view

  // The runtime's defaults for the settings the engine may put.
  ViewState();
  // Closing lets go of every handler: the runtime delivers nothing to a
  // closed web view.
  void close();
};

struct RuntimeState {
  explicit RuntimeState(RuntimeOptions options);

  RuntimeOptions options;
  std::shared_ptr<LiveObjects> live = std::make_shared<LiveObjects>();
  Dispatcher dispatcher;
  std::vector<Call> calls;
  std::ofstream record_file;
  std::vector<std::shared_ptr<ViewState>> views;
  std::vector<std::function<void()>> held_environments;
  std::vector<std::function<void()>> held_controllers;

  void record(int view, std::string name, std::vector<std::string> args = {});
  // Starts a navigation in `view` through the loop: starting, the document's
  // request where a filter takes it, content loading, completed.
  void navigate(const std::shared_ptr<ViewState>& view, std::wstring uri, bool user_initiated);
  // Its next steps, each a turn of the loop later.
  void commit_navigation(const std::shared_ptr<ViewState>& view, std::wstring uri, std::uint64_t id);
  void complete_navigation(const std::shared_ptr<ViewState>& view, std::uint64_t id, bool success,
                           COREWEBVIEW2_WEB_ERROR_STATUS status);
  // Raises `exchange` in `view` if a filter lets it; `then` runs once it is
  // settled (answered, unanswered or not raised).
  void raise_request(const std::shared_ptr<ViewState>& view, const std::shared_ptr<Exchange>& exchange,
                     std::function<void()> then);
};

// Texts as the record shows them.
std::string text_of(std::wstring_view text);
std::string text_of(PCWSTR text);  // "(null)" for none
std::string bool_text(BOOL value);
std::string context_text(COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
std::string kinds_text(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds);

// The handed-out objects' makers.
Ref<ICoreWebView2Environment> make_environment(std::shared_ptr<RuntimeState> runtime);
Ref<ICoreWebView2Controller> make_controller(std::shared_ptr<RuntimeState> runtime, std::shared_ptr<ViewState> view);

}  // namespace kestrel::webview2_fake
