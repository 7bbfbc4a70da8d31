#include "platform/gtk/message_route.hpp"

#include <charconv>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ipc_limits.hpp"
#include "kestrel_gtk_js/scripts.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kestrel::gtk {
namespace {

// The world and handler names, and the opening and shutting functions, are
// also written in js/ipc-isolated.js.
constexpr const char* kRouteWorld = "kestrel-ipc";

void add_script(WebKitUserContentManager* manager, std::string_view source, const char* world) {
  const std::string text(source);
  WebKitUserScript* script =
      world != nullptr
          ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, nullptr)
          : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// RouteReplies::Answer for one request of the page: keeps the engine's
// reply, and the script context the reply value is made in, until it is
// answered or the last copy goes (the engine then answers undefined).
class EngineAnswer {
 public:
  EngineAnswer(JSCContext* context, WebKitScriptMessageReply* reply)
      : held_(std::make_shared<Held>(retain(context), webkit_script_message_reply_ref(reply))) {}

  void operator()(std::vector<std::string> texts) const {
    if (held_->reply == nullptr) return;  // answered before
    JSCContext* context = held_->context.get();
    // A lone reply as the string itself, which is cheaper to carry.
    if (texts.size() == 1) return finish(string_value(context, texts[0]));
    GPtrArray* items = g_ptr_array_new_full(static_cast<guint>(texts.size()), g_object_unref);
    for (const std::string& text : texts) g_ptr_array_add(items, string_value(context, text));
    finish(jsc_value_new_array_from_garray(context, items));
    g_ptr_array_unref(items);
  }

 private:
  // From bytes with their length: a value may hold any character.
  static JSCValue* string_value(JSCContext* context, const std::string& text) {
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return value;
  }

  void finish(JSCValue* value) const {
    webkit_script_message_reply_return_value(held_->reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(std::exchange(held_->reply, nullptr));
  }

  struct Held {
    Held(GObjectPtr<JSCContext> c, WebKitScriptMessageReply* r) : context(std::move(c)), reply(r) {}
    ~Held() {
      if (reply != nullptr) webkit_script_message_reply_unref(reply);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    GObjectPtr<JSCContext> context;
    WebKitScriptMessageReply* reply;
  };
  std::shared_ptr<Held> held_;
};

// A string of the page as bytes with their length: a NUL in its text must
// not cut it.
std::optional<std::string> string_of(JSCValue* value) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string out(data != nullptr ? data : "", size);
  g_bytes_unref(bytes);
  return out;
}

void run_in_route_world(WebKitWebView* view, std::string_view script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), kRouteWorld,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

namespace {

// The route's scripts with the limits they share with the native side.
std::string route_script(std::string_view source) {
  std::string text(source);
  const auto replace = [&text](std::string_view name, std::size_t value) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, name.size(), std::to_string(value));
    }
  };
  replace("__KESTREL_BATCH_LIMIT__", kMaxBatchMessages);
  replace("__KESTREL_TEXT_LIMIT__", kMaxJsonTextBytes);
  return text;
}

}  // namespace

void install_message_route(WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandlerName, kRouteWorld);
  add_script(manager, route_script(gtk_js::ipc_isolated), kRouteWorld);
  add_script(manager, route_script(gtk_js::ipc_page), nullptr);
}

void open_message_route(WebKitWebView* view, std::uint64_t document) {
  run_in_route_world(view, "window.__kestrelOpenRoute?.(" + std::to_string(document) + ");");
}

void shut_message_route(WebKitWebView* view) { run_in_route_world(view, "window.__kestrelShutRoute?.();"); }

std::optional<RouteRequest> read_route_request(JSCValue* value) {
  std::vector<std::string> parts;
  if (auto text = string_of(value)) {
    // number \n URL \n message, the message holding anything
    const auto first = text->find('\n');
    const auto second = first == std::string::npos ? first : text->find('\n', first + 1);
    if (second == std::string::npos) return std::nullopt;
    parts = {text->substr(0, first), text->substr(first + 1, second - first - 1), text->substr(second + 1)};
  } else if (jsc_value_is_array(value)) {
    auto length_value = adopt(jsc_value_object_get_property(value, "length"));
    const std::int32_t length = jsc_value_to_int32(length_value.get());
    // The route's script never sends more; only a web process that does
    // not run it could, and nothing of such a post is read.
    if (length < 2 || static_cast<std::size_t>(length) > kMaxBatchMessages + 2) return std::nullopt;
    parts.reserve(static_cast<std::size_t>(length));
    for (std::int32_t i = 0; i < length; ++i) {
      auto item = adopt(jsc_value_object_get_property_at_index(value, static_cast<guint>(i)));
      auto part = string_of(item.get());
      if (!part) return std::nullopt;
      parts.push_back(std::move(*part));
    }
  } else {
    return std::nullopt;
  }
  RouteRequest request;
  const std::string& number = parts[0];
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), request.document);
  if (error != std::errc() || end != number.data() + number.size() || number.empty()) return std::nullopt;
  request.page_url = std::move(parts[1]);
  request.messages.assign(std::make_move_iterator(parts.begin() + 2), std::make_move_iterator(parts.end()));
  return request;
}

void receive_route_message(RouteReplies& replies, JSCValue* value, WebKitScriptMessageReply* reply,
                           const std::function<void(PageMessage)>& deliver) {
  auto request = read_route_request(value);
  if (!request) return;  // not the route's: answered undefined
  EngineAnswer answer(jsc_value_get_context(value), reply);
  if (request->messages.empty()) {
    replies.stand(request->document, std::move(answer));
    return;
  }
  replies.receive_batch(request->document, std::move(request->messages), std::move(answer),
                        [&deliver, &url = request->page_url](std::string body, std::function<void(std::string)> back) {
                          deliver(PageMessage{url, std::move(body), std::move(back)});
                        });
}

}  // namespace kestrel::gtk
