#pragma once
// The platform interface: the event loop, native windows and their web
// views. The shell above it is platform-free; a backend (GTK + WebKitGTK,
// Win32, or the headless null backend for tests) implements it.
//
// Threading: every member is called on the UI thread, except post() and
// decode_image(), which any thread may call. Every callback the backend
// makes runs on the UI thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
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

// An RGBA image that owns its pixels.
struct DecodedImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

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

struct WebViewSpec {
  std::string label;
  std::string url;  // the resolved start URL
  // The application's identifier: names the profile folder of backends
  // that pick their own (see PlatformConventions::shell_profile_folders).
  std::string app_identifier;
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
  // Called with the document's URL when the web view commits a new
  // document (a navigation or a reload): what the shell held for the old
  // document is to be dropped.
  std::function<void(const std::string& url)> on_new_document;
  // Called when the web view's web process ended without the program
  // asking (not when the web view closes). Nothing more arrives from the
  // dead document; its page stays frozen until load_url() or reload().
  std::function<void(const WebProcessEnd&)> on_process_ended;
  // Called each time the web view's web process stops answering, and again
  // when it answers once more. The backend only reports; the shell decides
  // when to end_web_process().
  std::function<void(const WebProcessResponsiveness&)> on_responsiveness_changed;
  // Called when a main-frame load fails; the engine's own error page is not
  // shown then. A load cancelled by another navigation, or turned into a
  // download or stopped by policy, is not a failure.
  std::function<void(const LoadFailure&)> on_load_failed;
  // Files dragged from the desktop are caught and reported as FileDrag
  // window events instead of reaching the page as browser drag and drop.
  bool catch_file_drops = false;
};

// ---- Window queries, monitors, pointer and window actions: types ----
// Positions and sizes here are physical pixels; positions are in desktop
// coordinates (the origin is the top-left of the whole desktop) unless a
// member says otherwise.

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
  friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// A point on the desktop; the pointer may sit between physical pixels
// when the scale factor is not 1.
struct DesktopPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const DesktopPoint&, const DesktopPoint&) = default;
};

// A window as it is now. "Inner" is the client area the web view fills;
// "outer" includes the frame the window manager draws.
struct WindowState {
  PhysicalRect inner;
  PhysicalRect outer;
  double scale_factor = 1;
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool enabled = true;  // accepts input
  bool always_on_top = false;
  Theme theme = Theme::light;  // the colour scheme the window is drawn with
};

