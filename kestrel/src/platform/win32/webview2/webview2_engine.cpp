#include "platform/win32/webview2/webview2_engine.hpp"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kestrel_win32_js/scripts.hpp"
#include "platform/win32/file_drop_target.hpp"
#include "platform/win32/missing_runtime_dialog.hpp"
#include "platform/win32/system/wide_text.hpp"
#include "platform/win32/user_data_folder.hpp"
#include "platform/win32/webview2/browser_arguments.hpp"
#include "platform/win32/webview2/com_ptr.hpp"
#include "platform/win32/webview2/environment_options.hpp"
#include "platform/win32/webview2/handler.hpp"
#include "platform/win32/webview2/hresult_text.hpp"
#include "platform/win32/webview2/load_failures.hpp"
#include "platform/win32/webview2/page_route.hpp"
#include "platform/win32/webview2/resource_exchange.hpp"

namespace kestrel::win32::webview2 {
namespace {

// Texts sent to a document before it has said hello wait for it, up to
// this many: a document that never does (scripts off) must not gather them
// without end.
constexpr std::size_t kMaxWaitingTexts = 256;

std::string take(LPWSTR text) {
  std::string out = text != nullptr ? utf8_from_wide(text) : std::string();
  CoTaskMemFree(text);
  return out;
}

// One environment per user-data folder: the runtime allows one browser
// process per folder, made with the options of the first.
struct Environment {
  ComPtr<ICoreWebView2Environment> object;
  HRESULT failure = S_OK;
  bool done = false;
  std::vector<std::function<void()>> waiting;  // run once it is done

  void finish() {
    done = true;
    for (auto& next : std::exchange(waiting, {})) next();
  }
};

class WebView2Engine;

struct WebView {
  WebView2Engine* engine = nullptr;
  WindowId window = 0;
  HWND parent = nullptr;
  WebViewSpec spec;  // the schemes' handlers among it
  std::vector<std::string> scheme_names;
  std::wstring folder;  // the user-data folder; empty for the runtime's default

  std::shared_ptr<Environment> environment;
  // Registered on the window while the web view lives, when it catches
  // file drops.
  ComPtr<IDropTarget> drop_target;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  struct Subscriptions {
    EventRegistrationToken message{}, resource{}, starting{}, content{}, completed{}, process{};
    EventRegistrationToken keys{};  // the controller's
  } tokens;

  std::size_t scripts_pending = 0;
  bool scripts_failed = false;
  // Where the first navigation goes once the scripts are in: the start URL,
  // or what load_url() asked for meanwhile.
  std::string first_url;
  // The browser process ended: the controller is gone, and load_url() or
  // reload() makes a new one.
  bool ended = false;

  // Counts the documents the shell was told of (and the processes that
  // ended under them): a reply made for an earlier one is dropped.
  std::uint64_t document = 0;
  std::string token;                   // the current document's, from its hello
  std::vector<std::string> waiting;    // send_to_page texts before the hello
  std::map<UINT64, std::string> navigations;  // started main-frame navigations: id → URL
  std::set<UINT64> shown;              // those whose own content loaded

  // end_web_process() is looking for the renderer, or waiting for the
  // runtime to report the end of the `exits_owed` it ended. The shell's
  // reload() or load_url() meanwhile waits in `after_end`.
  bool ending = false;
  int exits_owed = 0;
  std::function<void()> after_end;
};

// How long a renderer the engine ended may take to be reported as exited
// before what waits for it runs anyway: a page left frozen would be worse
// than a reload that reaches the dying renderer.
constexpr UINT kEndReportWaitMs = 3000;

// Runs `task` once after `ms` on this thread, through a thread timer (the
// engine owns no window to receive one).
void run_later(UINT ms, std::function<void()> task) {
  static std::map<UINT_PTR, std::function<void()>> tasks;
  const UINT_PTR timer = SetTimer(nullptr, 0, ms, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    auto found = tasks.find(id);
    if (found == tasks.end()) return;
    auto due = std::move(found->second);
    tasks.erase(found);
    due();
  });
  if (timer != 0) tasks[timer] = std::move(task);
}

class WebView2Engine final : public Win32WebEngine {
 public:
  WebView2Engine(WindowHost& windows, EventSink sink, Result<Loader> loader, ProcessEnder end_process)
      : windows_(windows), sink_(std::move(sink)), loader_(std::move(loader)), end_process_(std::move(end_process)) {
    windows_.watch_windows_going([this](WindowId window) {
      if (auto found = webviews_.find(window); found != webviews_.end()) forget(found);
    });
    windows_.watch_windows_changing([this](WindowId window, WindowChange change) { follow(window, change); });
  }
  WebView2Engine(const WebView2Engine&) = delete;
  WebView2Engine& operator=(const WebView2Engine&) = delete;

