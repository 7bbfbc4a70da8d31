// The null backend's window queries, monitors, pointer and window actions:
// it reports what tests set and records the actions asked of it.
#include <algorithm>
#include <cmath>

#include "kestrel/null_platform.hpp"

namespace kestrel {

namespace {

// Rounds to the nearest pixel, 2.5 to 3. Negative sizes become 0 before the unsigned cast.
std::uint32_t to_pixels(double logical) { return static_cast<std::uint32_t>(std::lround(std::max(logical, 0.0))); }

// Length that two spans share: 0 to 100 and 60 to 160 give 100 - 60 = 40. Spans that do not meet
// would come out negative, and two negatives would multiply into a positive area, hence the floor
// of 0. 64 bits keep position plus size from overflowing.
std::int64_t overlap(std::int64_t a, std::int64_t a_len, std::int64_t b, std::int64_t b_len) {
  return std::max<std::int64_t>(0, std::min(a + a_len, b + b_len) - std::max(a, b));
}

}  // namespace

WindowState NullPlatform::initial_state(const WindowDefinition& def) {
  WindowState state;
  // Logical units are taken over as pixels one to one, and a missing coordinate becomes 0.
  state.inner.position = {static_cast<std::int32_t>(std::lround(def.x.value_or(0))),
                          static_cast<std::int32_t>(std::lround(def.y.value_or(0)))};
  state.inner.size = {to_pixels(def.width), to_pixels(def.height)};
  state.outer = state.inner;
  state.fullscreen = def.fullscreen;
  state.maximized = def.maximized;
  // A hidden window does not start focused, even if the definition asks for focus.
  state.focused = def.visible && def.focus;
  state.decorated = def.decorations;
  state.resizable = def.resizable;
  state.maximizable = def.maximizable;
  state.minimizable = def.minimizable;
  state.closable = def.closable;
  state.visible = def.visible;
  state.always_on_top = def.always_on_top;
  state.theme = def.theme.value_or(Theme::light);
  return state;
}

std::optional<WindowState> NullPlatform::window_state(WindowId window) const {
  auto it = windows_.find(window);
  // A closed window stays in the map with open false, so finding it is not enough.
  if (it == windows_.end() || !it->second.open) return std::nullopt;
  return it->second.state;
}

std::optional<PhysicalRect> NullPlatform::webview_bounds(WindowId window) const {
  const WebView* view = webview_of(window);
  if (view == nullptr) return std::nullopt;
  return view->bounds;
}

std::optional<Monitor> NullPlatform::primary_monitor() const {
  // The index is checked against the list on each call, so one past its end yields nothing.
  if (!primary_index || *primary_index >= monitor_list.size()) return std::nullopt;
  return monitor_list[*primary_index];
}

// The monitor that holds the largest part of the window's frame.
std::optional<Monitor> NullPlatform::window_monitor(WindowId window) const {
  auto state = window_state(window);
  if (!state) return std::nullopt;
  const PhysicalRect& w = state->outer;
  std::optional<Monitor> best;
  std::int64_t best_area = 0;
  for (const auto& monitor : monitor_list) {
    const PhysicalRect& m = monitor.bounds;
    const std::int64_t area = overlap(w.position.x, w.size.width, m.position.x, m.size.width) *
                              overlap(w.position.y, w.size.height, m.position.y, m.size.height);
    // Strictly greater: on a tie the monitor listed first stays, and a window that touches no
    // monitor, with area 0, yields nothing.
    if (area > best_area) {
      best_area = area;
      best = monitor;
    }
  }
  return best;
}

Result<void> NullPlatform::toggle_maximize(WindowId window) {
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.open) return Error{"no such window"};
  it->second.state.maximized = !it->second.state.maximized;
  return {};
}

Result<void> NullPlatform::start_dragging(WindowId window) {
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.open) return Error{"no such window"};
  // A drag needs a held button; a refused one is not counted.
  if (!button_held) return Error{std::string(kNoHeldButtonText)};
  ++it->second.drags_started;
  return {};
}

Result<void> NullPlatform::toggle_inspector(WindowId window) {
  WebView* view = webview_of(window);
  if (view == nullptr) return Error{"no web view in window " + std::to_string(window)};
  // With devtools off or unset the call still succeeds, but the inspector stays as it was.
  if (view->spec.devtools.value_or(false)) view->inspector_open = !view->inspector_open;
  return {};
}

}  // namespace kestrel
