// The event group: pages listen to, stop listening to and emit named events.
// A listener belongs to the web view whose page made it.
#include "core/event_target.hpp"
#include "core/json_errors.hpp"
#include "plugins/command_group.hpp"
#include "plugins/groups.hpp"

namespace kestrel {

namespace {

using nlohmann::json;

// Checks the name's form before a handler goes on to the bus, so a malformed one is rejected here
// with one fixed text, whichever command sent it.
Result<std::string> event_name(const CommandRequest& request) {
  auto name = string_argument(request, request.command, "event");
  if (!name) return name.error();
  if (!is_valid_event_name(*name)) return Error{std::string(kInvalidEventNameText)};
  return name;
}

// The parser knows neither the command nor the argument, so its message is wrapped again with both
// before it goes back to the page.
Result<EventTarget> target_argument(const CommandRequest& request) {
  auto value = argument(request, request.command, "target");
  if (!value) return value.error();
  auto target = event_target_from_json(**value);
  if (!target) return argument_error(request.command, "target", target.error().message);
  return target;
}

// An absent payload is null, as the page's `emit(name)` sends it.
json payload_argument(const CommandRequest& request) {
  // The body is a variant. A body that is not JSON, or not an object, counts as no payload and
  // gives null, not an error.
  const auto* args = std::get_if<json>(&request.body);
  if (args == nullptr || !args->is_object()) return nullptr;
  auto it = args->find("payload");
  return it == args->end() ? json() : *it;
}

// Holds no listeners itself. It checks arguments and passes the calling web view's label to the
// bus, which must outlive this group because only a reference is kept.
class EventGroup {
 public:
  explicit EventGroup(EventBus& bus) : bus_(bus) {}

  void listen(CommandRequest& request) {
    auto name = event_name(request);
    if (!name) return request.reject(name.error().message);
    auto target = target_argument(request);
    if (!target) return request.reject(target.error().message);
    auto handler = u32_argument(request, request.command, "handler");
    if (!handler) return request.reject(handler.error().message);
    // What the bus returns is the reply. Name, target and handler have all been checked by now, so
    // a rejected call registers nothing.
    request.resolve(bus_.listen_page(request.webview_label, std::move(*name), std::move(*target), *handler));
  }

  void unlisten(CommandRequest& request) {
    auto name = event_name(request);
    if (!name) return request.reject(name.error().message);
    auto id = u32_argument(request, request.command, "eventId");
    if (!id) return request.reject(id.error().message);
    // The caller's label goes along with the name and id. The reply is null whatever the bus finds
    // for them.
    bus_.unlisten_page(request.webview_label, *name, *id);
    request.resolve(nullptr);
  }

  // Serves both emit and emit_to. With `with_target` false, a `target` argument is not read and
  // the bus gets an empty optional; with it true, a missing or bad target rejects the call.
  void emit(CommandRequest& request, bool with_target) {
    auto name = event_name(request);
    if (!name) return request.reject(name.error().message);
    std::optional<EventTarget> target;
    if (with_target) {
      auto parsed = target_argument(request);
      if (!parsed) return request.reject(parsed.error().message);
      target = std::move(*parsed);
    }
    // The payload is read last and cannot fail, so nothing after this point rejects.
    bus_.emit_from_page(request.webview_label, std::move(*name), std::move(target), payload_argument(request));
    request.resolve(nullptr);
  }

 private:
  EventBus& bus_;
};

}  // namespace

std::unique_ptr<Plugin> make_event_group(EventBus& bus) {
  // Each handler below captures this pointer, so the group lives as long as the last handler does.
  auto group = std::make_shared<EventGroup>(bus);
  return std::make_unique<CommandGroup>(
      "event", CommandGroup::Table{
                   {"listen", [group](ShellHandle&, CommandRequest& r) { group->listen(r); }},
                   {"unlisten", [group](ShellHandle&, CommandRequest& r) { group->unlisten(r); }},
                   {"emit", [group](ShellHandle&, CommandRequest& r) { group->emit(r, false); }},
                   {"emit_to", [group](ShellHandle&, CommandRequest& r) { group->emit(r, true); }},
               });
}

}  // namespace kestrel
