#pragma once
// Assembling and running a Kestrel shell:
//
//   auto assembly = kestrel::Assembly::with_defaults();
//   assembly.add_plugin(...).set_command_table(...);
//   auto shell = std::move(assembly).build(std::move(context));
//   return (*shell)->run([](kestrel::RunEvent&) {});

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrel/command.hpp"
#include "kestrel/context.hpp"
#include "kestrel/image.hpp"
#include "kestrel/platform.hpp"
#include "kestrel/plugin.hpp"
#include "kestrel/result.hpp"

namespace kestrel {

enum class RunEventKind { ready, exit_requested, exit };

struct RunEvent {
  RunEventKind kind = RunEventKind::ready;
  std::optional<int> exit_code;  // exit_requested: empty; exit: the status
  bool prevent_exit = false;     // set on exit_requested to veto it
};
using RunEventCallback = std::function<void(RunEvent&)>;

// Runs once after the configured windows exist; the default does nothing.
using SetupHook = std::function<Result<void>(ShellHandle&)>;

// A web view's web process ended without the program asking (it crashed,
// the system killed it, or it stopped answering and the shell ended it).
struct WebProcessEnded {
  std::string webview_label;
  WebProcessEndReason reason = WebProcessEndReason::crashed;
  std::string url;  // the page it was showing
  // Whether the shell reloads the page; false once the process has ended
  // RecoveryOptions::crash_limit times within crash_window, when the shell
  // shows a page of its own instead.
  bool reloading = true;
};
using WebProcessEndedHook = std::function<void(const WebProcessEnded&)>;

// How the shell brings a page back after its web process ended or its
// load failed.
struct RecoveryOptions {
  int crash_limit = 3;
  std::chrono::milliseconds crash_window = std::chrono::minutes(1);
  // A failed load of a remote page is tried again after this long, then
  // after twice as long each time, up to longest_retry; at once when the
  // system reports the network back. TLS failures are never retried.
  std::chrono::milliseconds first_retry = std::chrono::seconds(30);
  std::chrono::milliseconds longest_retry = std::chrono::minutes(5);
  // A web process that has stopped answering for this long is ended and
  // counted as a crash (WebProcessEndReason::unresponsive). The engine
  // itself takes a few seconds to notice that a process does not answer.
  std::chrono::milliseconds unresponsive_grace = std::chrono::seconds(10);
};

class Shell;

class Assembly {
 public:
  // The assembly for the default platform (GTK + WebKitGTK on Linux, Win32
  // on Windows).
  static Assembly with_defaults();
  explicit Assembly(std::unique_ptr<Platform> platform);
  Assembly(Assembly&&) noexcept;
  Assembly& operator=(Assembly&&) noexcept;
  ~Assembly();

  Assembly& add_plugin(std::unique_ptr<Plugin> plugin);
  Assembly& set_command_table(AppCommandHandler handler);
  Assembly& set_setup_hook(SetupHook hook);
  // Told, on the UI thread, each time a web view's web process ends
  // without the program asking, after the shell has decided what to do.
  Assembly& set_web_process_ended_hook(WebProcessEndedHook hook);
  Assembly& set_recovery(RecoveryOptions options);
  // Extra arguments to record as the start-up environment.
  Assembly& set_args(std::vector<std::string> args);
  // The decoder the image commands use; the system's (decode_image) unless
  // set. It runs on worker threads.
  Assembly& set_image_decoder(ImageDecoder decoder);

  // Builds the shell: the event loop and windowing runtime, the built-in
  // command groups, the channel facility, the fixed-runtime environment
  // setting, then the set-up of the plugins added here.
  Result<std::unique_ptr<Shell>> build(AppContext context) &&;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

class Shell {
 public:
  ~Shell();
  // Runs the event loop until the last window is gone and the exit request
  // is not vetoed; returns the exit status (0, or 101 after a fatal
  // start-up failure).
  int run(RunEventCallback callback);

  // Names of the registered plugins in list order, and of those whose
  // set-up has run, in the order it ran.
  std::vector<std::string> plugin_names() const;
  std::vector<std::string> setup_order() const;

  struct State;
  explicit Shell(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

// The fatal-stop messages of start-up.
inline constexpr std::string_view kSetupFailedPrefix = "Failed to setup app: ";
inline constexpr std::string_view kRunFailedMessage = "error while running kestrel application";
inline constexpr int kFatalExitStatus = 101;

}  // namespace kestrel
