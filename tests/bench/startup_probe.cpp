// The child program of startup_bench. It opens one window on a page and
// reports, from inside that page, when the first injected script ran and
// when DOMContentLoaded fired, as epoch milliseconds posted to the page's
// own origin.
//
//   startup_probe shell <page url> <run token>   Velmora's shell as velmora::run builds it
//   startup_probe bare  <page url> <run token>   a GtkWindow with a WebKitWebView, nothing else
//
// Either way it runs until it is terminated.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/greet.hpp"
#include "context/app_context.hpp"
#include "kestrel/app.hpp"
#include "kestrel/url.hpp"
#include "kestrel_opener/opener.hpp"

namespace {

// Document-start script for the bench page only: takes the time first,
// then posts it; the DOMContentLoaded listener is in place before any of
// the page's own scripts.
std::string mark_script(const std::string& page_url, const std::string& token) {
  const std::string url = nlohmann::json(page_url).dump();
  const std::string run = nlohmann::json(token).dump();
  return "(() => {\n"
         "  if (location.href !== " + url + ") return;\n"
         "  const report = (kind, t) => fetch(new URL('/mark', location.href), {method: 'POST',\n"
         "      body: JSON.stringify({run: " + run + ", kind, t})});\n"
         "  report('script', performance.timeOrigin + performance.now());\n"
         "  document.addEventListener('DOMContentLoaded',\n"
         "      () => report('dom', performance.timeOrigin + performance.now()));\n"
         "})();";
}

// A plugin with nothing but a page script; plugin scripts run right after
// the shell's own scripts, all at document start.
class MarkPlugin final : public kestrel::Plugin {
 public:
  explicit MarkPlugin(std::string script) : script_(std::move(script)) {}
  std::string_view name() const override { return "startup-mark"; }
  bool handle(kestrel::CommandRequest&) override { return false; }
  std::optional<std::string_view> page_script() const override { return script_; }

 private:
  std::string script_;
};

int run_shell(const std::string& page_url, const std::string& token) {
  auto assembly = kestrel::Assembly::with_defaults();
  assembly.add_plugin(kestrel::opener::make_plugin());
  assembly.add_plugin(std::make_unique<MarkPlugin>(mark_script(page_url, token)));
  assembly.set_command_table(velmora::handle_app_command);

  auto context = velmora::make_app_context();
  if (!context) {
    std::fprintf(stderr, "startup_probe: %s\n", context.error().message.c_str());
    return 2;
  }
  auto url = kestrel::Url::parse(page_url);
  if (!url || context->configuration.app.windows.empty()) {
    std::fprintf(stderr, "startup_probe: cannot point the main window at %s\n", page_url.c_str());
    return 2;
  }
  context->configuration.app.windows.front().url = kestrel::ExternalUrl{*url};

  auto shell = std::move(assembly).build(std::move(*context));
  if (!shell) {
    std::fprintf(stderr, "startup_probe: %s\n", shell.error().message.c_str());
    return 2;
  }
  return (*shell)->run([](kestrel::RunEvent&) {});
}

int run_bare(const std::string& page_url, const std::string& token) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "startup_probe: cannot open the display\n");
    return 2;
  }
  // A profile on disk, as the shell's web view has one.
  const std::string data = std::string(g_get_user_data_dir()) + "/startup-probe-bare";
  const std::string cache = std::string(g_get_user_cache_dir()) + "/startup-probe-bare";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string source = mark_script(page_url, token);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page_url.c_str());
  gtk_main();
  g_object_unref(content);
  g_object_unref(context);
  g_object_unref(manager);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s shell|bare <page url> <run token>\n", argv[0]);
    return 2;
  }
  const std::string_view mode = argv[1];
  if (mode == "shell") return run_shell(argv[2], argv[3]);
  if (mode == "bare") return run_bare(argv[2], argv[3]);
  std::fprintf(stderr, "startup_probe: unknown mode %s\n", argv[1]);
  return 2;
}
