// The resources group: a page lets go of a native object it holds.
#include "plugins/command_group.hpp"
#include "plugins/groups.hpp"

namespace kestrel {

namespace {

void close(ShellHandle& shell, CommandRequest& request) {
  auto rid = u32_argument(request, request.command, "rid");
  if (!rid) return request.reject(rid.error().message);
  if (auto r = shell.resources().close(request.webview_label, *rid); !r) return request.reject(r.error().message);
  request.resolve(nullptr);
}

}  // namespace

std::unique_ptr<Plugin> make_resources_group() {
  return std::make_unique<CommandGroup>("resources", CommandGroup::Table{{"close", close}});
}

}  // namespace kestrel