struct Monitor {
  std::optional<std::string> name;  // e.g. the connector; absent when the system gives none
  PhysicalRect bounds;
  PhysicalRect work_area;  // the bounds less panels and docks
  double scale_factor = 1;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// ---- Events out of the backend ----
// What happens to a window, reported to the shell on the UI thread as it
// happens. Sizes are the client area's, positions the window's outer
// top-left on the desktop, physical pixels.

struct WindowResized {
  PhysicalSize size;
};
struct WindowMoved {
  PhysicalPosition position;
};
struct WindowFocusChanged {
  bool focused = false;
};
struct WindowScaleChanged {
  double scale_factor = 1;
  PhysicalSize size;
};
struct WindowThemeChanged {
  Theme theme = Theme::light;
};
// The user asked to close the window and it is closing: told, not asked.
struct WindowCloseRequested {};
// Files dragged from the desktop over a web view that catches file drops.
struct FileDrag {
  enum class Phase { enter, over, drop, leave };
  Phase phase = Phase::enter;
  std::vector<std::string> paths;  // local paths; given on enter and drop
  PhysicalPosition position;       // within the web view; not given on leave
};
using WindowEvent = std::variant<WindowResized, WindowMoved, WindowFocusChanged, WindowScaleChanged,
                                 WindowThemeChanged, WindowCloseRequested, FileDrag>;
using WindowEventHandler = std::function<void(const WindowEvent&)>;

// ---- Menus: types ----
// What a backend shows as a window's menu bar or a popup menu. The shell
// keeps the menus themselves; a backend gets plain copies of what to show,
// and every change after that as it happens.

// Names one item (or menu) of the shell's for as long as it lives; the
// shell never reuses one. A backend shows an item once per place it sits
// in (an item in two menus, a menu both a popup and a bar) and keeps every
// copy in step.
using MenuItemHandle = std::uint64_t;

enum class MenuKind { menu, submenu, item, check, icon, predefined };

// Items whose action is the system's own: the backend does it, the page is
// not told.
enum class PredefinedMenuItem {
  separator,
  copy,
  cut,
  paste,
  select_all,
  undo,
  redo,
  minimize,
  maximize,
  fullscreen,
  hide,
  close_window,
  quit,
  about,
};

// A key with modifiers that activates a menu item. `key` is the character
// the key types for keys that type one ("S" for the S key, "5", ",", "+"),
// else its name: "F1" to "F24", "Space", "Tab", "Enter", "Escape",
// "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
// "Up", "Down", "Left", "Right".
struct MenuAccelerator {
  bool cmd_or_ctrl = false;  // the system's usual command key: Control on Linux
  bool super = false;        // Super, also named Cmd, Command and Meta
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  std::string key;
  friend bool operator==(const MenuAccelerator&, const MenuAccelerator&) = default;
};

// What an item shows; each kind reads the members that apply to it.
struct MenuItemState {
  std::string text;
  bool enabled = true;
  bool checked = false;                          // check items
  std::optional<MenuAccelerator> accelerator;    // items, check and icon items
  std::shared_ptr<const DecodedImage> icon;      // icon items; null for none
};

// What the About item's dialog names.
struct AboutDetails {
  std::string name;
  std::string version;
};

// A menu, submenu or item with what it holds, as it is to be shown.
struct MenuEntry {
  MenuItemHandle handle = 0;
  MenuKind kind = MenuKind::item;
  PredefinedMenuItem predefined = PredefinedMenuItem::separator;  // predefined items
  MenuItemState state;
  std::vector<MenuEntry> items;         // a menu's or submenu's, in order
  std::optional<AboutDetails> about;    // the About item's
};

// The user chose an item of a shown menu. The path runs from the shown
// menu's handle to the item's, through the submenus the item was reached
// by.
struct MenuActivation {
  std::vector<MenuItemHandle> path;
  std::optional<bool> checked;  // a check item's state after the choice
};
using MenuActivationHandler = std::function<void(const MenuActivation&)>;

// start_dragging's error when the press it would hand over is already over.
inline constexpr std::string_view kNoHeldButtonText = "no pointer button is held down over the window";

using WindowId = std::uint64_t;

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

class Platform {
 public:
  virtual ~Platform() = default;

  // The engine's conventions; the same answer for the backend's whole life.
  virtual PlatformConventions conventions() const = 0;

  // The private URL schemes every web view will use must be known before the
  // first web view exists (engines register them process-wide).
  virtual void declare_schemes(std::span<const std::string> names) { (void)names; }

  // Creates the event loop and windowing runtime (e.g. connects to the
  // display). Called once, before anything else.
  virtual Result<void> init() = 0;

  // Runs the event loop; `on_ready` is called once when it runs. Returns the
  // exit status given to exit().
  virtual int run(std::function<void()> on_ready) = 0;

  // Ends the loop; run() then returns `status`. The first call of a run
  // decides the status; later calls in the same run do not change it.
  virtual void exit(int status) = 0;

  // Queues `task` to run on the UI thread. Safe from any thread. A task
  // still queued when the backend is destroyed never runs.
  virtual void post(std::function<void()> task) = 0;

  // Creates a native window from `def` with `icon` (if any).
  // `on_destroyed` runs after the user (or the system) has closed it.
  virtual Result<WindowId> create_window(const WindowDefinition& def, const Image* icon,
                                         std::function<void()> on_destroyed) = 0;

  // Creates the web view that fills window `window` and navigates it.
  virtual Result<void> create_webview(WindowId window, WebViewSpec spec) = 0;

  // Runs `script` in the main frame's page world of the web view `label`.
  virtual void evaluate_script(std::string_view webview_label, std::string script) = 0;

  // Hands `text`, a callback text as the message route's replies are
  // written (kind, callback ids, a line feed, the value), to the page of web
  // view `label`: to the document the shell was last told of
  // (WebViewSpec::on_new_document) and to no other. What would reach a
  // later document is dropped, as a late reply is. The page reads the
  // value with JSON.parse, so its keys are plain own properties.
  virtual void send_to_page(std::string_view webview_label, std::string text) = 0;

