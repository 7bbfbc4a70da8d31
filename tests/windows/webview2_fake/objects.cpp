// The environment, the controller options, the controller, the web view
// and its settings: each records what the engine does with it and leaves
// the rest to RuntimeState.
#include <cstdio>
#include <utility>

#include "event_args.hpp"
#include "http_objects.hpp"
#include "process_infos.hpp"
#include "runtime_state.hpp"
#include "unused_members.hpp"

namespace kestrel::webview2_fake {

namespace {

// What a closed controller's and web view's members answer, as the
// runtime's do.
constexpr HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// Edges in the order left, top, right, bottom, not a width and height: a rectangle from 10,20 to
// 110,70 is recorded as "10,20,110,70".
std::string rect_text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// Red, green, blue, then alpha last, although the struct holds alpha first. Opaque red is
// "#FF0000FF". The text is 9 characters and a terminator, well within the buffer.
std::string color_text(COREWEBVIEW2_COLOR c) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", c.R, c.G, c.B, c.A);
  return text;
}

// The settings object holds no values itself: they live in the shared ViewState, where the test's
// handle can read them and where they outlast this object. The boolean members all go through
// get() and put() with their own name, which serves both as the key in the view's settings and as
// the end of the recorded call's name.
class Settings final : public ComObject<UnusedSettings> {
 public:
  Settings(std::shared_ptr<RuntimeState> runtime, std::shared_ptr<ViewState> view)
      : ComObject(runtime->live, "Settings"), runtime_(std::move(runtime)), view_(std::move(view)) {}

  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* v) override { return get("IsScriptEnabled", v); }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) override { return put("IsScriptEnabled", v); }
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* v) override { return get("IsWebMessageEnabled", v); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override { return put("IsWebMessageEnabled", v); }
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* v) override {
    return get("AreDefaultScriptDialogsEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL v) override {
    return put("AreDefaultScriptDialogsEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* v) override { return get("IsStatusBarEnabled", v); }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return put("IsStatusBarEnabled", v); }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* v) override { return get("AreDevToolsEnabled", v); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return put("AreDevToolsEnabled", v); }
  HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* v) override { return get("IsZoomControlEnabled", v); }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return put("IsZoomControlEnabled", v); }
  HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* v) override {
    return get("IsBuiltInErrorPageEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL v) override {
    return put("IsBuiltInErrorPageEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* v) override {
    if (v == nullptr) return E_POINTER;
    *v = co_task_copy(view_->user_agent);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR v) override {
    if (v == nullptr) return E_POINTER;
    // Checked before recording, so a call refused because the view is closed leaves no trace in
    // the record. The members that change a setting keep to this order.
    if (view_->closed) return kClosed;
    runtime_->record(view_->index, "Settings.put_UserAgent", {text_of(v)});
    view_->user_agent = v;
    return S_OK;
  }

 protected:
  // Answers for the two settings interfaces only; another id gets null. The casts pick the base
  // that matches the id, since the result leaves as a bare void pointer.
  void* find(REFIID iid) override {
    if (IsEqualIID(iid, IID_ICoreWebView2Settings)) return static_cast<ICoreWebView2Settings*>(this);
    if (IsEqualIID(iid, IID_ICoreWebView2Settings2)) return static_cast<ICoreWebView2Settings2*>(this);
    return nullptr;
  }

 private:
  // Reading works on a closed view too. at() does not add a missing name, so a setting needs its
  // default in the view's settings before it can be read.
  HRESULT get(const char* name, BOOL* value) const {
    if (value == nullptr) return E_POINTER;
    *value = view_->settings.at(name);
    return S_OK;
  }
  // Stores the value as a plain true or false, so whatever nonzero BOOL came in reads back as 1.
  // For "IsScriptEnabled" the recorded name is "Settings.put_IsScriptEnabled".
  HRESULT put(const char* name, BOOL value) {
    if (view_->closed) return kClosed;
    runtime_->record(view_->index, std::string("Settings.put_") + name, {bool_text(value)});
    view_->settings[name] = value != FALSE;
    return S_OK;
  }

  std::shared_ptr<RuntimeState> runtime_;
  std::shared_ptr<ViewState> view_;
};

class WebView final : public ComObject<UnusedWebView> {
 public:
  // The base is initialised first, so it reads runtime->live before the pointer is moved into
  // runtime_. The view gets a plain pointer back to this object, not a reference, because the
  // object already holds the view and a counted pointer would keep both alive for good. The
  // destructor must therefore clear it.
  WebView(std::shared_ptr<RuntimeState> runtime, std::shared_ptr<ViewState> view)
      : ComObject(runtime->live, "WebView"), runtime_(std::move(runtime)), view_(std::move(view)) {
    view_->web_view = this;
  }
  ~WebView() override { view_->web_view = nullptr; }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (settings == nullptr) return E_POINTER;
    if (view_->closed) return kClosed;
    // Made on first request and then kept, so later calls give the same object. The reference
    // added below belongs to the caller; settings_ keeps its own.
    if (!settings_) settings_ = make_object<Settings>(runtime_, view_);
    *settings = static_cast<ICoreWebView2Settings*>(settings_.get());
    (*settings)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    if (uri == nullptr) return E_POINTER;
    *uri = co_task_copy(view_->source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (uri == nullptr) return E_POINTER;
    if (view_->closed) return kClosed;
    runtime_->record(view_->index, "WebView.Navigate", {text_of(uri)});
    // The call is recorded first, so it stands in the record ahead of whatever the navigation
    // leads to. S_OK only says that the navigation was accepted.
    runtime_->navigate(view_, uri, false);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    if (html == nullptr) return E_POINTER;
    if (view_->closed) return kClosed;
    runtime_->record(view_->index, "WebView.NavigateToString", {text_of(html)});
    // The markup is kept in the record and goes no further: what the view goes through is a
    // navigation to about:blank.
    runtime_->navigate(view_, L"about:blank", false);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (view_->closed) return kClosed;
    runtime_->record(view_->index, "WebView.Reload");
    // A reload is a new navigation to the view's present source, so it takes the same path as
    // Navigate().
    runtime_->navigate(view_, view_->source, false);
    return S_OK;
  }
  // The script is recorded, not run. A handler, if given, is told of success with the JSON text
  // "null", whatever the script says.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override {
    if (script == nullptr) return E_POINTER;
    if (view_->closed) return kClosed;
    runtime_->record(view_->index, "WebView.ExecuteScript", {text_of(script)});
    if (done != nullptr) {
      // Posted rather than called here, so the engine never sees the completion inside its own
      // call. The captured Ref keeps the handler alive until the task has run or is dropped.
      runtime_->dispatcher.post([done = Ref(done)] { done->Invoke(S_OK, L"null"); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    if (script == nullptr) return E_POINTER;
    if (view_->closed) return kClosed;
    runtime_->record(view_->index, "WebView.AddScriptToExecuteOnDocumentCreated", {text_of(script)});
    // The number advances even when no handler asks for the id. With next_script at 0 the first
    // script is "script-1", the next "script-2". The task below captures the string by value,
    // because it runs after this function has returned.
    const std::wstring id = L"script-" + std::to_wstring(++view_->next_script);
    if (done != nullptr) {
      runtime_->dispatcher.post([done = Ref(done), id] { done->Invoke(S_OK, id.c_str()); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    if (text == nullptr) return E_POINTER;
    if (view_->closed) return kClosed;
    // Recording is all that happens: no page receives the message. A test finds the text as the
    // first argument of this call.
    runtime_->record(view_->index, "WebView.PostWebMessageAsString", {text_of(text)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    if (json == nullptr) return E_POINTER;
    if (view_->closed) return kClosed;
    runtime_->record(view_->index, "WebView.PostWebMessageAsJson", {text_of(json)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                          const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (uri == nullptr) return E_POINTER;
    if (view_->closed) return kClosed;
    runtime_->record(view_->index, "WebView.AddWebResourceRequestedFilter", {text_of(uri), context_text(context)});
    // A filter without source kinds takes the document's own requests only.
    view_->filters.push_back({uri, context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    if (uri == nullptr) return E_POINTER;
    if (view_->closed) return kClosed;
    runtime_->record(view_->index, "WebView.AddWebResourceRequestedFilterWithRequestSourceKinds",
                     {text_of(uri), context_text(context), kinds_text(kinds)});
    // Keeps the source kinds as given, where the plain form above fixes them to the document.
    // Filters are appended without a search for an equal one, so adding the same filter twice
    // stores it twice.
    view_->filters.push_back({uri, context, kinds});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    if (view_->closed) return kClosed;
    runtime_->record(view_->index, "WebView.OpenDevToolsWindow");
    return S_OK;
  }
  // All web views report the same browser process, and go on doing so after they are closed.
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override {
    if (id == nullptr) return E_POINTER;
    *id = kBrowserProcessId;
    return S_OK;
  }

  // Worked out from the view's number alone, so a navigation or a new renderer does not change the
  // id.
  HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* id) override {
    if (id == nullptr) return E_POINTER;
    *id = main_frame_of(view_->index);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return add("NavigationStarting", view_->navigation_starting, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
    return remove("NavigationStarting", view_->navigation_starting, t);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken* t) override {
    return add("ContentLoading", view_->content_loading, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken t) override {
    return remove("ContentLoading", view_->content_loading, t);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return add("NavigationCompleted", view_->navigation_completed, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override {
    return remove("NavigationCompleted", view_->navigation_completed, t);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return add("WebMessageReceived", view_->web_message_received, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
    return remove("WebMessageReceived", view_->web_message_received, t);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    return add("WebResourceRequested", view_->web_resource_requested, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override {
    return remove("WebResourceRequested", view_->web_resource_requested, t);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* t) override {
    return add("ProcessFailed", view_->process_failed, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override {
    return remove("ProcessFailed", view_->process_failed, t);
  }

 protected:
  // Which newer interfaces exist depends on the runtime options, so a test can play an older
  // runtime. The two options are looked at separately: with source kinds on and process infos off,
  // the object answers for ICoreWebView2_22 but not for ICoreWebView2_20, although the one derives
  // from the other.
  void* find(REFIID iid) override {
    if (IsEqualIID(iid, IID_ICoreWebView2)) return static_cast<ICoreWebView2*>(this);
    if (runtime_->options.offer_request_source_kinds && IsEqualIID(iid, IID_ICoreWebView2_22)) {
      return static_cast<ICoreWebView2_22*>(this);
    }
    if (runtime_->options.offer_process_infos && IsEqualIID(iid, IID_ICoreWebView2_20)) {
      return static_cast<ICoreWebView2_20*>(this);
    }
    return nullptr;
  }

 private:
  // Common path of the add_ members. The tokens for all events of a view, the controller's key
  // event included, are drawn from the one view_->next_token. The record gets the event's name but
  // neither handler nor token.
  template <typename Handler>
  HRESULT add(const char* event, Handlers<Handler>& handlers, Handler* handler, EventRegistrationToken* token) {
    if (view_->closed) return kClosed;
    runtime_->record(view_->index, std::string("WebView.add_") + event);
    return handlers.add(handler, token, view_->next_token);
  }
  // Unlike add(), this has no check for a closed view, so the engine can still unregister its
  // handlers after closing. The attempt is recorded whether or not the token is known.
  template <typename Handler>
  HRESULT remove(const char* event, Handlers<Handler>& handlers, EventRegistrationToken token) {
    runtime_->record(view_->index, std::string("WebView.remove_") + event);
    return handlers.remove(token);
  }

  std::shared_ptr<RuntimeState> runtime_;
  std::shared_ptr<ViewState> view_;
  Ref<Settings> settings_;
};

// Owns the web view object and ties the view's life to its own. Window state such as bounds,
// visibility and parent sits in the shared ViewState; the background colour and the drop setting
// are kept here, as they belong to the controller alone.
class Controller final : public ComObject<UnusedController> {
 public:
  // runtime_ and view_ are copied before the originals are moved into the web view. Members are
  // initialised in the order they are declared, so web_view_ must stay declared after those two,
  // or they would copy from emptied pointers.
  Controller(std::shared_ptr<RuntimeState> runtime, std::shared_ptr<ViewState> view)
      : ComObject(runtime->live, "Controller"),
        runtime_(runtime),
        view_(view),
        web_view_(make_object<WebView>(std::move(runtime), std::move(view))) {
    view_->controller = this;
  }
  // Letting go of the controller closes the web view, as the runtime does.
  ~Controller() override {
    // The back pointer goes first, so that nothing reached from close() can find an object that is
    // being destroyed. web_view_ is still alive here, as members are destroyed after this body.
    // close() also runs here when Close() was called before, so it has to bear a second call.
    view_->controller = nullptr;
    view_->close();
  }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* v) override {
    if (v == nullptr) return E_POINTER;
    *v = view_->visible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
    if (view_->closed) return kClosed;
    runtime_->record(view_->index, "Controller.put_IsVisible", {bool_text(v)});
    view_->visible = v != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* r) override {
    if (r == nullptr) return E_POINTER;
    *r = view_->bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    if (view_->closed) return kClosed;
    // The rectangle is stored and recorded as given, with no check for an empty or inverted one.
    runtime_->record(view_->index, "Controller.put_Bounds", {rect_text(r)});
    view_->bounds = r;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    if (view_->closed) return kClosed;
    runtime_->record(view_->index, "Controller.MoveFocus", {std::to_string(static_cast<int>(reason))});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* w) override {
    if (w == nullptr) return E_POINTER;
    *w = view_->parent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND w) override {
    if (view_->closed) return kClosed;
    // Recorded without the handle, whose value differs from run to run. Unlike creation, this does
    // not ask whether the handle is a window.
    runtime_->record(view_->index, "Controller.put_ParentWindow");
    view_->parent = w;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    if (view_->closed) return kClosed;
    runtime_->record(view_->index, "Controller.NotifyParentWindowPositionChanged");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    // Closing again is a success, not kClosed, and is recorded once only. A view that closes
    // because its controller was released leaves no "Controller.Close" in the record, which lets a
    // test tell the two apart.
    if (view_->closed) return S_OK;
    runtime_->record(view_->index, "Controller.Close");
    view_->close();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override {
    if (web_view == nullptr) return E_POINTER;
    // No new reference to the web view is given out once closed. One taken earlier stays valid as
    // an object, since it holds the view's state itself; most of its members then answer kClosed.
    if (view_->closed) return kClosed;
    *web_view = static_cast<ICoreWebView2*>(web_view_.get());
    (*web_view)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* c) override {
    if (c == nullptr) return E_POINTER;
    *c = background_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override {
    if (view_->closed) return kClosed;
    runtime_->record(view_->index, "Controller.put_DefaultBackgroundColor", {color_text(c)});
    background_ = c;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                      EventRegistrationToken* t) override {
    if (view_->closed) return kClosed;
    runtime_->record(view_->index, "Controller.add_AcceleratorKeyPressed");
    // Kept in the ViewState beside the web view's own handlers, although the event belongs to the
    // controller.
    return view_->accelerator_key_pressed.add(h, t, view_->next_token);
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken t) override {
    // Allowed after closing, like the web view's remove_ members.
    runtime_->record(view_->index, "Controller.remove_AcceleratorKeyPressed");
    return view_->accelerator_key_pressed.remove(t);
  }
  HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* v) override {
    if (v == nullptr) return E_POINTER;
    *v = external_drop_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL v) override {
    if (view_->closed) return kClosed;
    runtime_->record(view_->index, "Controller.put_AllowExternalDrop", {bool_text(v)});
    // Kept as the BOOL that came in, so a value of 2 reads back as 2. Visibility, by contrast, is
    // reduced to true or false and would read back as 1.
    external_drop_ = v;
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override {
    if (IsEqualIID(iid, IID_ICoreWebView2Controller)) return static_cast<ICoreWebView2Controller*>(this);
    if (IsEqualIID(iid, IID_ICoreWebView2Controller2)) return static_cast<ICoreWebView2Controller2*>(this);
    if (IsEqualIID(iid, IID_ICoreWebView2Controller4)) return static_cast<ICoreWebView2Controller4*>(this);
    return nullptr;
  }

 private:
  std::shared_ptr<RuntimeState> runtime_;
  std::shared_ptr<ViewState> view_;
  Ref<WebView> web_view_;
  // Opaque white until the engine sets another colour.
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
  BOOL external_drop_ = TRUE;  // the runtime's default
};

// A plain holder for the profile name and the private mode. Nothing is recorded when they are set;
// the values appear in the record once a controller is created with them. Untouched options mean
// an empty profile name and no private mode, the same as creating a controller without options.
class ControllerOptions final : public ComObject<ICoreWebView2ControllerOptions> {
 public:
  explicit ControllerOptions(std::shared_ptr<LiveObjects> live) : ComObject(std::move(live), "ControllerOptions") {}

  HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* v) override {
    if (v == nullptr) return E_POINTER;
    *v = co_task_copy(profile);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR v) override {
    if (v == nullptr) return E_POINTER;
    profile = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* v) override {
    if (v == nullptr) return E_POINTER;
    *v = in_private;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL v) override {
    in_private = v != FALSE;
    return S_OK;
  }

  std::wstring profile;
  bool in_private = false;

 protected:
  void* find(REFIID iid) override { return IsEqualIID(iid, IID_ICoreWebView2ControllerOptions) ? this : nullptr; }
};

// Makes the controllers and responses, and lists the processes. Its calls are recorded under view
// 0, as they belong to no web view; making an options object or a response is not recorded.
class Environment final : public ComObject<UnusedEnvironment> {
 public:
  explicit Environment(std::shared_ptr<RuntimeState> runtime)
      : ComObject(runtime->live, "Environment"), runtime_(std::move(runtime)) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    // Recorded before create() checks its arguments, so a call refused for a null handler or a bad
    // parent is in the record as well.
    runtime_->record(0, "Environment.CreateCoreWebView2Controller");
    return create(parent, L"", false, done);
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) override {
    if (options == nullptr) return E_POINTER;
    make_object<ControllerOptions>(runtime_->live).copy_to(options);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
      HWND parent, ICoreWebView2ControllerOptions* options,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    // Both start at the defaults, so null options, or a getter that fails, mean an empty profile
    // and no private mode. The values are read through the interface, and now rather than at
    // completion: later changes to the options have no effect on this creation.
    LPWSTR profile = nullptr;
    BOOL in_private = FALSE;
    if (options != nullptr) {
      options->get_ProfileName(&profile);
      options->get_IsInPrivateModeEnabled(&in_private);
    }
    // Frees the name the options object allocated and accepts the null left when there are no
    // options.
    const std::wstring profile_name = take_co_task(profile);
    runtime_->record(0, "Environment.CreateCoreWebView2ControllerWithOptions",
                     {text_of(profile_name), bool_text(in_private)});
    return create(parent, profile_name, in_private != FALSE, done);
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    if (response == nullptr) return E_POINTER;
    // A null reason or null header text counts as empty. The content may be null too, which makes
    // a response without a body.
    make_response(runtime_->live, content, status, reason == nullptr ? L"" : reason,
                  headers == nullptr ? L"" : headers)
        .copy_to(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    if (version == nullptr) return E_POINTER;
    *version = co_task_copy(runtime_->options.version);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetProcessExtendedInfos(ICoreWebView2GetProcessExtendedInfosCompletedHandler* done) override {
    if (done == nullptr) return E_POINTER;
    runtime_->record(0, "Environment.GetProcessExtendedInfos");
    // Listed as they are when the answer comes.
    runtime_->dispatcher.post([runtime = runtime_.get(), done = Ref(done)] {
      // The local reference keeps the list alive while the handler runs. A handler that wants it
      // for longer must add its own.
      auto processes = list_processes(*runtime);
      done->Invoke(S_OK, processes.get());
    });
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override {
    if (IsEqualIID(iid, IID_ICoreWebView2Environment)) return static_cast<ICoreWebView2Environment*>(this);
    if (IsEqualIID(iid, IID_ICoreWebView2Environment10)) return static_cast<ICoreWebView2Environment10*>(this);
    // An older runtime is played by refusing this one interface; the two above are always there.
    if (runtime_->options.offer_process_infos && IsEqualIID(iid, IID_ICoreWebView2Environment13)) {
      return static_cast<ICoreWebView2Environment13*>(this);
    }
    return nullptr;
  }

 private:
  // The controller is made when the creation completes (through the loop,
  // or once released if held), for a parent that is still a window then.
  HRESULT create(HWND parent, std::wstring profile, bool in_private,
                 ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
    if (done == nullptr) return E_POINTER;
    // Bad arguments fail in the call itself, and the handler is then never invoked. Later troubles
    // reach the handler instead, after this function has answered S_OK.
    if (!IsWindow(parent)) return E_INVALIDARG;
    auto complete = [runtime = runtime_, parent, profile = std::move(profile), in_private, done = Ref(done)] {
      // Asked again because the window may have been destroyed while the creation was queued or
      // held. This comes before the configured failure, so a lost parent is reported as such even
      // when controller_result is a failure too.
      if (!IsWindow(parent)) {
        done->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr);
        return;
      }
      if (FAILED(runtime->options.controller_result)) {
        done->Invoke(runtime->options.controller_result, nullptr);
        return;
      }
      auto view = std::make_shared<ViewState>();
      // Numbers follow the order of completion, not of the calls, starting at 1. A creation that
      // failed above adds no view and so uses up no number.
      view->index = static_cast<int>(runtime->views.size()) + 1;
      view->parent = parent;
      view->profile = profile;
      view->in_private = in_private;
      // An invented process id, different for each view: the first gets 5100, the second 5200.
      view->renderer = static_cast<DWORD>(5000 + 100 * view->index);
      // Listed before the handler is invoked, so a test or the engine can already find the view by
      // its number from within the handler.
      runtime->views.push_back(view);
      // This local holds a reference only until the task ends. If the handler does not add its
      // own, the controller is destroyed right after Invoke() and the view closes with it.
      auto controller = make_controller(runtime, view);
      done->Invoke(S_OK, controller.get());
    };
    if (runtime_->options.hold_controllers) {
      // A held creation stays here, unposted, until the test releases it. It has passed the
      // argument checks already, but looks at its parent window only once it runs.
      runtime_->held_controllers.push_back(std::move(complete));
    } else {
      runtime_->dispatcher.post(std::move(complete));
    }
    return S_OK;
  }

  std::shared_ptr<RuntimeState> runtime_;
};

}  // namespace

// Gives the concrete object out as its base interface. The returned Ref takes a reference of its
// own, since the local one is let go on return.
Ref<ICoreWebView2Environment> make_environment(std::shared_ptr<RuntimeState> runtime) {
  auto environment = make_object<Environment>(std::move(runtime));
  return Ref<ICoreWebView2Environment>(static_cast<ICoreWebView2Environment*>(environment.get()));
}

// The WebView is made along with the controller, so both back pointers in the view are set by the
// time this returns. The caller's Ref is at first the only thing that keeps the controller alive.
Ref<ICoreWebView2Controller> make_controller(std::shared_ptr<RuntimeState> runtime, std::shared_ptr<ViewState> view) {
  auto controller = make_object<Controller>(std::move(runtime), std::move(view));
  return Ref<ICoreWebView2Controller>(static_cast<ICoreWebView2Controller*>(controller.get()));
}

}  // namespace kestrel::webview2_fake
