#pragma once
// The web engine: one web view in each window of the window system, its
// scripts, navigation, private schemes, message route and inspector. The
// third of a backend's four parts. Web views are named by the id of the
// window that holds them.
//
// What a page and its web process do is reported through the backend's
// event sink (kestrel/backend/events.hpp): PageMessage, DocumentCommitted,
// WebProcessEnd, WebProcessResponsiveness, LoadFailure and FileDrag. Scheme
// requests are not events: each is answered by the handler its scheme was
// given with. UI thread only.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrel/backend/window_system.hpp"
#include "kestrel/result.hpp"
#include "kestrel/window_definition.hpp"

namespace kestrel {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The body of a scheme request, read only when asked: a page's body may be
// large, and a request refused on its headers alone never has it read.
class RequestBody {
 public:
  // Reads the whole body; nothing when it holds more than `limit` bytes or
  // cannot be read.
  using Reader = std::function<std::optional<std::string>(std::size_t limit)>;

  RequestBody() = default;
  RequestBody(std::string text)  // a body already in memory
      : reader_([text = std::move(text)](std::size_t limit) mutable -> std::optional<std::string> {
          if (text.size() > limit) return std::nullopt;
          return std::move(text);
        }) {}
  RequestBody(const char* text) : RequestBody(std::string(text)) {}
  explicit RequestBody(Reader reader) : reader_(std::move(reader)) {}

  // The body, at most `limit` bytes of it; read it once. A request without
  // a body reads as empty.
  std::optional<std::string> read(std::size_t limit) {
    if (!reader_) return std::string();
    return std::exchange(reader_, nullptr)(limit);
  }

 private:
  Reader reader_;
};

// A request for one of a web view's private URL schemes.
struct SchemeRequest {
  std::string uri;
  std::string method;  // "GET", "POST", ...
  HeaderList headers;
  RequestBody body;
};

struct SchemeResponse {
  int status = 200;
  HeaderList headers;  // Content-Type among them
  std::string body;
};

// Answers a scheme request exactly once; call it on the UI thread (use
// Platform::post from other threads).
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

struct PrivateScheme {
  std::string name;  // e.g. "kestrel", "ipc"
  SchemeHandler handler;
};

// A string the page posted through `window.ipc.postMessage`, together with
// the URL of the top-level document that posted it, as the backend saw it
// (never as the page claims it).
struct PageMessage {
  std::string page_url;
  std::string body;
  // Answers this message, once, on the UI thread, with the text of
  // message_reply_text; the page's side of the route runs the callback it
  // names, in the document that posted the message only. Empty where the
  // backend has no direct way back: the shell then answers by a script.
  std::function<void(std::string)> reply = {};
};

// Why a web view's web (renderer) process ended without the program asking.
enum class WebProcessEndReason {
  crashed,       // it crashed or was killed from outside (a signal, the kernel's out-of-memory killer)
  memory_limit,  // the engine ended it for using too much memory
  // It stopped answering and the shell ended it (RecoveryOptions::unresponsive_grace).
  // Backends never report this one: they report the responsiveness change.
  unresponsive,
};

struct WebProcessEnd {
  WebProcessEndReason reason = WebProcessEndReason::crashed;
  std::string url;  // the page it was showing
};

// Whether a web view's web process answers the engine: a page that spins
// in a script stops answering, and so does the whole web view.
struct WebProcessResponsiveness {
  bool responsive = true;
  std::string url;  // the page it is showing
};

// What made a main-frame load fail, as far as the backend can tell.
enum class LoadFailureKind {
  host_not_found,       // the name did not resolve
  connection_refused,   // nothing listens at the address
  timed_out,            // no answer in time
  network_unreachable,  // no route to the host: the machine is offline
  insecure,             // the TLS connection failed: a certificate that is not trusted, or no TLS at all
  other,                // any other network failure
};

struct LoadFailure {
  std::string url;  // the address that failed to load
  LoadFailureKind kind = LoadFailureKind::other;
  std::string message;  // the engine's own words, for the curious
};


// A web view create_webview() accepted could not be made after all: an
// engine that makes web views in steps reports the step that failed here,
// after create_webview() has returned. The window stays, empty; nothing
// more comes from its web view.
struct WebViewCreationFailed {
  std::string reason;  // which step failed and why, in a sentence
};

// The web view committed a new document (a navigation or a reload): what
// the shell held for the old document is to be dropped.
struct DocumentCommitted {
  std::string url;
};

// Files dragged from the desktop over a web view that catches file drops.
struct FileDrag {
  enum class Phase { enter, over, drop, leave };
  Phase phase = Phase::enter;
  std::vector<std::string> paths;  // local paths; given on enter and drop
  PhysicalPosition position;       // within the web view; not given on leave
};

struct WebViewSpec {
  std::string url;  // the resolved start URL
  // The application's identifier: names the profile folder of engines
  // that pick their own (see PlatformConventions::shell_profile_folders).
  std::string app_identifier;
  // Run at document start in the main frame of every document, in order.
  std::vector<std::string> scripts;
  // Profile folders; absent means the engine's default location.
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::filesystem::path> cache_dir;
  bool incognito = false;
  std::optional<bool> devtools;
  bool zoom_hotkeys = false;
  bool javascript_disabled = false;
  std::optional<std::string> user_agent;
  std::optional<std::string> proxy_url;
  // The engine's browser process arguments, used as they are in place of
  // the engine's defaults (and of those made from proxy_url and
  // media_autoplay). Engines without a browser process ignore them.
  std::optional<std::string> additional_browser_args;
  // Media may play without the user's gesture.
  bool media_autoplay = false;
  // The localhost-subdomain form of the private schemes uses https
  // (PrivateOriginForm::localhost_subdomain).
  bool use_https_scheme = false;
  std::optional<Color> background_color;
  bool transparent = false;
  std::vector<PrivateScheme> schemes;
  // Files dragged from the desktop are caught and reported as FileDrag
  // events instead of reaching the page as browser drag and drop
  // (Capabilities::file_drops).
  bool catch_file_drops = false;
};

// ---- Conventions of the engine ----

// How a web view reaches the private schemes: as schemes of their own
// ("kestrel://localhost/", WebKitGTK) or as hosts under http or https
// ("http://kestrel.localhost/", WebView2).
enum class PrivateOriginForm { custom_scheme, localhost_subdomain };

// What the platform-free shell must follow to match a backend's engine.
struct PlatformConventions {
  std::string_view os_name;  // the operating system pages are told: "linux", "windows"
  PrivateOriginForm origin_form = PrivateOriginForm::custom_scheme;
  // Whether the shell picks and creates each web view's profile folders
  // (the XDG data and cache folders) before its window exists. Where it
  // does not, WebViewSpec names no folder and the backend derives its own
  // from WebViewSpec::app_identifier when it creates the web view.
  bool shell_profile_folders = true;
};

inline constexpr PlatformConventions kLinuxConventions{"linux", PrivateOriginForm::custom_scheme, true};
inline constexpr PlatformConventions kWindowsConventions{"windows", PrivateOriginForm::localhost_subdomain, false};

class WebEngine {
 public:
  virtual ~WebEngine() = default;

