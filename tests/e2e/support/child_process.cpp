/*
 * Runs a program through GSubprocess and gathers its standard output. start() spawns the child and
 * begins one read and one exit watch on the main context; each finished read appends its bytes and
 * queues the next until the pipe ends. The waiting methods spin that context and check the flags
 * the callbacks set, so the collected output and the exit flag move forward only while something
 * spins it.
 */
#include "child_process.hpp"

#include <cstdlib>

#include <gio/gio.h>

namespace kestrel::e2e {

struct ChildProcess::State {
  GSubprocess* process = nullptr;
  GCancellable* cancel = nullptr;
  std::string output;
  bool output_closed = false;
  bool exited = false;

  void read_more() {
    // Each pending read holds a reference to `cancel` only; the state
    // outlives it because the destructor cancels and drains reads.
    g_input_stream_read_bytes_async(g_subprocess_get_stdout_pipe(process), 4096, G_PRIORITY_DEFAULT,
                                    cancel, on_read, this);
  }

  static void on_read(GObject* stream, GAsyncResult* result, gpointer self) {
    auto* state = static_cast<State*>(self);
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(stream), result, nullptr);
    gsize size = 0;
    const auto* data = bytes != nullptr ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    // An empty read ends the chain: end of file, a read error and cancellation all arrive here as
    // size 0, the last two with null `bytes`.
    if (size == 0) {
      state->output_closed = true;
    } else {
      state->output.append(data, size);
      state->read_more();
    }
    if (bytes != nullptr) g_bytes_unref(bytes);
  }

  // Runs for a cancelled wait as well as for a real exit, which is what lets the destructor's
  // drain finish.
  static void on_exit(GObject*, GAsyncResult*, gpointer self) { static_cast<State*>(self)->exited = true; }
};

Result<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                         const std::vector<std::string>& unset) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
  for (const auto& name : unset) g_subprocess_launcher_unsetenv(launcher, name.c_str());
  std::vector<const char*> args;
  for (const auto& arg : argv) args.push_back(arg.c_str());
  // spawnv finds the end of the arguments by this null.
  args.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
  g_object_unref(launcher);
  if (process == nullptr) {
    std::string message = error->message;
    g_error_free(error);
    return make_error("cannot start " + argv.front() + ": " + message);
  }
  // The callbacks keep the raw address of this State, so it lives on the heap: moving a
  // ChildProcess moves the pointer and leaves the State where it is.
  auto state = std::make_unique<State>();
  state->process = process;
  state->cancel = g_cancellable_new();
  state->read_more();
  g_subprocess_wait_async(process, state->cancel, &State::on_exit, state.get());
  return ChildProcess(std::move(state));
}

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

ChildProcess::~ChildProcess() {
  if (!state_) return;
  if (!state_->exited) g_subprocess_force_exit(state_->process);
  g_cancellable_cancel(state_->cancel);
  // The cancelled callbacks still run and use the state.
  spin_until([&] { return state_->exited && state_->output_closed; }, 5s);
  g_object_unref(state_->cancel);
  g_object_unref(state_->process);
}

bool ChildProcess::wait_for_output(std::string_view text, std::chrono::milliseconds timeout) {
  // Closed output stops the wait early, since no more text can come; the second search then tells
  // a match from an end without one.
  return spin_until([&] { return state_->output.find(text) != std::string::npos || state_->output_closed; },
                    timeout) &&
         state_->output.find(text) != std::string::npos;
}

void ChildProcess::send_signal(int signal) { g_subprocess_send_signal(state_->process, signal); }

std::optional<int> ChildProcess::pid() const {
  const char* id = g_subprocess_get_identifier(state_->process);
  if (id == nullptr) return std::nullopt;
  return std::atoi(id);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (!spin_until([&] { return state_->exited; }, timeout)) return std::nullopt;
  // The engine's helper processes inherit the pipe and may hold it open a
  // little longer; what they write is not the child's output anyway.
  spin_until([&] { return state_->output_closed; }, 2s);
  // The signal case goes first because GLib allows the exit status to be read only after a normal
  // exit. SIGTERM, 15, gives 143.
  if (g_subprocess_get_if_signaled(state_->process)) return 128 + g_subprocess_get_term_sig(state_->process);
  return g_subprocess_get_exit_status(state_->process);
}

const std::string& ChildProcess::output() const { return state_->output; }

}  // namespace kestrel::e2e
