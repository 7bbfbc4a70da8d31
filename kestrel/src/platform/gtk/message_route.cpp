#include "platform/gtk/message_route.hpp"

#include <memory>
#include <string>
#include <utility>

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

// PageMessage::reply for one message: keeps the engine's reply, and the
// script context the reply value is made in, until it is answered or the
// last copy goes.
class ReplyToMessage {
 public:
  ReplyToMessage(JSCContext* context, WebKitScriptMessageReply* reply)
      : held_(std::make_shared<Held>(retain(context), webkit_script_message_reply_ref(reply))) {}

  void operator()(std::string text) const {
    if (held_->reply == nullptr) return;  // answered before
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(held_->context.get(), bytes);
    webkit_script_message_reply_return_value(held_->reply, value);
    g_object_unref(value);
    g_bytes_unref(bytes);
    webkit_script_message_reply_unref(std::exchange(held_->reply, nullptr));
  }

 private:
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

void run_in_route_world(WebKitWebView* view, std::string_view script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), kRouteWorld,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void install_message_route(WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandlerName, kRouteWorld);
  add_script(manager, gtk_js::ipc_isolated, kRouteWorld);
  add_script(manager, gtk_js::ipc_page, nullptr);
}

void open_message_route(WebKitWebView* view) { run_in_route_world(view, "window.__kestrelOpenRoute?.();"); }

void shut_message_route(WebKitWebView* view) { run_in_route_world(view, "window.__kestrelShutRoute?.();"); }

std::optional<PageMessage> read_page_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  // As bytes with their length: a NUL in the page's text must not cut it.
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  const std::string_view message(data != nullptr ? data : "", size);
  std::optional<PageMessage> out;
  if (const auto newline = message.find('\n'); newline != std::string_view::npos) {
    out = PageMessage{std::string(message.substr(0, newline)), std::string(message.substr(newline + 1)),
                      ReplyToMessage(jsc_value_get_context(value), reply)};
  }
  g_bytes_unref(bytes);
  return out;
}

}  // namespace kestrel::gtk
