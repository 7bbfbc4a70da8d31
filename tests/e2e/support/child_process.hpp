#pragma once
// A child program run by a test: its standard output is collected while the
// test spins the main context (so a loopback server in the test keeps
// answering the child).

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/result.hpp"
#include "main_loop.hpp"

namespace kestrel::e2e {

class ChildProcess {
 public:
  // Starts `argv` with the test's environment less the `unset` variables;
  // standard error passes through to the test's.
  static Result<ChildProcess> start(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& unset = {});

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  // Kills the child if it still runs.
  ~ChildProcess();

  // Waits until the output contains `text`.
  bool wait_for_output(std::string_view text, std::chrono::milliseconds timeout);

  void send_signal(int signal);

  // The child's process id while it runs; empty once it has ended.
  std::optional<int> pid() const;

  // Waits for the end: the exit status, or 128 + the signal that ended it;
  // empty on timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout);

  // The standard output so far.
  const std::string& output() const;

  struct State;

 private:
  explicit ChildProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kestrel::e2e