  // Navigates web view `label` to `url`; an error for an unknown label.
  virtual Result<void> load_url(std::string_view webview_label, const std::string& url) = 0;
  // Loads web view `label`'s current page again, starting a new web process
  // when the old one has ended; an error for an unknown label.
  virtual Result<void> reload(std::string_view webview_label) = 0;
  // Ends web view `label`'s web process, as the program asking: no
  // on_process_ended follows, but replies still owed to the ended document
  // are dropped as after an end that was not asked. The page stays frozen
  // until load_url() or reload(); an error for an unknown label.
  virtual Result<void> end_web_process(std::string_view webview_label) = 0;

  // Runs `task` once on the UI thread after `delay`. UI thread only; a task
  // still waiting when the backend goes never runs.
  virtual void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) = 0;

  // `on_back` runs on the UI thread each time the system reports that the
  // network has become reachable again (replacing any earlier handler).
  // Backends that cannot tell never call it.
  virtual void watch_network(std::function<void()> on_back) = 0;

  // Closes every window as if the user had closed it. Backends also do this
  // on SIGTERM and SIGINT, so the web profile is flushed on those signals.
  virtual void close_all_windows() = 0;

  // Where window `window` reports its events from now on (replacing any
  // earlier handler). Set right after create_window, before the loop runs
  // again, so that no event is missed.
  virtual void set_window_event_handler(WindowId window, WindowEventHandler handler) = 0;

  // ---- Window queries ----
  // Each gives nothing when `window` does not exist.
  virtual std::optional<std::string> window_title(WindowId window) const = 0;
  virtual std::optional<WindowState> window_state(WindowId window) const = 0;
  // The web view `label`'s rectangle; its position is relative to the top-left
  // of its window's client area.
  virtual std::optional<PhysicalRect> webview_bounds(std::string_view webview_label) const = 0;

  // ---- Monitors ----
  // In the system's order.
  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  // The monitor that holds the largest part of the window.
  virtual std::optional<Monitor> window_monitor(WindowId window) const = 0;

  // ---- Pointer ----
  virtual std::optional<DesktopPoint> cursor_position() const = 0;

  // ---- Window actions ----
  // Maximises the window, or restores it when it is maximised.
  virtual Result<void> toggle_maximize(WindowId window) = 0;
  // Hands the pointer press that is still held over the window to the
  // window manager as a user move of the window; an error when no button is
  // held.
  virtual Result<void> start_dragging(WindowId window) = 0;
  // Opens the web view's inspector, or closes it when open. Does nothing
  // unless the web view's WebViewSpec enables dev tools; an error for an unknown
  // label.
  virtual Result<void> toggle_inspector(std::string_view webview_label) = 0;

  // ---- Menus ----
  // Items the user chooses are reported to the handler given with the menu
  // they were chosen in, except predefined items, which the backend carries
  // out itself. Updates name items by handle and reach every place the
  // item is shown; a handle shown nowhere is ignored.

  // Shows `bar` as window `window`'s menu bar, above its web view, in place
  // of any bar it had; without `bar`, the window has no bar.
  virtual Result<void> set_menu_bar(WindowId window, std::optional<MenuEntry> bar,
                                    MenuActivationHandler on_activate) = 0;
  // Opens `menu` over window `window`'s web view at `position` (physical
  // pixels from the web view's top-left), or at the pointer when absent.
  virtual Result<void> popup_menu(WindowId window, MenuEntry menu, std::optional<PhysicalPosition> position,
                                  MenuActivationHandler on_activate) = 0;
  // The menu or submenu `container` now holds `items`.
  virtual void set_menu_items(MenuItemHandle container, const std::vector<MenuEntry>& items) = 0;
  // Item `item` now shows `state`.
  virtual void update_menu_item(MenuItemHandle item, const MenuItemState& state) = 0;

  // ---- Images ----

  // Decodes the contents of a PNG or ICO file. Bytes come from pages and
  // are hostile: anything else, anything malformed and anything larger than
  // the shell allows is an error text, never a crash. Runs on any thread
  // (the image group decodes on workers), so it reads no backend state.
  virtual Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) const = 0;
};

// The GTK + WebKitGTK backend.
std::unique_ptr<Platform> make_gtk_platform();

// The Win32 backend.
std::unique_ptr<Platform> make_win32_platform();

// A headless backend: no windows are shown; web views record what they were
// given. For tests and for tools that must run without a display.
class NullPlatform;
std::unique_ptr<NullPlatform> make_null_platform();

}  // namespace kestrel