  ~WebView2Engine() override {
    windows_.watch_windows_going(nullptr);
    windows_.watch_windows_changing(nullptr);
    while (!webviews_.empty()) forget(webviews_.begin());
    environments_.clear();
    if (com_initialised_) OleUninitialize();
  }

  void declare(Capabilities& capabilities) const override {
    capabilities.web_views = static_cast<bool>(loader_);
    capabilities.inspector = static_cast<bool>(loader_);
    // An older runtime refuses end_web_process() at the call.
    capabilities.process_control = static_cast<bool>(loader_);
    capabilities.file_drops = static_cast<bool>(loader_);
  }

  PlatformConventions conventions() const override { return kWindowsConventions; }

  Result<void> create_webview(WindowId window, WebViewSpec spec) override;
  void evaluate_script(WindowId window, std::string script) override;
  void send_to_page(WindowId window, std::string text) override;
  Result<void> load_url(WindowId window, const std::string& url) override;
  Result<void> reload(WindowId window) override;
  Result<void> end_web_process(WindowId window) override;
  std::optional<PhysicalRect> webview_bounds(WindowId window) const override;
  Result<void> toggle_inspector(WindowId window) override;

  // The steps of creation, each when the runtime has finished the last.
  void start(const std::shared_ptr<WebView>& entry);
  void make_controller(const std::shared_ptr<WebView>& entry);
  void controller_made(const std::shared_ptr<WebView>& entry, ICoreWebView2Controller* controller);
  void scripts_added(WebView& entry);
  void failed(WebView& entry, std::string_view what, HRESULT hr);

