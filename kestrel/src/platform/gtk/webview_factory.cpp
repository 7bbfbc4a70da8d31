/*
 * Builds a WebKitGTK view from a spec in two steps. The content manager comes first and carries
 * the message route and the scripts; the view is then constructed around it, with settings made
 * for that view alone. Both steps read the spec, and the caller passes the manager from one to the
 * other.
 */
#include "platform/gtk/webview_factory.hpp"

#include <string>

#include "platform/gtk/message_route.hpp"
#include "platform/gtk/zoom_hotkeys.hpp"

namespace kestrel::gtk {
namespace {

GObjectPtr<WebKitSettings> make_settings(const WebViewSpec& spec) {
  auto settings = adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), spec.devtools.value_or(false));
  webkit_settings_set_enable_javascript_markup(settings.get(), !spec.javascript_disabled);
  if (spec.user_agent) webkit_settings_set_user_agent(settings.get(), spec.user_agent->c_str());
  return settings;
}

}  // namespace

GObjectPtr<WebKitUserContentManager> make_content_manager(const WebViewSpec& spec) {
  auto content = adopt(webkit_user_content_manager_new());
  install_message_route(content.get());
  for (const std::string& source : spec.scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    // The manager keeps its own reference to an added script, so the one from the constructor is
    // dropped here.
    webkit_user_script_unref(script);
  }
  return content;
}

WebKitWebView* make_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                             const WebViewSpec& spec) {
  auto settings = make_settings(spec);
  // The context and content manager are construct-only properties and cannot be set on a finished
  // view.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                            settings.get(), "user-content-manager", content, nullptr));
  // Transparency wins when the spec also names a colour.
  if (spec.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else if (spec.background_color) {
    const Color& c = *spec.background_color;
    // GDK takes channels from 0 to 1: 255 becomes 1.0 and 51 becomes 0.2.
    const GdkRGBA color{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(view, &color);
  }
  if (spec.zoom_hotkeys) enable_zoom_hotkeys(view);
  return view;
}

}  // namespace kestrel::gtk
