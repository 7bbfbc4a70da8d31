// The window group: what a page may learn about the shell's windows and the
// monitors they are on, plus the two actions its drag regions need. Every
// command but get_all_windows and monitor_from_point targets the window
// `label`; without a label, the caller's own window.
#include "core/json_errors.hpp"
#include "kestrel_js/scripts.hpp"
#include "plugins/command_group.hpp"
#include "plugins/groups.hpp"

namespace kestrel {

namespace {

using nlohmann::json;

constexpr std::string_view kWindowNotFound = "window not found";

// Looked up afresh on every command, so no WindowId outlives the request that used it. Only an
// absent label falls back to the caller's window: an argument that cannot be read returns its own
// error, and a label that names no window returns kWindowNotFound.
Result<WindowId> target_window(ShellHandle& shell, const CommandRequest& request) {
  auto label = optional_string_argument(request, request.command, "label");
  if (!label) return label.error();
  auto id = shell.window_id(label->value_or(request.window_label));
  if (!id) return Error{std::string(kWindowNotFound)};
  return *id;
}

// Any JSON number will do, so 100 and 100.5 both arrive as a double, while the string "100" is
// refused with the shared type error that names the command and the key.
Result<double> number_argument(const CommandRequest& request, std::string_view key) {
  auto value = argument(request, request.command, key);
  if (!value) return value.error();
  if (!(*value)->is_number()) {
    return argument_error(request.command, key, invalid_type_text(**value, "f64"));
  }
  return (*value)->get<double>();
}

// These overloads return their json, unlike the two-argument to_json hook that nlohmann::json
// looks up by itself, so each value has to be passed through them by name. The keys are what the
// page reads: renaming one changes the reply.
json to_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }
json to_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }

// A monitor without a name still carries the "name" key, with null as its value, so the reply has
// the same shape for every monitor.
json to_json(const Monitor& monitor) {
  return {{"name", monitor.name ? json(*monitor.name) : json()},
          {"position", to_json(monitor.bounds.position)},
          {"size", to_json(monitor.bounds.size)},
          {"workArea", {{"position", to_json(monitor.work_area.position)}, {"size", to_json(monitor.work_area.size)}}},
          {"scaleFactor", monitor.scale_factor}};
}

// An empty optional turns into null, so a missing monitor is a normal answer and not a rejected
// command.
json to_json(const std::optional<Monitor>& monitor) { return monitor ? to_json(*monitor) : json(); }

constexpr std::string_view kWindowPositionFeature = "the window position";

// The left and top edges belong to the rectangle, the right and bottom ones do not, so a point on
// the border of two adjoining monitors is in one only. With x 0 and width 1920, 1919.5 is inside
// and 1920 falls to the neighbour that starts there. The sums are made in double: a monitor at x
// -1920 with width 1920 ends at 0, with no integer arithmetic that could wrap.
bool contains(const PhysicalRect& rect, DesktopPoint point) {
  return point.x >= rect.position.x && point.y >= rect.position.y &&
         point.x < double(rect.position.x) + rect.size.width && point.y < double(rect.position.y) + rect.size.height;
}

// A command that answers from the target window's current state.
CommandGroup::Handler state_query(std::function<json(const WindowState&)> answer) {
  // The handler is stored in the command table and runs long after state_query has returned, so it
  // owns `answer` instead of referring to it.
  return [answer = std::move(answer)](ShellHandle& shell, CommandRequest& request) {
    auto id = target_window(shell, request);
    if (!id) return request.reject(id.error().message);
    auto state = shell.platform().window_system().window_state(*id);
    // The label lookup and the window system are asked one after the other, so an id that was just
    // found can still have no state; the page gets the same text in both cases.
    if (!state) return request.reject(kWindowNotFound);
    request.resolve(answer(*state));
  };
}

// A command that needs what the backend may lack: elsewhere it answers with
// the refusal every backend shares.
CommandGroup::Handler needs(bool Capabilities::*capability, std::string_view feature, CommandGroup::Handler handler) {
  // `feature` is kept as a view, so its text must live as long as the handler; pass literals or
  // constants, as the table below does.
  return [capability, feature, handler = std::move(handler)](ShellHandle& shell, CommandRequest& request) {
    // Tested before the wrapped handler sees the request, so on a backend without the capability
    // the page gets the refusal even when its label names no window.
    if (!(shell.capabilities().*capability)) return request.reject(unsupported_text(feature));
    handler(shell, request);
  };
}

// Turns one bool of WindowState into a whole command: flag(&WindowState::focused) replies true or
// false, with the label check and the missing window handled by state_query.
CommandGroup::Handler flag(bool WindowState::*member) {
  return state_query([member](const WindowState& state) { return json(state.*member); });
}

// A command about the whole desktop that still checks its label, so a page
// that names a window that is gone learns so.
CommandGroup::Handler desktop_query(json (*answer)(WindowSystem&)) {
  // `answer` is a plain function pointer, so only a lambda without captures fits; all it needs
  // comes in through the WindowSystem.
  return [answer](ShellHandle& shell, CommandRequest& request) {
    if (auto id = target_window(shell, request); !id) return request.reject(id.error().message);
    request.resolve(answer(shell.platform().window_system()));
  };
}

void title(ShellHandle& shell, CommandRequest& request) {
  auto id = target_window(shell, request);
  if (!id) return request.reject(id.error().message);
  auto text = shell.platform().window_system().window_title(*id);
  if (!text) return request.reject(kWindowNotFound);
  request.resolve(*text);
}

// Nothing is rejected once the window is found: the optional overload of to_json answers null when
// there is no monitor.
void current_monitor(ShellHandle& shell, CommandRequest& request) {
  auto id = target_window(shell, request);
  if (!id) return request.reject(id.error().message);
  request.resolve(to_json(shell.platform().window_system().window_monitor(*id)));
}