  // What the web view reports.
  HRESULT on_message(const std::shared_ptr<WebView>& entry, ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT on_resource(const std::shared_ptr<WebView>& entry, ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_starting(WebView& entry, ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_content(WebView& entry, ICoreWebView2ContentLoadingEventArgs* args);
  HRESULT on_completed(WebView& entry, ICoreWebView2NavigationCompletedEventArgs* args);
  HRESULT on_process_failed(WebView& entry, ICoreWebView2ProcessFailedEventArgs* args);
  HRESULT on_key(WebView& entry, ICoreWebView2AcceleratorKeyPressedEventArgs* args);

 private:
  using WebViews = std::map<WindowId, std::shared_ptr<WebView>>;

  Result<void> initialise_com();
  std::shared_ptr<Environment> environment_for(const WebView& entry);
  void subscribe(const std::shared_ptr<WebView>& entry);
  void follow(WindowId window, WindowChange change);
  void fit(WebView& entry);
  void renderers_found(const std::shared_ptr<WebView>& entry, const std::vector<DWORD>& pids);
  void end_done(WebView& entry);
  void post_to_page(WebView& entry, const std::string& token, const std::string& text);
  void close(WebView& entry);
  void forget(WebViews::iterator it);
  Result<WebView*> entry_of(WindowId window) const;
  std::string source_of(WebView& entry) const;
  void send(WindowId window, BackendEventKind what) { sink_(BackendEvent{window, std::move(what)}); }
  // A call's failure once its caller has gone on.
  static void report_late(const Result<void>& done) {
    if (!done) std::fprintf(stderr, "kestrel: %s\n", done.error().message.c_str());
  }

  WindowHost& windows_;
  EventSink sink_;
  // Kept loaded while any object of the runtime lives: destroyed last.
  Result<Loader> loader_;
  ProcessEnder end_process_;
  bool com_initialised_ = false;
  std::map<std::wstring, std::shared_ptr<Environment>> environments_;
  WebViews webviews_;
  // While create_webview() runs, a step that fails is its error rather than
  // an event: the first failure's text.
  bool creating_ = false;
  std::optional<std::string> failed_while_creating_;
};

Result<void> WebView2Engine::initialise_com() {
  if (com_initialised_) return {};
  // Single-threaded COM, and OLE over it for the windows' drop targets.
  const HRESULT hr = OleInitialize(nullptr);
  if (FAILED(hr)) return Error{"could not initialise COM for the web view on this thread (" + hresult_text(hr) + ")"};
  com_initialised_ = true;
  return {};
}

Result<void> WebView2Engine::create_webview(WindowId window, WebViewSpec spec) {
  HWND parent = windows_.window_handle(window);
  if (parent == nullptr) return Error{"no window " + std::to_string(window)};
  if (webviews_.count(window) != 0) return Error{"window " + std::to_string(window) + " already has a web view"};
  if (!loader_) return loader_.error();
  if (!loader_->available_version || !loader_->create_environment) return Error{"the web view loader is incomplete"};
  if (auto com = initialise_com(); !com) return com;

  auto folder = user_data_folder(spec.data_dir, local_app_data_folder(), spec.app_identifier);
  if (folder) {
    if (auto created = create_folder(*folder); !created) return created;
  }

  LPWSTR version = nullptr;
  const HRESULT found = loader_->available_version(nullptr, &version);
  const bool installed = SUCCEEDED(found) && version != nullptr && *version != L'\0';
  CoTaskMemFree(version);
  if (!installed) {
    show_missing_runtime_dialog(parent);
    return Error{std::string(kMissingRuntimeText)};
  }

  auto entry = std::make_shared<WebView>();
  entry->engine = this;
  entry->window = window;
  entry->parent = parent;
  for (const auto& scheme : spec.schemes) entry->scheme_names.push_back(scheme.name);
  entry->folder = folder ? folder->native() : std::wstring();
  entry->first_url = spec.url;
  entry->spec = std::move(spec);
  if (entry->spec.catch_file_drops) {
    auto target = make_file_drop_target(parent, [weak = std::weak_ptr<WebView>(entry)](const FileDrag& drag) {
      if (auto held = weak.lock()) held->engine->send(held->window, drag);
    });
    const HRESULT hr = RegisterDragDrop(parent, target.get());
    if (FAILED(hr)) {
      return Error{"could not catch the files dropped on window " + std::to_string(window) + " (" + hresult_text(hr) + ")"};
    }
    entry->drop_target = std::move(target);
  }
  webviews_.emplace(window, entry);
  creating_ = true;
  start(entry);
  creating_ = false;
  if (failed_while_creating_) {
    std::string reason = std::move(*failed_while_creating_);
    failed_while_creating_.reset();
    // Nothing of it stays behind, its window's drop target included.
    forget(webviews_.find(window));
    return Error{std::move(reason)};
  }
  return {};
}

std::shared_ptr<Environment> WebView2Engine::environment_for(const WebView& entry) {
  auto& slot = environments_[entry.folder];
  if (slot) return slot;
  auto environment = std::make_shared<Environment>();
  slot = environment;
  const WebViewSpec& spec = entry.spec;
  EnvironmentSettings settings;
  settings.browser_arguments =
      wide_from_utf8(browser_arguments(spec.additional_browser_args, spec.media_autoplay, spec.proxy_url));
  auto options = make_environment_options(std::move(settings));
  auto done = EnvironmentCreated::make(
      [weak = std::weak_ptr<Environment>(environment)](HRESULT hr, ICoreWebView2Environment* made) -> HRESULT {
        auto held = weak.lock();
        if (!held) return S_OK;  // the engine is gone
        if (SUCCEEDED(hr) && made != nullptr) {
          held->object = ComPtr<ICoreWebView2Environment>::retain(made);
        } else {
          held->failure = FAILED(hr) ? hr : E_POINTER;
        }
        held->finish();
        return S_OK;
      });
  const HRESULT hr = loader_->create_environment(nullptr, entry.folder.empty() ? nullptr : entry.folder.c_str(),
                                                 options.get(), done.get());
  if (FAILED(hr)) {
    environment->failure = hr;
    environment->done = true;
  }
  return environment;
}

void WebView2Engine::start(const std::shared_ptr<WebView>& entry) {
  entry->environment = environment_for(*entry);
  auto next = [weak = std::weak_ptr<WebView>(entry)] {
    if (auto held = weak.lock()) held->engine->make_controller(held);  // else its window has gone
  };
  if (entry->environment->done) {
    next();
  } else {
    entry->environment->waiting.push_back(std::move(next));
  }
}

void WebView2Engine::make_controller(const std::shared_ptr<WebView>& entry) {
  const auto& environment = entry->environment;
  if (!environment->object) {
    // A later web view for the same folder tries again.
    if (auto it = environments_.find(entry->folder); it != environments_.end() && it->second == environment) {
      environments_.erase(it);
    }
    return failed(*entry, "its environment", environment->failure);
  }
  auto done = ControllerCreated::make(
      [weak = std::weak_ptr<WebView>(entry)](HRESULT hr, ICoreWebView2Controller* made) -> HRESULT {
        auto held = weak.lock();
        if (!held) {
          // Its window closed while the runtime was making it.
          if (made != nullptr) made->Close();
          return S_OK;
        }
        if (FAILED(hr) || made == nullptr) {
          held->engine->failed(*held, "its controller", FAILED(hr) ? hr : E_POINTER);
          return S_OK;
        }
        held->engine->controller_made(held, made);
        return S_OK;
      });
  HRESULT hr = S_OK;
  if (entry->spec.incognito) {
    // A private profile exists only through controller options; without
    // them the profile would be the persistent one, so none is made.
    auto options_maker = environment->object.query<ICoreWebView2Environment10>(IID_ICoreWebView2Environment10);
    ComPtr<ICoreWebView2ControllerOptions> options;
    if (!options_maker) return failed(*entry, "a private profile (this runtime has none)", E_NOINTERFACE);
    hr = options_maker->CreateCoreWebView2ControllerOptions(options.put());
    if (SUCCEEDED(hr)) hr = options->put_IsInPrivateModeEnabled(TRUE);
    if (SUCCEEDED(hr)) hr = options_maker->CreateCoreWebView2ControllerWithOptions(entry->parent, options.get(), done.get());
  } else {
    hr = environment->object->CreateCoreWebView2Controller(entry->parent, done.get());
  }
  if (FAILED(hr)) failed(*entry, "its controller", hr);
}

void WebView2Engine::controller_made(const std::shared_ptr<WebView>& entry, ICoreWebView2Controller* controller) {
  entry->controller = ComPtr<ICoreWebView2Controller>::retain(controller);
  HRESULT hr = controller->get_CoreWebView2(entry->view.put());
  if (FAILED(hr) || !entry->view) return failed(*entry, "its web view", FAILED(hr) ? hr : E_POINTER);
  const WebViewSpec& spec = entry->spec;

  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(entry->view->get_Settings(settings.put())) && settings) {
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(spec.zoom_hotkeys ? TRUE : FALSE);
    settings->put_AreDevToolsEnabled(spec.devtools.value_or(false) ? TRUE : FALSE);
    settings->put_IsScriptEnabled(spec.javascript_disabled ? FALSE : TRUE);
    settings->put_AreDefaultScriptDialogsEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);
    // The shell shows its own page for a failed load; a runtime without
    // the switch shows its own, which the shell's then replaces.
    settings->put_IsBuiltInErrorPageEnabled(FALSE);
    if (spec.user_agent) {
      if (auto settings2 = settings.query<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2)) {
        settings2->put_UserAgent(wide_from_utf8(*spec.user_agent).c_str());
      }
    }
  }
  if (spec.transparent || spec.background_color) {
    if (auto controller2 = entry->controller.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
      // The runtime takes an opaque colour or a fully transparent one.
      COREWEBVIEW2_COLOR colour{0, 0, 0, 0};
      if (!spec.transparent) {
        const Color& c = *spec.background_color;
        colour = COREWEBVIEW2_COLOR{static_cast<BYTE>(c.a == 0 ? 0 : 255), c.r, c.g, c.b};
      }
      controller2->put_DefaultBackgroundColor(colour);
    }
  }
  if (spec.catch_file_drops) {
    // Files dropped go to the window's drop target, not to the page.
    if (auto controller4 = entry->controller.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4)) {
      controller4->put_AllowExternalDrop(FALSE);
    }
  }
  fit(*entry);
  entry->controller->put_IsVisible(IsIconic(entry->parent) ? FALSE : TRUE);
  if (GetFocus() == entry->parent) entry->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);

  subscribe(entry);
  // Requests of workers are the runtime's to send only where it can say
  // whose they are; asked for, they are answered here (refused) rather
  // than reaching whatever listens on this machine's own localhost.
  auto view22 = entry->view.query<ICoreWebView2_22>(IID_ICoreWebView2_22);
  for (const std::string& name : entry->scheme_names) {
    const std::wstring filter = wide_from_utf8(private_scheme_prefix(name, spec.use_https_scheme) + "*");
    hr = view22 ? view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                      filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
                : entry->view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(hr)) return failed(*entry, "the filter of its " + name + " scheme", hr);
  }

  // The route first, so window.ipc exists when the shell's scripts run;
  // the runtime runs them in the order they were added, in the top frame.
  std::vector<std::string> scripts;
  scripts.reserve(spec.scripts.size() + 1);
  scripts.emplace_back(win32_js::ipc_page);
  scripts.insert(scripts.end(), spec.scripts.begin(), spec.scripts.end());
  entry->scripts_pending = scripts.size();
  entry->scripts_failed = false;
  for (const std::string& script : scripts) {
    auto added = ScriptAdded::make([weak = std::weak_ptr<WebView>(entry)](HRESULT result, LPCWSTR) -> HRESULT {
      auto held = weak.lock();
      if (!held || held->scripts_pending == 0) return S_OK;
      if (FAILED(result)) held->scripts_failed = true;
      if (--held->scripts_pending == 0) held->engine->scripts_added(*held);
      return S_OK;
    });
    hr = entry->view->AddScriptToExecuteOnDocumentCreated(wide_from_utf8(script).c_str(), added.get());
    if (FAILED(hr)) {
      entry->scripts_pending = 0;
      return failed(*entry, "its page scripts", hr);
    }
  }
}

