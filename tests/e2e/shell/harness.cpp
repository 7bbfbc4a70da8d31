#include "harness.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "kestrel/embedded_asset_store.hpp"
#include "main_loop.hpp"
#include "page_eval.hpp"

namespace kestrel::e2e {

namespace generated {
extern const EmbeddedAssetTable test_pages;
}

ScopedProfile::ScopedProfile(const std::string& name)
    : dir_(std::filesystem::temp_directory_path() / ("kestrel-" + name + "-" + std::to_string(::getpid()))) {
  std::filesystem::create_directories(dir_);
  ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
}

ScopedProfile::~ScopedProfile() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

int run_shell(ShellRun run, const std::function<void(ShellHandle&)>& body) {
  Assembly assembly(make_gtk_platform());
  for (auto& plugin : run.plugins) assembly.add_plugin(std::move(plugin));
  assembly.set_command_table(std::move(run.commands));
  assembly.set_setup_hook([&body](ShellHandle& shell) {
    body(shell);
    shell.platform().close_all_windows();
    return Result<void>{};
  });
  auto shell = std::move(assembly).build(std::move(run.context));
  if (!shell) {
    ADD_FAILURE_AT(__FILE__, __LINE__);
    return -1;
  }
  return (*shell)->run({});
}

WebKitWebView* shell_view(std::string_view title) {
  for (WebKitWebView* view : find_web_views()) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    const char* t = GTK_IS_WINDOW(top) ? gtk_window_get_title(GTK_WINDOW(top)) : nullptr;
    if (t != nullptr && title == t) return view;
  }
  return nullptr;
}

bool navigate(WebKitWebView* view, const std::string& uri) {
  LoadWatch watch(view);
  webkit_web_view_load_uri(view, uri.c_str());
  return watch.wait(15s) && wait_for_js(view, "document.readyState === 'complete'", 10s);
}

std::shared_ptr<const AssetProvider> test_pages() {
  return std::make_shared<EmbeddedAssetStore>(generated::test_pages);
}

}  // namespace kestrel::e2e
