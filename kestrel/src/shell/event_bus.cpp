/*
 * Keeps two lists of listeners, one for pages and one for native code, and brings each event to
 * those whose name and target match. Every emit ends in deliver, which moves the work to the UI
 * thread, picks the listeners under the lock and calls them after letting it go. One mutex guards
 * both lists and both id counters, so listeners may be added or removed from any thread.
 */
#include "shell/event_bus.hpp"

#include <algorithm>
#include <map>

#include "core/ipc_protocol.hpp"

namespace kestrel {

std::uint32_t EventBus::listen_page(std::string_view webview, std::string event, EventTarget target,
                                    std::uint32_t handler) {
  std::lock_guard lock(mutex_);
  const std::uint32_t id = next_page_id_++;
  // After id 4294967295 the counter wraps to 0, and the next listener gets 1.
  if (next_page_id_ == 0) next_page_id_ = 1;  // 0 is never an event id
  pages_.push_back(PageListener{id, std::move(event), std::move(target), std::string(webview), handler});
  return id;
}

void EventBus::unlisten_page(std::string_view webview, std::string_view event, std::uint32_t event_id) {
  std::lock_guard lock(mutex_);
  // Id, event name and web view must all agree; a request that fits no listener changes nothing
  // and raises no error.
  std::erase_if(pages_, [&](const PageListener& l) {
    return l.id == event_id && l.event == event && l.webview == webview;
  });
}

void EventBus::drop_webview(std::string_view webview) {
  std::lock_guard lock(mutex_);
  std::erase_if(pages_, [&](const PageListener& l) { return l.webview == webview; });
}

std::size_t EventBus::page_listener_count() const {
  std::lock_guard lock(mutex_);
  return pages_.size();
}

void EventBus::emit_from_page(std::string_view webview, std::string event, std::optional<EventTarget> target,
                              nlohmann::json payload) {
  // A missing target becomes the default EventTarget, the same one emit uses.
  deliver(Event{std::move(event), std::move(payload), std::string(webview)}, target.value_or(EventTarget{}));
}

Result<void> EventBus::emit(std::string_view event, nlohmann::json payload) {
  return emit_to(EventTarget{}, event, std::move(payload));
}

Result<void> EventBus::emit_to(const EventTarget& target, std::string_view event, nlohmann::json payload) {
  // Checked before anything is queued, so the caller learns of a bad name at once; success does
  // not mean that anyone was listening.
  if (!is_valid_event_name(event)) return Error{std::string(kInvalidEventNameText)};
  deliver(Event{std::string(event), std::move(payload), {}}, target);
  return {};
}

Result<EventListenerId> EventBus::listen(std::string_view event, EventTarget target, EventHandler handler) {
  if (!is_valid_event_name(event)) return Error{std::string(kInvalidEventNameText)};
  std::lock_guard lock(mutex_);
  // Counted apart from the page ids, so the same number can stand for a listener in each list.
  const EventListenerId id = next_native_id_++;
  natives_.push_back(NativeListener{id, std::string(event), std::move(target), std::move(handler)});
  return id;
}

void EventBus::unlisten(EventListenerId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(natives_, [id](const NativeListener& l) { return l.id == id; });
}

void EventBus::deliver(Event event, EventTarget to) {
  // The task holds `this` and may be queued, so the bus must outlive tasks still waiting.
  host_.on_ui([this, event = std::move(event), to = std::move(to)] {
    // One text per web view, naming every listener there; the payload is
    // written once, however many listen.
    std::map<std::string, std::vector<EventListenerIds>, std::less<>> listeners;
    // Copies, so that a handler can itself call listen or unlisten without blocking on the mutex.
    // One removed after the copy is made still hears this event.
    std::vector<EventHandler> handlers;
    {
      std::lock_guard lock(mutex_);
      for (const PageListener& l : pages_) {
        if (l.event == event.name && event_target_matches(l.target, to)) {
          listeners[l.webview].push_back({l.handler, l.id});
        }
      }
      for (const NativeListener& l : natives_) {
        if (l.event == event.name && event_target_matches(l.target, to)) handlers.push_back(l.handler);
      }
    }
    if (!listeners.empty()) {
      // Invalid UTF-8 in the payload is replaced, where the default setting of dump would throw.
      const std::string payload = event.payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      for (const auto& [webview, ids] : listeners) host_.to_page(webview, event_delivery_text(ids, event.name, payload));
    }
    for (const auto& handler : handlers) handler(event);
  });
}

}  // namespace kestrel