// Every script is in before the first navigation: the first document
// already has the bridge.
void WebView2Engine::scripts_added(WebView& entry) {
  if (entry.scripts_failed) return failed(entry, "its page scripts", E_FAIL);
  const HRESULT hr = entry.view->Navigate(wide_from_utf8(entry.first_url).c_str());
  if (FAILED(hr)) failed(entry, "its first navigation to " + entry.first_url, hr);
}

void WebView2Engine::failed(WebView& entry, std::string_view what, HRESULT hr) {
  std::string reason = "the web view of window " + std::to_string(entry.window) + " could not be made: " +
                       std::string(what) + " failed (" + hresult_text(hr) + ")";
  close(entry);
  if (creating_) {
    if (!failed_while_creating_) failed_while_creating_ = std::move(reason);
    return;
  }
  send(entry.window, WebViewCreationFailed{std::move(reason)});
}

void WebView2Engine::subscribe(const std::shared_ptr<WebView>& entry) {
  const std::weak_ptr<WebView> weak = entry;
  // Each handler holds the web view weakly: the runtime may keep a handler
  // after the web view is forgotten.
  auto& view = entry->view;
  auto& tokens = entry->tokens;
  view->add_WebMessageReceived(MessageReceived::make([weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                 auto held = weak.lock();
                                 return held ? held->engine->on_message(held, args) : S_OK;
                               }).get(),
                               &tokens.message);
  view->add_WebResourceRequested(
      ResourceRequested::make([weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        auto held = weak.lock();
        return held ? held->engine->on_resource(held, args) : S_OK;
      }).get(),
      &tokens.resource);
  view->add_NavigationStarting(
      NavigationStarting::make([weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        auto held = weak.lock();
        return held ? held->engine->on_starting(*held, args) : S_OK;
      }).get(),
      &tokens.starting);
  view->add_ContentLoading(ContentLoading::make([weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
                             auto held = weak.lock();
                             return held ? held->engine->on_content(*held, args) : S_OK;
                           }).get(),
                           &tokens.content);
  view->add_NavigationCompleted(
      NavigationCompleted::make([weak](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        auto held = weak.lock();
        return held ? held->engine->on_completed(*held, args) : S_OK;
      }).get(),
      &tokens.completed);
  view->add_ProcessFailed(ProcessFailed::make([weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                            auto held = weak.lock();
                            return held ? held->engine->on_process_failed(*held, args) : S_OK;
                          }).get(),
                          &tokens.process);
  entry->controller->add_AcceleratorKeyPressed(
      AcceleratorKeyPressed::make([weak](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        auto held = weak.lock();
        return held ? held->engine->on_key(*held, args) : S_OK;
      }).get(),
      &tokens.keys);
}