  // The engine's conventions; the same answer for the backend's whole life.
  virtual PlatformConventions conventions() const = 0;

  // The private URL schemes every web view will use must be known before
  // the first web view exists (engines register them process-wide).
  virtual void declare_schemes(std::span<const std::string> names) { (void)names; }

  // Creates the web view that fills window `window` and navigates it. A
  // failure found later is reported as WebViewCreationFailed.
  virtual Result<void> create_webview(WindowId window, WebViewSpec spec) = 0;

  // Runs `script` in the main frame's page world of `window`'s web view.
  virtual void evaluate_script(WindowId window, std::string script) = 0;

  // Hands `text`, a callback text as the message route's replies are
  // written (kind, callback ids, a line feed, the value), to the page of
  // `window`'s web view: to the document the shell was last told of
  // (DocumentCommitted) and to no other. What would reach a later document
  // is dropped, as a late reply is. The page reads the value with
  // JSON.parse, so its keys are plain own properties.
  virtual void send_to_page(WindowId window, std::string text) = 0;

  // Navigates `window`'s web view to `url`.
  virtual Result<void> load_url(WindowId window, const std::string& url) = 0;
  // Loads the current page again, starting a new web process when the old
  // one has ended.
  virtual Result<void> reload(WindowId window) = 0;
  // Ends the web process, as the program asking: no WebProcessEnd follows,
  // but replies still owed to the ended document are dropped as after an
  // end that was not asked. The page stays frozen until load_url() or
  // reload(). (Capabilities::process_control)
  virtual Result<void> end_web_process(WindowId window) = 0;

  // The web view's rectangle; its position is relative to the top-left of
  // its window's client area.
  virtual std::optional<PhysicalRect> webview_bounds(WindowId window) const = 0;
  // Opens the web view's inspector, or closes it when open. Does nothing
  // unless the web view's WebViewSpec enables dev tools.
  // (Capabilities::inspector)
  virtual Result<void> toggle_inspector(WindowId window) = 0;
};

}  // namespace kestrel
