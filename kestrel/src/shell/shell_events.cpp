#include "shell/shell_events.hpp"

namespace kestrel {

namespace {

using nlohmann::json;

json to_json(PhysicalSize size) { return {{"width", size.width}, {"height", size.height}}; }
json to_json(PhysicalPosition position) { return {{"x", position.x}, {"y", position.y}}; }

struct Translate {
  ShellEvent operator()(const WindowResized& e) const { return {"kestrel://resize", to_json(e.size)}; }
  ShellEvent operator()(const WindowMoved& e) const { return {"kestrel://move", to_json(e.position)}; }
  ShellEvent operator()(const WindowFocusChanged& e) const {
    return {e.focused ? "kestrel://focus" : "kestrel://blur", nullptr};
  }
  ShellEvent operator()(const WindowScaleChanged& e) const {
    return {"kestrel://scale-change", {{"scaleFactor", e.scale_factor}, {"size", to_json(e.size)}}};
  }
  ShellEvent operator()(const WindowThemeChanged& e) const {
    return {"kestrel://theme-changed", e.theme == Theme::dark ? "dark" : "light"};
  }
  ShellEvent operator()(const WindowCloseRequested&) const { return {"kestrel://close-requested", nullptr}; }
  ShellEvent operator()(const FileDrag& e) const {
    switch (e.phase) {
      case FileDrag::Phase::enter:
        return {"kestrel://drag-enter", {{"paths", e.paths}, {"position", to_json(e.position)}}};
      case FileDrag::Phase::over:
        return {"kestrel://drag-over", {{"position", to_json(e.position)}}};
      case FileDrag::Phase::drop:
        return {"kestrel://drag-drop", {{"paths", e.paths}, {"position", to_json(e.position)}}};
      case FileDrag::Phase::leave:
        break;
    }
    return {"kestrel://drag-leave", nullptr};
  }
};

}  // namespace

ShellEvent shell_event_for(const WindowEvent& event) { return std::visit(Translate{}, event); }

}  // namespace kestrel