// ---- What the web view reports. Each report may destroy the web view:
// nothing of the entry is touched after sending.

HRESULT WebView2Engine::on_message(const std::shared_ptr<WebView>& shared, ICoreWebView2WebMessageReceivedEventArgs* args) {
  WebView& entry = *shared;
  LPWSTR text = nullptr;
  // Anything but a string is not the route's.
  if (FAILED(args->TryGetWebMessageAsString(&text)) || text == nullptr) return S_OK;
  auto post = read_route_post(take(text));
  if (!post) return S_OK;
  if (post->kind == RoutePost::Kind::hello) {
    entry.token = post->token;
    for (const std::string& waiting : std::exchange(entry.waiting, {})) post_to_page(entry, entry.token, waiting);
    return S_OK;
  }
  // The runtime's word for the document that posted, never the page's.
  LPWSTR source = nullptr;
  std::string page_url = SUCCEEDED(args->get_Source(&source)) ? take(source) : std::string();
  auto reply = [weak = std::weak_ptr<WebView>(shared), document = entry.document,
                token = post->token](std::string answer) {
    auto held = weak.lock();
    // The web view is gone, or the document that asked.
    if (!held || held->document != document) return;
    held->engine->post_to_page(*held, token, answer);
  };
  send(entry.window, PageMessage{std::move(page_url), std::move(post->message), std::move(reply)});
  return S_OK;
}

