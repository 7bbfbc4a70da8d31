// The webview group: the shell's web views, where each sits in its window,
// and the inspector. Commands that target a web view take `label`; without
// one, the caller's own web view.
#include "plugins/command_group.hpp"
#include "plugins/groups.hpp"

namespace kestrel {

namespace {

using nlohmann::json;

constexpr std::string_view kWebviewNotFound = "webview not found";

// The window that holds the target web view: one web view a window, under
// the window's label.
Result<WindowId> target_webview(ShellHandle& shell, const CommandRequest& request) {
  auto label = optional_string_argument(request, request.command, "label");
  if (!label) return label.error();
  std::string wanted = label->value_or(request.webview_label);
  for (const auto& view : shell.webviews()) {
    if (view.label != wanted) continue;
    if (auto id = shell.window_id(view.window_label)) return *id;
  }
  return Error{std::string(kWebviewNotFound)};
}

// A command that answers from the target web view's rectangle.
CommandGroup::Handler bounds_query(json (*answer)(const PhysicalRect&)) {
  return [answer](ShellHandle& shell, CommandRequest& request) {
    auto window = target_webview(shell, request);
    if (!window) return request.reject(window.error().message);
    auto bounds = shell.platform().web_engine().webview_bounds(*window);
    if (!bounds) return request.reject(kWebviewNotFound);
    request.resolve(answer(*bounds));
  };
}

void get_all_webviews(ShellHandle& shell, CommandRequest& request) {
  json list = json::array();
  for (const auto& view : shell.webviews()) list.push_back({{"label", view.label}, {"windowLabel", view.window_label}});
  request.resolve(list);
}

// The platform leaves the inspector shut for a web view whose definition
// does not enable dev tools; the page is not told, as a menu item would not
// tell it either.
void internal_toggle_devtools(ShellHandle& shell, CommandRequest& request) {
  auto window = target_webview(shell, request);
  if (!window) return request.reject(window.error().message);
  if (!shell.capabilities().inspector) return request.reject(unsupported_text("the inspector"));
  if (auto toggled = shell.platform().web_engine().toggle_inspector(*window); !toggled) {
    return request.reject(toggled.error().message);
  }
  request.resolve(nullptr);
}

}  // namespace

std::unique_ptr<Plugin> make_webview_group() {
  return std::make_unique<CommandGroup>(
      "webview", CommandGroup::Table{
                     {"get_all_webviews", get_all_webviews},
                     {"webview_position", bounds_query([](const PhysicalRect& r) -> json {
                        return {{"x", r.position.x}, {"y", r.position.y}};
                      })},
                     {"webview_size", bounds_query([](const PhysicalRect& r) -> json {
                        return {{"width", r.size.width}, {"height", r.size.height}};
                      })},
                     {"internal_toggle_devtools", internal_toggle_devtools},
                 });
}

}  // namespace kestrel
