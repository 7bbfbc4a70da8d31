#pragma once
// A private D-Bus session bus: its own dbus-daemon with a minimal
// configuration (no activatable services), stopped with the object.
//
// Header-only so that any test program can include it.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kestrel::opener::testing {

class PrivateSessionBus {
 public:
  // `dir` holds the configuration and the socket.
  explicit PrivateSessionBus(const std::filesystem::path& dir) {
    const auto config = dir / "session-bus.conf";
    std::ofstream(config) << "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:dir=" + dir.string() + "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    const std::string config_arg = "--config-file=" + config.string();

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe2 failed";
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::execlp("dbus-daemon", "dbus-daemon", config_arg.c_str(), "--print-address", "--nofork",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
    address_ = read_line(out_);
    if (address_.empty()) ADD_FAILURE() << "dbus-daemon printed no address";
  }

  ~PrivateSessionBus() {
    if (pid_ <= 0) return;
    release_shared_connection();
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(out_);
  }

  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& address() const { return address_; }

  void apply_environment() const { ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1); }

 private:
  // GIO itself (its launch notifications) may have opened the process's
  // shared session connection, which ends the process when its bus goes
  // away; this bus goes away on purpose.
  void release_shared_connection() const {
    const char* current = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (current == nullptr || address_ != current) return;
    if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(shared, FALSE);
      g_object_unref(shared);
    }
  }

  static std::string read_line(int fd) {
    std::string line;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return {};
      char c = 0;
      if (::read(fd, &c, 1) != 1) return {};
      if (c == '\n') return line;
      line += c;
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string address_;
};

}  // namespace kestrel::opener::testing
