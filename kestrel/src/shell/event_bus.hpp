#pragma once
// The listeners of named events, in pages and in native code, and the
// delivery of each event to those that hear it. A page listener belongs to
// the web view that made it and goes when that web view commits a new
// document or closes.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/events.hpp"

namespace kestrel {

class EventBus final : public EventHub {
 public:
  struct Host {
    // Runs `task` on the UI thread: at once when called there, else queued.
    std::function<void(std::function<void()>)> on_ui;
    // Hands a callback text to the current document of web view `label`
    // (WebEngine::send_to_page); UI thread.
    std::function<void(std::string_view label, std::string text)> to_page;
  };

  explicit EventBus(Host host) : host_(std::move(host)) {}

  // Page listeners: `handler` is the page's callback id; the reply is the
  // listener's event id.
  std::uint32_t listen_page(std::string_view webview, std::string event, EventTarget target, std::uint32_t handler);
  // Only the web view that made a listener can remove it.
  void unlisten_page(std::string_view webview, std::string_view event, std::uint32_t event_id);
  void drop_webview(std::string_view webview);
  // `target` absent: emit to every listener.
  void emit_from_page(std::string_view webview, std::string event, std::optional<EventTarget> target,
                      nlohmann::json payload);
  std::size_t page_listener_count() const;

  // EventHub
  Result<void> emit(std::string_view event, nlohmann::json payload) override;
  Result<void> emit_to(const EventTarget& target, std::string_view event, nlohmann::json payload) override;
  Result<EventListenerId> listen(std::string_view event, EventTarget target, EventHandler handler) override;
  void unlisten(EventListenerId id) override;

 private:
  struct PageListener {
    std::uint32_t id = 0;
    std::string event;
    EventTarget target;
    std::string webview;
    std::uint32_t handler = 0;
  };
  struct NativeListener {
    EventListenerId id = 0;
    std::string event;
    EventTarget target;
    EventHandler handler;
  };

  // Delivers on the UI thread to the listeners there are at that moment.
  void deliver(Event event, EventTarget to);

  Host host_;
  mutable std::mutex mutex_;
  std::vector<PageListener> pages_;
  std::vector<NativeListener> natives_;
  std::uint32_t next_page_id_ = 1;
  EventListenerId next_native_id_ = 1;
};

}  // namespace kestrel