HRESULT WebView2Engine::on_resource(const std::shared_ptr<WebView>& entry,
                                    ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  SchemeRequest read = read_resource_request(request.get());
  auto scheme = private_scheme_of(read.uri, entry->scheme_names, entry->spec.use_https_scheme);
  if (!scheme) return S_OK;  // not ours: the runtime carries on
  SchemeHandler handle;
  for (const auto& candidate : entry->spec.schemes) {
    if (candidate.name == *scheme) handle = candidate.handler;  // copied: it may destroy the web view
  }

  // An answer may come later; the deferral keeps the request open until
  // then. One never answered stays open until the web view closes, as a
  // request the shell leaves unanswered must.
  struct Pending {
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
    std::weak_ptr<WebView> owner;
  };
  auto pending = std::make_shared<Pending>();
  pending->args = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::retain(args);
  pending->owner = entry;
  if (FAILED(args->GetDeferral(pending->deferral.put()))) pending->deferral.reset();
  SchemeResponder respond = [pending](SchemeResponse response) {
    auto held_args = std::move(pending->args);
    auto deferral = std::move(pending->deferral);
    auto owner = pending->owner.lock();
    if (!held_args || !owner || !owner->environment || !owner->environment->object) return;  // answered, or gone
    auto made = make_resource_response(owner->environment->object.get(), response);
    // Completed without a response, the request would go on to the network,
    // to whatever answers on this machine's localhost: it stays open instead.
    if (!made) return;
    held_args->put_Response(made->get());
    if (deferral) deferral->Complete();
  };

  // Only documents speak to the private schemes; a worker is refused.
  if (auto args2 = pending->args.query<ICoreWebView2WebResourceRequestedEventArgs2>(
          IID_ICoreWebView2WebResourceRequestedEventArgs2)) {
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
    if (SUCCEEDED(args2->get_RequestedSourceKind(&kind)) &&
        (kind & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT) == 0) {
      respond(SchemeResponse{403, {{"Content-Type", "text/plain"}}, "private schemes answer documents only"});
      return S_OK;
    }
  }
  if (!handle) {
    respond(SchemeResponse{404, {{"Content-Type", "text/plain"}}, "no handler for the " + *scheme + " scheme"});
    return S_OK;
  }
  handle(std::move(read), std::move(respond));
  return S_OK;
}

HRESULT WebView2Engine::on_starting(WebView& entry, ICoreWebView2NavigationStartingEventArgs* args) {
  UINT64 id = 0;
  LPWSTR uri = nullptr;
  if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_Uri(&uri))) return S_OK;
  // A redirect starts again under the same id, with the new URL.
  entry.navigations[id] = take(uri);
  return S_OK;
}

HRESULT WebView2Engine::on_content(WebView& entry, ICoreWebView2ContentLoadingEventArgs* args) {
  BOOL error_page = FALSE;
  UINT64 id = 0;
  args->get_IsErrorPage(&error_page);
  const bool known = SUCCEEDED(args->get_NavigationId(&id));
  // A new document, the runtime's error page too: what the old one was
  // owed is dropped, and the new one's texts wait for its hello.
  ++entry.document;
  entry.token.clear();
  entry.waiting.clear();
  if (error_page) return S_OK;  // the failure is reported when the navigation completes
  if (known) entry.shown.insert(id);
  send(entry.window, DocumentCommitted{source_of(entry)});
  return S_OK;
}

HRESULT WebView2Engine::on_completed(WebView& entry, ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  BOOL success = TRUE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  if (FAILED(args->get_NavigationId(&id))) return S_OK;
  args->get_IsSuccess(&success);
  args->get_WebErrorStatus(&status);
  std::string url;
  if (auto found = entry.navigations.find(id); found != entry.navigations.end()) {
    url = std::move(found->second);
    entry.navigations.erase(found);
  }
  // A page the server answered with an error status is shown: a document,
  // not a failed load.
  const bool shown = entry.shown.erase(id) != 0;
  if (success || shown) return S_OK;
  const auto kind = load_failure_kind(status);
  if (!kind) return S_OK;
  send(entry.window, LoadFailure{std::move(url), *kind, "web error status " + std::to_string(static_cast<int>(status))});
  return S_OK;
}

HRESULT WebView2Engine::on_process_failed(WebView& entry, ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      send(entry.window, WebProcessResponsiveness{false, source_of(entry)});
      return S_OK;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED: {
      if (entry.exits_owed > 0) {
        // Ended by end_web_process(): the shell has counted this end.
        if (--entry.exits_owed == 0) end_done(entry);
        return S_OK;
      }
      // What the dead document was owed is dropped before a reload could
      // give the web view a document those answers would reach.
      ++entry.document;
      entry.token.clear();
      entry.waiting.clear();
      // Newer runtimes say why; ended for its memory is the shell's to know.
      WebProcessEndReason reason = WebProcessEndReason::crashed;
      ComPtr<ICoreWebView2ProcessFailedEventArgs> held = ComPtr<ICoreWebView2ProcessFailedEventArgs>::retain(args);
      if (auto args2 = held.query<ICoreWebView2ProcessFailedEventArgs2>(IID_ICoreWebView2ProcessFailedEventArgs2)) {
        COREWEBVIEW2_PROCESS_FAILED_REASON why = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
        if (SUCCEEDED(args2->get_Reason(&why)) && why == COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY) {
          reason = WebProcessEndReason::memory_limit;
        }
      }
      send(entry.window, WebProcessEnd{reason, source_of(entry)});
      return S_OK;
    }
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: {
      // The controller went with it; load_url() or reload() makes another.
      std::string url = source_of(entry);
      ++entry.document;
      entry.token.clear();
      entry.waiting.clear();
      entry.first_url = url;
      entry.ended = true;
      // The shell reloads for this end; an end it asked for is moot.
      entry.ending = false;
      entry.exits_owed = 0;
      entry.after_end = nullptr;
      if (auto it = environments_.find(entry.folder); it != environments_.end() && it->second == entry.environment) {
        environments_.erase(it);
      }
      close(entry);
      send(entry.window, WebProcessEnd{WebProcessEndReason::crashed, std::move(url)});
      return S_OK;
    }
    default:
      // A frame's, the GPU's or a helper's process: the runtime starts
      // another, and the page carries on.
      return S_OK;
  }
}