// Null when no monitor holds the point (between or beside monitors).
void monitor_from_point(ShellHandle& shell, CommandRequest& request) {
  // x is read before y, so a request that lacks both is told about x.
  auto x = number_argument(request, "x");
  if (!x) return request.reject(x.error().message);
  auto y = number_argument(request, "y");
  if (!y) return request.reject(y.error().message);
  std::optional<Monitor> found;
  for (auto& monitor : shell.platform().window_system().monitors()) {
    if (contains(monitor.bounds, DesktopPoint{*x, *y})) {
      // The entry has been moved from, so the loop must end here. Stopping also settles overlaps:
      // where mirrored monitors share an area, the first in the list is the answer.
      found = std::move(monitor);
      break;
    }
  }
  request.resolve(to_json(found));
}

void cursor_position(ShellHandle& shell, CommandRequest& request) {
  // The id is only checked and then dropped; the position is not made relative to that window.
  if (auto id = target_window(shell, request); !id) return request.reject(id.error().message);
  auto point = shell.platform().window_system().cursor_position();
  // The capability tells what the backend can do in general, so a single reading may still come
  // back empty and is then rejected, not answered with a made-up point.
  if (!point) return request.reject("the pointer position is not available");
  request.resolve({{"x", point->x}, {"y", point->y}});
}

// Reads no arguments and replies with labels only; a page passes one back as `label` to ask about
// that window.
void get_all_windows(ShellHandle& shell, CommandRequest& request) { request.resolve(shell.window_labels()); }

// Does nothing, and says nothing, for a window the user could not maximise
// either: the double click on a drag region is then simply ignored.
void internal_toggle_maximize(ShellHandle& shell, CommandRequest& request) {
  auto id = target_window(shell, request);
  if (!id) return request.reject(id.error().message);
  auto state = shell.platform().window_system().window_state(*id);
  if (!state) return request.reject(kWindowNotFound);
  // Both flags have to be set. A window with maximizable true and resizable false is left as it is
  // and the page gets the same null as after a real toggle; only a toggle that was tried and
  // failed is reported.
  if (state->resizable && state->maximizable) {
    if (auto toggled = shell.platform().window_system().toggle_maximize(*id); !toggled) {
      return request.reject(toggled.error().message);
    }
  }
  request.resolve(nullptr);
}

void start_dragging(ShellHandle& shell, CommandRequest& request) {
  auto id = target_window(shell, request);
  if (!id) return request.reject(id.error().message);
  // needs has already turned away backends that cannot drag at all, so an error here concerns this
  // one attempt.
  if (auto started = shell.platform().window_system().start_dragging(*id); !started) return request.reject(started.error().message);
  request.resolve(nullptr);
}

}  // namespace

// Builds the table from command name to handler. Where the wrappers are nested, needs is
// outermost, so the capability is tested first, then the label, then the state. Positions depend
// on a capability but sizes do not, so inner_size and outer_size are answered on every backend.
// The drag_region script is handed over with the table, since it is the page's side of
// internal_toggle_maximize and start_dragging.
std::unique_ptr<Plugin> make_window_group() {
  return std::make_unique<CommandGroup>(
      "window",
      CommandGroup::Table{
          {"title", title},
          {"inner_position", needs(&Capabilities::window_position, kWindowPositionFeature,
                                   state_query([](const WindowState& s) { return to_json(s.inner.position); }))},
          {"outer_position", needs(&Capabilities::window_position, kWindowPositionFeature,
                                   state_query([](const WindowState& s) { return to_json(s.outer.position); }))},
          {"inner_size", state_query([](const WindowState& s) { return to_json(s.inner.size); })},
          {"outer_size", state_query([](const WindowState& s) { return to_json(s.outer.size); })},
          {"scale_factor", state_query([](const WindowState& s) { return json(s.scale_factor); })},
          {"theme", state_query([](const WindowState& s) { return json(s.theme == Theme::dark ? "dark" : "light"); })},
          {"is_fullscreen", flag(&WindowState::fullscreen)},
          {"is_minimized", flag(&WindowState::minimized)},
          {"is_maximized", flag(&WindowState::maximized)},
          {"is_focused", flag(&WindowState::focused)},
          {"is_decorated", flag(&WindowState::decorated)},
          {"is_resizable", flag(&WindowState::resizable)},
          {"is_maximizable", flag(&WindowState::maximizable)},
          {"is_minimizable", flag(&WindowState::minimizable)},
          {"is_closable", flag(&WindowState::closable)},
          {"is_visible", flag(&WindowState::visible)},
          {"is_enabled", flag(&WindowState::enabled)},
          {"is_always_on_top", flag(&WindowState::always_on_top)},
          {"current_monitor", current_monitor},
          {"primary_monitor", desktop_query([](WindowSystem& p) { return to_json(p.primary_monitor()); })},
          {"available_monitors",
           desktop_query([](WindowSystem& p) {
             // Starts as an array on purpose: a default json is null and would stay null with no
             // monitors, where the page expects an empty list.
             json list = json::array();
             for (const auto& monitor : p.monitors()) list.push_back(to_json(monitor));
             return list;
           })},
          {"cursor_position", needs(&Capabilities::cursor_position, "the pointer position", cursor_position)},
          {"monitor_from_point", monitor_from_point},
          {"get_all_windows", get_all_windows},
          {"internal_toggle_maximize", internal_toggle_maximize},
          {"start_dragging", needs(&Capabilities::window_dragging, "window dragging", start_dragging)},
      },
      js::drag_region);
}

}  // namespace kestrel
