#pragma once
// The shell's event system, as native code sees it. Pages listen to and emit
// named events through the `event` command group; native code reaches the
// same listeners here, and hears what pages emit.
//
// Who hears an event: `emit` reaches every listener of its name; `emit_to`
// reaches the listeners whose own target matches the one given. Targets
// match when either is `any`; when both are `app`; or when both carry the
// same label and their kinds are equal, or one is `any_label`, or one is
// `webview_window` (a window and its web view share their label). The
// shell's own window events (`kestrel://resize`, ...) are emitted to
// `webview_window` with the window's label.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kestrel/result.hpp"

namespace kestrel {

struct EventTarget {
  enum class Kind { any, any_label, app, window, webview, webview_window };
  Kind kind = Kind::any;
  std::string label;  // for any_label, window, webview and webview_window

  friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

// Whether a listener registered with `listener` hears an event emitted to
// `emitted` (the rule above).
bool event_target_matches(const EventTarget& listener, const EventTarget& emitted);

// Event names are non-empty and hold only ASCII letters, digits, `-`, `/`,
// `:` and `_`.
bool is_valid_event_name(std::string_view name);
inline constexpr std::string_view kInvalidEventNameText =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// One event as a native listener receives it.
struct Event {
  std::string name;
  nlohmann::json payload;
  // The label of the web view whose page emitted it; empty for native emits.
  std::string source_webview;
};

using EventHandler = std::function<void(const Event&)>;
using EventListenerId = std::uint64_t;

// Reached through ShellHandle::events(). Every member may be called from any
// thread; pages get their deliveries, and native handlers run, on the UI
// thread.
class EventHub {
 public:
  virtual ~EventHub() = default;
  // An invalid name is an error and nothing is delivered.
  virtual Result<void> emit(std::string_view event, nlohmann::json payload) = 0;
  virtual Result<void> emit_to(const EventTarget& target, std::string_view event, nlohmann::json payload) = 0;
  // `handler` hears `event` from pages and from native code whenever the
  // emit's target matches `target`, until unlisten.
  virtual Result<EventListenerId> listen(std::string_view event, EventTarget target, EventHandler handler) = 0;
  virtual void unlisten(EventListenerId id) = 0;
};

}  // namespace kestrel