// The keys the page would get reach the window's menus first, as keys of
// the program's own windows do in its message loop.
HRESULT WebView2Engine::on_key(WebView& entry, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
  UINT key = 0;
  if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
  if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) return S_OK;
  // The runtime keeps the thread's key state current while it raises the
  // event, so the modifiers are GetKeyState's.
  if (windows_.window_key_pressed(entry.window, key)) args->put_Handled(TRUE);
  return S_OK;
}

// ---- The shell's calls.

Result<WebView*> WebView2Engine::entry_of(WindowId window) const {
  auto found = webviews_.find(window);
  if (found == webviews_.end()) return Error{"no web view in window " + std::to_string(window)};
  return found->second.get();
}

std::string WebView2Engine::source_of(WebView& entry) const {
  LPWSTR source = nullptr;
  if (!entry.view || FAILED(entry.view->get_Source(&source))) return entry.first_url;
  return take(source);
}

void WebView2Engine::post_to_page(WebView& entry, const std::string& token, const std::string& text) {
  if (entry.view) entry.view->PostWebMessageAsString(wide_from_utf8(route_reply(token, text)).c_str());
}

void WebView2Engine::evaluate_script(WindowId window, std::string script) {
  auto entry = entry_of(window);
  if (!entry || !(*entry)->view) return;
  (*entry)->view->ExecuteScript(wide_from_utf8(script).c_str(), ScriptRun::make(nullptr).get());
}

// To the document the shell was last told of: once it has said hello, with
// its token; before, it waits for the hello, and goes with the document.
void WebView2Engine::send_to_page(WindowId window, std::string text) {
  auto entry = entry_of(window);
  if (!entry) return;
  WebView& view = **entry;
  if (!view.token.empty()) {
    post_to_page(view, view.token, text);
  } else if (view.waiting.size() < kMaxWaitingTexts) {
    view.waiting.push_back(std::move(text));
  }
}

Result<void> WebView2Engine::load_url(WindowId window, const std::string& url) {
  auto entry = entry_of(window);
  if (!entry) return entry.error();
  WebView& view = **entry;
  if (view.ending) {
    view.after_end = [this, window, url] { report_late(load_url(window, url)); };
    return {};
  }
  if (!view.view || view.scripts_pending != 0) {
    // Still being made: the first navigation goes there instead.
    view.first_url = url;
    if (view.ended) {
      view.ended = false;
      start(webviews_.at(window));
    }
    return {};
  }
  const HRESULT hr = view.view->Navigate(wide_from_utf8(url).c_str());
  if (FAILED(hr)) return Error{"the web view refused to load " + url + " (" + hresult_text(hr) + ")"};
  return {};
}

Result<void> WebView2Engine::reload(WindowId window) {
  auto entry = entry_of(window);
  if (!entry) return entry.error();
  WebView& view = **entry;
  if (view.ending) {
    view.after_end = [this, window] { report_late(reload(window)); };
    return {};
  }
  if (view.ended) {
    view.ended = false;
    start(webviews_.at(window));
    return {};
  }
  if (!view.view || view.scripts_pending != 0) return {};  // its first load is still to come
  const HRESULT hr = view.view->Reload();
  if (FAILED(hr)) return Error{"the web view refused to reload (" + hresult_text(hr) + ")"};
  return {};
}

// The lookup completes later; what the shell asks of the web view meanwhile
// (its reload) waits until the runtime has reported the renderer's end, so
// that it goes to a new renderer.
Result<void> WebView2Engine::end_web_process(WindowId window) {
  auto entry = entry_of(window);
  if (!entry) return entry.error();
  WebView& view = **entry;
  if (view.ending) return {};
  // Not made yet, or its browser process is gone: no renderer to end.
  if (!view.view || !view.environment || !view.environment->object) return {};
  auto main_frame = view.view.query<ICoreWebView2_20>(IID_ICoreWebView2_20);
  auto processes = view.environment->object.query<ICoreWebView2Environment13>(IID_ICoreWebView2Environment13);
  UINT32 frame = 0;
  if (!main_frame || !processes || FAILED(main_frame->get_FrameId(&frame))) {
    return Error{unsupported_text("ending a web process")};
  }
  const HRESULT hr = find_renderers(
      processes.get(), frame, [weak = std::weak_ptr<WebView>(webviews_.at(window))](std::vector<DWORD> pids) {
        if (auto held = weak.lock(); held && held->ending) held->engine->renderers_found(held, pids);
      });
  if (FAILED(hr)) return Error{"could not list the web view's processes (" + hresult_text(hr) + ")"};
  // The old document's owed replies go now, as on any end.
  ++view.document;
  view.token.clear();
  view.waiting.clear();
  view.ending = true;
  return {};
}

