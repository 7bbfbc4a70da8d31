#pragma once
// Runs a Kestrel shell on the real GTK backend inside a test: the test body
// runs on the UI thread once the configured windows exist and their first
// loads have ended, spinning the main context while it waits for pages;
// afterwards every window is closed.

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/app.hpp"

namespace kestrel::e2e {

struct ShellRun {
  AppContext context;
  std::vector<std::unique_ptr<Plugin>> plugins;
  AppCommandHandler commands = [](CommandRequest&) { return false; };
  RecoveryOptions recovery = {};
  WebProcessEndedHook on_process_ended = {};
  // How long the windows' first loads may take before the run fails.
  std::chrono::milliseconds first_load_timeout = std::chrono::seconds(15);
};

// Returns the run's exit status. A first load that does not end in time
// is a test failure naming the web view and its address, and the body does
// not run.
int run_shell(ShellRun run, const std::function<void(ShellHandle&)>& body);

// The web view of the shell window titled `title`, or null.
WebKitWebView* shell_view(std::string_view title);

// Loads `uri` into `view` and waits until the document is ready; a
// failure says which step did not happen.
::testing::AssertionResult navigate(WebKitWebView* view, const std::string& uri);

// A web profile of the test's own: a fresh folder under the temporary
// directory as XDG_DATA_HOME and XDG_CACHE_HOME while it lives, removed after.
class ScopedProfile {
 public:
  explicit ScopedProfile(const std::string& name);
  ~ScopedProfile();
  ScopedProfile(const ScopedProfile&) = delete;
  ScopedProfile& operator=(const ScopedProfile&) = delete;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// The test pages compiled into this test, served at kestrel://localhost.
std::shared_ptr<const AssetProvider> test_pages();

}  // namespace kestrel::e2e
