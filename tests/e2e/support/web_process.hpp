#pragma once
// The engine's web (renderer) processes started for this test program,
// found through /proc, so a test can make the renderer crash.

#include <sys/types.h>

#include <csignal>
#include <string>
#include <vector>

namespace kestrel::e2e {

struct ProcessInfo {
  pid_t pid = 0;
  pid_t parent = 0;
  std::string name;  // /proc/<pid>/comm: the executable's name, cut to 15 bytes
};

// Every process whose parent chain leads to this one: the engine may start
// its helpers through a sandbox launcher, so grandchildren count too.
std::vector<ProcessInfo> descendant_processes();

// The descendants that are web processes (not the network process).
std::vector<pid_t> web_process_ids();

// Sends `signal` to each web process; returns how many got it.
int kill_web_processes(int signal = SIGKILL);

}  // namespace kestrel::e2e
