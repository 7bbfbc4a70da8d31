#pragma once
// The handlers a web view gets: the private local origin's assets, the
// command endpoint, and the message route.

#include <string>

#include "kestrel/platform.hpp"
#include "shell/plugin_registry.hpp"
#include "shell/route_state.hpp"
#include "shell/shell_settings.hpp"
#include "shell/ui_thread.hpp"
#include "shell/window_table.hpp"

namespace kestrel {

// What the command routes read and keep. Each part lives as long as the
// shell, so handlers hold these references for as long as their web view.
struct CommandRouteParts {
  const ShellSettings& settings;
  const PluginRegistry& plugins;
  const WindowTable& windows;  // a reply by script finds its window here
  RouteState& state;
  WebEngine& engine;
  const UiThread& ui;  // where replies are sent from
};

// The origin that asset responses of a web view started at `start_url`
// admit in Access-Control-Allow-Origin; `form` and `https` say how the
// engine shows private schemes as origins.
std::string window_origin_of(const std::string& start_url, PrivateOriginForm form, bool https);

// Serves the app's assets at `local_origin` to web view `label`, and the
// shell's own pages; `window_origin` is captured when the web view is
// created and answers Access-Control-Allow-Origin.
SchemeHandler make_asset_handler(const ShellSettings& settings, const WindowTable& windows,
                                 PolicyDocumentCache& policy_documents, std::string label,
                                 std::string window_origin, std::string local_origin);

// The command endpoint ("ipc" scheme) of web view `label` in window
// `window_label`.
SchemeHandler make_ipc_handler(CommandRouteParts parts, std::string window_label, std::string label);

// The message route of web view `label` in window `window_label`.
std::function<void(PageMessage)> make_message_handler(CommandRouteParts parts, std::string window_label,
                                                      std::string label);

}  // namespace kestrel
