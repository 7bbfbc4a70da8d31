// A context builder that fails ends the process with status 101 and exactly
// one line on standard error, before any window exists.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// Runs a helper program as a child process, once for each way of failing, and checks its exit
// status and what it wrote to standard error. A process of its own is needed because the start-up
// under test ends the one it runs in.
extern char** environ;

namespace {

struct Exit {
  int status = -1;
  std::string err;
};

Exit run_failing(const char* mode) {
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  char* argv[] = {const_cast<char*>(VELMORA_FAILING_CONTEXT), const_cast<char*>(mode), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, VELMORA_FAILING_CONTEXT, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds this write end, read() never reports the end of the pipe and the loop
  // below would hang.
  close(pipe_fds[1]);
  Exit result;
  char buf[256];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) result.err.append(buf, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // A child killed by a signal has no exit code and gives -1.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}

TEST(ContextFailure, EndsWith101AndOneLine) {
  for (const char* mode : {"error", "throw"}) {
    const Exit e = run_failing(mode);
    EXPECT_EQ(e.status, 101) << mode;
    EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << mode << ": " << e.err;
    EXPECT_EQ(e.err.rfind("the generated context failed during its creation", 0), 0u) << e.err;
  }
}

}  // namespace