void WebView2Engine::renderers_found(const std::shared_ptr<WebView>& entry, const std::vector<DWORD>& pids) {
  int ended = 0;
  for (DWORD pid : pids) {
    if (end_process_ && end_process_(pid)) ++ended;
  }
  entry->exits_owed = ended;
  // None found or none ended: nothing will be reported.
  if (ended == 0) return end_done(*entry);
  // A report later than this is taken as a new end.
  run_later(kEndReportWaitMs, [weak = std::weak_ptr<WebView>(entry)] {
    auto held = weak.lock();
    if (!held || !held->ending) return;
    held->exits_owed = 0;
    held->engine->end_done(*held);
  });
}

void WebView2Engine::end_done(WebView& entry) {
  entry.ending = false;
  if (auto next = std::exchange(entry.after_end, nullptr)) next();
}

std::optional<PhysicalRect> WebView2Engine::webview_bounds(WindowId window) const {
  auto entry = entry_of(window);
  if (!entry || !(*entry)->controller) return std::nullopt;
  RECT bounds{};
  if (FAILED((*entry)->controller->get_Bounds(&bounds))) return std::nullopt;
  return PhysicalRect{PhysicalPosition{bounds.left, bounds.top},
                      PhysicalSize{static_cast<std::uint32_t>(bounds.right - bounds.left),
                                   static_cast<std::uint32_t>(bounds.bottom - bounds.top)}};
}

// The runtime opens its tools in a window of their own and has no call to
// close them: a second toggle brings that window forward.
Result<void> WebView2Engine::toggle_inspector(WindowId window) {
  auto entry = entry_of(window);
  if (!entry) return entry.error();
  WebView& view = **entry;
  if (!view.spec.devtools.value_or(false) || !view.view) return {};
  const HRESULT hr = view.view->OpenDevToolsWindow();
  if (FAILED(hr)) return Error{"the web view did not open its tools (" + hresult_text(hr) + ")"};
  return {};
}

// ---- The window's changes.

void WebView2Engine::fit(WebView& entry) {
  RECT client{};
  if (!entry.controller || !GetClientRect(entry.parent, &client)) return;
  entry.controller->put_Bounds(client);
}

void WebView2Engine::follow(WindowId window, WindowChange change) {
  auto found = webviews_.find(window);
  if (found == webviews_.end() || !found->second->controller) return;
  WebView& entry = *found->second;
  switch (change) {
    case WindowChange::resized:
      fit(entry);
      entry.controller->put_IsVisible(TRUE);
      break;
    case WindowChange::minimized:
      // Hidden, the runtime throttles the page's timers and drawing.
      entry.controller->put_IsVisible(FALSE);
      break;
    case WindowChange::moved:
      // Pop-ups the runtime draws (selects, menus) follow the window.
      entry.controller->NotifyParentWindowPositionChanged();
      break;
    case WindowChange::focused:
      entry.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      break;
  }
}

void WebView2Engine::close(WebView& entry) {
  if (entry.view) {
    entry.view->remove_WebMessageReceived(entry.tokens.message);
    entry.view->remove_WebResourceRequested(entry.tokens.resource);
    entry.view->remove_NavigationStarting(entry.tokens.starting);
    entry.view->remove_ContentLoading(entry.tokens.content);
    entry.view->remove_NavigationCompleted(entry.tokens.completed);
    entry.view->remove_ProcessFailed(entry.tokens.process);
    entry.view.reset();
  }
  if (entry.controller) {
    entry.controller->remove_AcceleratorKeyPressed(entry.tokens.keys);
    entry.controller->Close();
    entry.controller.reset();
  }
  entry.scripts_pending = 0;
}

void WebView2Engine::forget(WebViews::iterator it) {
  const std::shared_ptr<WebView> entry = it->second;
  webviews_.erase(it);
  if (entry->drop_target) RevokeDragDrop(entry->parent);
  close(*entry);
}

}  // namespace

std::unique_ptr<Win32WebEngine> make_engine(WindowHost& windows, EventSink sink, Result<Loader> loader,
                                            ProcessEnder end_process) {
  return std::make_unique<WebView2Engine>(windows, std::move(sink), std::move(loader), std::move(end_process));
}

}  // namespace kestrel::win32::webview2
