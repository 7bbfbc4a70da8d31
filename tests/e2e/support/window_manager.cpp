#include "window_manager.hpp"

#include <csignal>
#include <string>
#include <utility>
#include <vector>

namespace kestrel::e2e {
namespace {

// Runs an X client to its end; its output, or nothing if it failed.
std::optional<std::string> run_tool(const std::vector<std::string>& argv) {
  auto child = ChildProcess::start(argv);
  if (!child) return std::nullopt;
  if (child->wait(10s) != 0) return std::nullopt;
  return child->output();
}

bool announced() {
  auto out = run_tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
  return out && out->find("window id #") != std::string::npos;
}

bool manages_a_window() {
  auto out = run_tool({"xprop", "-root", "_NET_CLIENT_LIST"});
  return out && out->find("window id # 0x") != std::string::npos;
}

// Openbox announces itself before it has finished starting, and a window
// mapped in between may never be managed. Ready means a probe window
// mapped after the announcement got managed.
bool manages_new_windows() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto probe = ChildProcess::start({"xmessage", "-timeout", "10", "window manager probe"});
    if (!probe) return false;
    if (spin_until(manages_a_window, 3s)) {
      probe->send_signal(SIGTERM);
      probe->wait(5s);
      return spin_until([] { return !manages_a_window(); }, 5s);
    }
  }
  return false;
}

}  // namespace

Result<WindowManager> WindowManager::start() {
  // A manager that ran before on this display may have left its
  // announcement behind.
  run_tool({"xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"});
  auto child = ChildProcess::start({"openbox", "--sm-disable"});
  if (!child) return child.error();
  WindowManager manager(std::move(*child));
  if (!spin_until(announced, 10s)) return make_error("openbox did not start within 10 s");
  if (!manages_new_windows()) return make_error("openbox does not manage new windows");
  return manager;
}

WindowManager::WindowManager(ChildProcess process) : process_(std::move(process)) {}

WindowManager::WindowManager(WindowManager&& other) noexcept : process_(std::exchange(other.process_, std::nullopt)) {}

WindowManager::~WindowManager() {
  if (!process_) return;
  // A clean exit hands the windows back at once; the child's own end
  // kills it if it does not go.
  process_->send_signal(SIGTERM);
  process_->wait(5s);
}

}  // namespace kestrel::e2e
