/*
 * Turns each window change or file drag into the name and JSON payload that pages receive. The
 * overloads are pure conversions without shared state; the shell's event routing picks one by the
 * event's type and emits the result under the window's label. Events with nothing to tell carry a
 * null payload.
 */
#include "shell/shell_events.hpp"

namespace kestrel {

namespace {

using nlohmann::json;

json to_json(PhysicalSize size) { return {{"width", size.width}, {"height", size.height}}; }
json to_json(PhysicalPosition position) { return {{"x", position.x}, {"y", position.y}}; }

}  // namespace

ShellEvent shell_event_for(const WindowResized& e) { return {"kestrel://resize", to_json(e.size)}; }
ShellEvent shell_event_for(const WindowMoved& e) { return {"kestrel://move", to_json(e.position)}; }
ShellEvent shell_event_for(const WindowFocusChanged& e) {
  return {e.focused ? "kestrel://focus" : "kestrel://blur", nullptr};
}
ShellEvent shell_event_for(const WindowScaleChanged& e) {
  return {"kestrel://scale-change", {{"scaleFactor", e.scale_factor}, {"size", to_json(e.size)}}};
}
ShellEvent shell_event_for(const WindowThemeChanged& e) {
  return {"kestrel://theme-changed", e.theme == Theme::dark ? "dark" : "light"};
}
ShellEvent shell_event_for(const WindowCloseRequested&) { return {"kestrel://close-requested", nullptr}; }
ShellEvent shell_event_for(const FileDrag& e) {
  switch (e.phase) {
    case FileDrag::Phase::enter:
      return {"kestrel://drag-enter", {{"paths", e.paths}, {"position", to_json(e.position)}}};
    case FileDrag::Phase::over:
      // Carries no paths, unlike enter and drop, so a page that needs them while the drag moves
      // has to keep those from drag-enter.
      return {"kestrel://drag-over", {{"position", to_json(e.position)}}};
    case FileDrag::Phase::drop:
      return {"kestrel://drag-drop", {{"paths", e.paths}, {"position", to_json(e.position)}}};
    case FileDrag::Phase::leave:
      // Leaves the switch for the return below, which gives the function a result on every path.
      break;
  }
  return {"kestrel://drag-leave", nullptr};
}

}  // namespace kestrel
