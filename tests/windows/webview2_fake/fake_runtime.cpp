/*
 * Gives a test its hold on the runtime: a loader for the engine, views to act on as a page or user
 * would, and the record of calls. It all hangs off one shared `RuntimeState`, onto which
 * `FakeView` is a light handle. Messages, key presses and process failures are posted to the
 * dispatcher, and whether the view is still open is checked only when their turn comes. Results
 * therefore arrive later, in shared objects such as an `Exchange` or a `KeyPress`.
 */
#include "fake_runtime.hpp"

#include <ostream>
#include <utility>

#include "event_args.hpp"
#include "platform/win32/system/wide_text.hpp"
#include "runtime_state.hpp"

namespace kestrel::webview2_fake {

using win32::wide_from_utf8;

// Prints a call as `#1 Name("a", "b")`, or `#1 Name()` without arguments. Quotes inside an
// argument are not escaped; `record_line` is the form that can be split again.
std::ostream& operator<<(std::ostream& out, const Call& call) {
  out << "#" << call.view << " " << call.name << "(";
  for (std::size_t i = 0; i < call.args.size(); ++i) out << (i == 0 ? "\"" : ", \"") << call.args[i] << "\"";
  return out << ")";
}

namespace {

// A field of a record line: its separators and line ends escaped.
std::string field(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      // Escaping the backslash too keeps the two cases apart: a tab becomes `\t`, while a
      // backslash followed by a t becomes `\\t`.
      case '\\': escaped += "\\\\"; break;
      case '\t': escaped += "\\t"; break;
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string record_line(const Call& call) {
  std::string line = std::to_string(call.view) + "\t" + call.name;
  for (const std::string& arg : call.args) line += "\t" + field(arg);
  return line;
}

// Copies of a view share the same state, so a change made through one shows in the others.
FakeView::FakeView(std::shared_ptr<RuntimeState> runtime, std::shared_ptr<ViewState> view)
    : runtime_(std::move(runtime)), view_(std::move(view)) {}

int FakeView::index() const { return view_->index; }
bool FakeView::closed() const { return view_->closed; }
HWND FakeView::parent() const { return view_->parent; }
RECT FakeView::bounds() const { return view_->bounds; }
bool FakeView::visible() const { return view_->visible; }
std::wstring FakeView::source() const { return view_->source; }
bool FakeView::setting(std::string_view name) const { return view_->settings.at(std::string(name)); }
std::wstring FakeView::user_agent() const { return view_->user_agent; }

// Returns before the request is raised. The exchange is listed at once and filled in when the
// posted task and any deferrals are done, so the caller must let the dispatcher run before reading
// it.
std::shared_ptr<const Exchange> FakeView::request(WebRequest request) {
  auto exchange = std::make_shared<Exchange>();
  exchange->request = std::move(request);
  view_->exchanges.push_back(exchange);
  // The runtime is captured as a raw pointer: its own dispatcher holds the task, and a
  // `shared_ptr` here would make the state keep itself alive.
  runtime_->dispatcher.post([runtime = runtime_.get(), view = view_, exchange] {
    runtime->raise_request(view, exchange, [] {});
  });
  return exchange;
}

void FakeView::message_from(std::string source, std::string text) {
  runtime_->dispatcher.post([runtime = runtime_.get(), view = view_, source = wide_from_utf8(source),
                             text = wide_from_utf8(text)] {
    // A page gets no message channel while web messages are off.
    if (view->closed || view->web_view == nullptr || !view->settings.at("IsWebMessageEnabled")) return;
    // Holds the web view through the loop, in case a handler drops the last other reference.
    Ref<ICoreWebView2> sender(view->web_view);
    auto args = make_web_message_args(runtime->live, source, text);
    for (const auto& handler : view->web_message_received.now()) handler->Invoke(sender.get(), args.get());
  });
}

void FakeView::navigate_from_page(std::string uri) { runtime_->navigate(view_, wide_from_utf8(uri), true); }

void FakeView::fail_next_navigation(COREWEBVIEW2_WEB_ERROR_STATUS status) { view_->next_failure = status; }

void FakeView::fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  runtime_->dispatcher.post([runtime = runtime_.get(), view = view_, kind] {
    if (view->closed || view->web_view == nullptr) return;
    Ref<ICoreWebView2> sender(view->web_view);
    auto args = make_process_failed_args(runtime->live, kind);
    for (const auto& handler : view->process_failed.now()) handler->Invoke(sender.get(), args.get());
  });
}

// The returned press is updated when the task runs. If the view has closed by then, `raised` stays
// false, which tells a key that was never delivered from one that no handler took.
std::shared_ptr<const KeyPress> FakeView::press_key(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtual_key,
                                                   LPARAM lparam) {
  auto press = std::make_shared<KeyPress>(KeyPress{kind, virtual_key, lparam});
  runtime_->dispatcher.post([runtime = runtime_.get(), view = view_, press] {
    if (view->closed || view->controller == nullptr) return;
    Ref<ICoreWebView2Controller> sender(view->controller);
    auto args = make_accelerator_key_args(runtime->live, press);
    press->raised = true;
    for (const auto& handler : view->accelerator_key_pressed.now()) handler->Invoke(sender.get(), args.get());
  });
  return press;
}

// Collects the first argument of each matching call, in call order; calls without arguments are
// skipped.
std::vector<std::string> FakeView::texts_of(std::string_view name) const {
  std::vector<std::string> texts;
  for (const Call& call : runtime_->calls) {
    if (call.view == view_->index && call.name == name && !call.args.empty()) texts.push_back(call.args.front());
  }
  return texts;
}

// The list is a copy but the exchanges are shared, so an answer that arrives later still shows in
// it.
std::vector<std::shared_ptr<const Exchange>> FakeView::exchanges() const {
  return {view_->exchanges.begin(), view_->exchanges.end()};
}

FakeRuntime::FakeRuntime(RuntimeOptions options) : state_(std::make_shared<RuntimeState>(std::move(options))) {}

FakeRuntime::~FakeRuntime() {
  state_->dispatcher.shut();
  // A held completion captures the state that stores it; clearing the list breaks that cycle,
  // which would otherwise keep both alive.
  state_->held_environments.clear();
  state_->held_controllers.clear();
}

win32::webview2::Loader FakeRuntime::loader() const {
  win32::webview2::Loader loader;
  // The loader's entry points hold the runtime's state, not the runtime:
  // a loader the engine keeps stays safe to call.
  loader.create_environment = [state = state_](
                                  PCWSTR browser_folder, PCWSTR user_data_folder,
                                  ICoreWebView2EnvironmentOptions* options,
                                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) -> HRESULT {
    // Stays when there are no options, the getter fails or it gives null, so the record tells
    // these from an empty string.
    std::string arguments = "(none)";
    if (options != nullptr) {
      LPWSTR read = nullptr;
      if (SUCCEEDED(options->get_AdditionalBrowserArguments(&read)) && read != nullptr) {
        arguments = text_of(take_co_task(read));
      }
    }
    // Recorded before the checks, so refused calls show up too.
    state->record(0, "Loader.CreateCoreWebView2EnvironmentWithOptions",
                  {text_of(browser_folder), text_of(user_data_folder), arguments});
    if (done == nullptr) return E_POINTER;
    if (!state->options.installed) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (FAILED(state->options.environment_call_result)) return state->options.environment_call_result;
    // Failures come in two ways: `environment_call_result` is returned directly and `done` is
    // never called, while `environment_result` reaches `done` later with a null environment.
    auto complete = [state, done = Ref(done)] {
      if (FAILED(state->options.environment_result)) {
        done->Invoke(state->options.environment_result, nullptr);
        return;
      }
      auto environment = make_environment(state);
      // The local reference goes when this returns, so the handler must take its own to keep the
      // environment.
      done->Invoke(S_OK, environment.get());
    };
    if (state->options.hold_environments) {
      state->held_environments.push_back(std::move(complete));
    } else {
      state->dispatcher.post(std::move(complete));
    }
    return S_OK;
  };
  loader.available_version = [state = state_](PCWSTR browser_folder, LPWSTR* version) -> HRESULT {
    state->record(0, "Loader.GetAvailableCoreWebView2BrowserVersionString", {text_of(browser_folder)});
    if (version == nullptr) return E_POINTER;
    *version = nullptr;
    if (!state->options.installed) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    *version = co_task_copy(state->options.version);
    return S_OK;
  };
  return loader;
}

std::vector<Call> FakeRuntime::calls() const { return state_->calls; }

std::vector<Call> FakeRuntime::calls_of(int view) const {
  std::vector<Call> found;
  for (const Call& call : state_->calls) {
    if (call.view == view) found.push_back(call);
  }
  return found;
}

// The list is emptied before anything is posted, so environments held from now on wait for the
// next release. Completions are posted in the order they were held.
void FakeRuntime::release_environments() {
  for (auto& complete : std::exchange(state_->held_environments, {})) state_->dispatcher.post(std::move(complete));
}

void FakeRuntime::release_controllers() {
  for (auto& complete : std::exchange(state_->held_controllers, {})) state_->dispatcher.post(std::move(complete));
}

int FakeRuntime::view_count() const { return static_cast<int>(state_->views.size()); }

// Views count from 1, so view 1 is at position 0; the loader's calls are recorded under 0.
FakeView FakeRuntime::view(int index) const { return FakeView(state_, state_->views.at(index - 1)); }

// Ends the renderer of every open view that has this pid, so views sharing one go together.
// Returns false when none matched.
bool FakeRuntime::end_process(DWORD pid) {
  state_->record(0, "Process.Terminate", {std::to_string(pid)});
  bool found = false;
  for (const auto& view : state_->views) {
    if (view->closed || view->renderer != pid) continue;
    found = true;
    // Stands in for a restarted renderer: a view at 500 moves to 501, and ending 500 again no
    // longer matches it.
    ++view->renderer;
    if (state_->options.report_ended_renderers) {
      FakeView(state_, view).fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    }
  }
  return found;
}

DWORD FakeRuntime::renderer_of(int index) const { return state_->views.at(index - 1)->renderer; }

std::map<std::string, int> FakeRuntime::live_objects() const { return state_->live->now(); }

}  // namespace kestrel::webview2_fake
