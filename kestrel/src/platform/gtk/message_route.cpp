#include "platform/gtk/message_route.hpp"

#include <string>

#include "kestrel_gtk_js/scripts.hpp"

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

void run_in_route_world(WebKitWebView* view, std::string_view script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), kRouteWorld,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void install_message_route(WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_in_world(manager, kMessageHandlerName,
                                                                       kRouteWorld);
  add_script(manager, gtk_js::ipc_isolated, kRouteWorld);
  add_script(manager, gtk_js::ipc_page, nullptr);
}

void open_message_route(WebKitWebView* view) { run_in_route_world(view, "window.__kestrelOpenRoute?.();"); }

void shut_message_route(WebKitWebView* view) { run_in_route_world(view, "window.__kestrelShutRoute?.();"); }

std::optional<PageMessage> read_page_message(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return std::nullopt;
  // As bytes with their length: a NUL in the page's text must not cut it.
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  const std::string_view message(data != nullptr ? data : "", size);
  std::optional<PageMessage> out;
  if (const auto newline = message.find('\n'); newline != std::string_view::npos) {
    out = PageMessage{std::string(message.substr(0, newline)), std::string(message.substr(newline + 1))};
  }
  g_bytes_unref(bytes);
  return out;
}

}  // namespace kestrel::gtk
