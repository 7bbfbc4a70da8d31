#include "harness.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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

namespace {

// Follows a web view's first page to its end. A load that fails is followed
// by the engine's own error page, a load of its own that must end too.
class FirstLoad {
 public:
  explicit FirstLoad(WebKitWebView* view) : view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {
    changed_ = g_signal_connect(view_, "load-changed",
                                G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                                  if (event == WEBKIT_LOAD_FINISHED) ++static_cast<FirstLoad*>(self)->finished_;
                                }),
                                this);
    failed_ = g_signal_connect(view_, "load-failed",
                               G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer self) {
                                 if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
                                   ++static_cast<FirstLoad*>(self)->error_pages_;
                                 }
                                 return FALSE;
                               }),
                               this);
  }
  ~FirstLoad() {
    g_signal_handler_disconnect(view_, changed_);
    g_signal_handler_disconnect(view_, failed_);
    g_object_unref(view_);
  }
  FirstLoad(const FirstLoad&) = delete;
  FirstLoad& operator=(const FirstLoad&) = delete;

  bool done() const { return finished_ > error_pages_; }

  // "`<window title>` at <address>", for a failure message.
  std::string describe() const {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view_));
    const char* title = GTK_IS_WINDOW(top) ? gtk_window_get_title(GTK_WINDOW(top)) : nullptr;
    const char* uri = webkit_web_view_get_uri(view_);
    return "`" + std::string(title != nullptr ? title : "") + "` at " + (uri != nullptr ? uri : "no address");
  }

 private:
  WebKitWebView* view_;
  gulong changed_;
  gulong failed_;
  int finished_ = 0;
  int error_pages_ = 0;
};

}  // namespace

int run_shell(ShellRun run, const std::function<void(ShellHandle&)>& body) {
  Assembly assembly(make_gtk_platform());
  for (auto& plugin : run.plugins) assembly.add_plugin(std::move(plugin));
  assembly.set_command_table(std::move(run.commands));
  assembly.set_recovery(run.recovery);
  if (run.on_process_ended) assembly.set_web_process_ended_hook(std::move(run.on_process_ended));
  assembly.set_setup_hook([&body, timeout = run.first_load_timeout](ShellHandle& shell) {
    // Each window's first page is still loading here. The body starts once
    // those loads end, so that none of them ends inside, or overtakes, a
    // navigation of the test's own. No loop iteration has run since the
    // loads began, so no end can be missed.
    std::vector<std::unique_ptr<FirstLoad>> first_loads;
    for (WebKitWebView* view : find_web_views()) first_loads.push_back(std::make_unique<FirstLoad>(view));
    const bool loaded = spin_until(
        [&] { return std::all_of(first_loads.begin(), first_loads.end(), [](auto& l) { return l->done(); }); },
        timeout);
    if (!loaded) {
      // The body would run on half-loaded pages and fail far from the cause.
      std::string pending;
      for (const auto& load : first_loads) {
        if (!load->done()) pending += (pending.empty() ? "" : ", ") + load->describe();
      }
      ADD_FAILURE() << "the first load of " << pending << " did not end within " << timeout.count()
                    << " ms; the test body did not run";
    }
    first_loads.clear();
    if (loaded) body(shell);
    shell.platform().window_system().close_all_windows();
    return Result<void>{};
  });
  auto shell = std::move(assembly).build(std::move(run.context));
  if (!shell) {
    ADD_FAILURE() << "the shell was not built: " << shell.error().message;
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

::testing::AssertionResult navigate(WebKitWebView* view, const std::string& uri) {
  LoadWatch watch(view);
  webkit_web_view_load_uri(view, uri.c_str());
  if (!watch.wait_for_new_load(15s)) return ::testing::AssertionFailure() << "loading " << uri << " did not end within 15 s";
  return wait_for_js(view, "document.readyState === 'complete'", 10s) << " after loading " << uri;
}

std::shared_ptr<const AssetProvider> test_pages() {
  return std::make_shared<EmbeddedAssetStore>(generated::test_pages);
}

}  // namespace kestrel::e2e
