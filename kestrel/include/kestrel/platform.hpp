#pragma once
// The platform interface: the event loop, native windows and their web
// views. The shell above it is platform-free; a backend (GTK + WebKitGTK,
// later Win32, or the headless null backend for tests) implements it.
//
// Threading: every member is called on the UI thread, except post(), which
// any thread may call. Every callback the backend makes runs on the UI
// thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrel/result.hpp"
#include "kestrel/window_definition.hpp"

namespace kestrel {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// An RGBA image, 8 bits a channel, rows top to bottom; borrowed bytes.
struct Image {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A request for one of a web view's private URL schemes.
struct SchemeRequest {
  std::string uri;
  std::string method;  // "GET", "POST", ...
  HeaderList headers;
  std::string body;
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
};

struct WebViewSpec {
  std::string label;
  std::string url;  // the resolved start URL
  // Run at document start in the main frame of every document, in order.
  std::vector<std::string> scripts;
  // Profile folders; absent means the backend's default location.
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::filesystem::path> cache_dir;
  bool incognito = false;
  std::optional<bool> devtools;
  bool zoom_hotkeys = false;
  bool javascript_disabled = false;
  std::optional<std::string> user_agent;
  std::optional<std::string> proxy_url;
  std::optional<Color> background_color;
  bool transparent = false;
  std::vector<PrivateScheme> schemes;
  std::function<void(PageMessage)> on_message;
};

using WindowId = std::uint64_t;

class Platform {
 public:
  virtual ~Platform() = default;

  // The private URL schemes every web view will use must be known before the
  // first web view exists (engines register them process-wide).
  virtual void declare_schemes(std::span<const std::string> names) { (void)names; }

  // Creates the event loop and windowing runtime (e.g. connects to the
  // display). Called once, before anything else.
  virtual Result<void> init() = 0;

  // Runs the event loop; `on_ready` is called once when it runs. Returns the
  // exit status given to exit().
  virtual int run(std::function<void()> on_ready) = 0;

  // Ends the loop; run() then returns `status`.
  virtual void exit(int status) = 0;

  // Queues `task` to run on the UI thread. Safe from any thread.
  virtual void post(std::function<void()> task) = 0;

  // Creates a native window from `def` with `icon` (if any).
  // `on_destroyed` runs after the user (or the system) has closed it.
  virtual Result<WindowId> create_window(const WindowDefinition& def, const Image* icon,
                                         std::function<void()> on_destroyed) = 0;

  // Creates the web view that fills window `window` and navigates it.
  virtual Result<void> create_webview(WindowId window, WebViewSpec spec) = 0;

  // Runs `script` in the main frame's page world of the web view `label`.
  virtual void evaluate_script(std::string_view webview_label, std::string script) = 0;

  // Closes every window as if the user had closed it. Backends also do this
  // on SIGTERM and SIGINT, so the web profile is flushed on those signals.
  virtual void close_all_windows() = 0;

  // Window queries used by built-in commands.
  virtual std::optional<std::string> window_title(WindowId window) const = 0;
};

// The GTK + WebKitGTK backend.
std::unique_ptr<Platform> make_gtk_platform();

// A headless backend: no windows are shown; web views record what they were
// given. For tests and for tools that must run without a display.
class NullPlatform;
std::unique_ptr<NullPlatform> make_null_platform();

}  // namespace kestrel
