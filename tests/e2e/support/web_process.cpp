#include "web_process.hpp"

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

namespace kestrel::e2e {
namespace {

// "WebKitWebProcess" as the kernel keeps it in comm (15 bytes at most).
constexpr std::string_view kWebProcessName = "WebKitWebProces";

std::optional<pid_t> pid_of(const std::string& text) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

struct Stat {
  char state = 0;
  pid_t parent = 0;
};

// From /proc/<pid>/stat: "pid (comm) state ppid ...". The name may hold
// spaces and parentheses, so the fields start after the last ')'.
std::optional<Stat> stat_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream text;
  text << in.rdbuf();
  const std::string stat = text.str();
  const auto close = stat.rfind(')');
  if (!in || close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  Stat parsed;
  if (!(fields >> parsed.state >> parsed.parent)) return std::nullopt;
  return parsed;
}

std::string name_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

std::vector<ProcessInfo> descendant_processes() {
  // One pass over /proc for the parent of every process, then each chain is
  // followed in the map. Processes that end meanwhile simply drop out.
  std::map<pid_t, Stat> table;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const auto pid = pid_of(entry.path().filename().string());
    if (!pid) continue;
    if (const auto stat = stat_of(*pid)) table[*pid] = *stat;
  }
  const pid_t self = getpid();
  std::vector<ProcessInfo> found;
  for (const auto& [pid, stat] : table) {
    // A killed process stays a zombie until its parent reaps it; it runs
    // nothing any more.
    if (stat.state == 'Z' || stat.state == 'X') continue;
    pid_t parent = stat.parent;
    // A chain is never longer than the process table; the bound only
    // guards against a table read while processes were replaced.
    for (std::size_t steps = 0; parent > 1 && parent != self && steps < table.size(); ++steps) {
      const auto up = table.find(parent);
      parent = up != table.end() ? up->second.parent : 0;
    }
    if (parent == self && pid != self) found.push_back({pid, stat.parent, name_of(pid)});
  }
  return found;
}

std::vector<pid_t> web_process_ids() {
  std::vector<pid_t> pids;
  for (const auto& process : descendant_processes()) {
    if (process.name == kWebProcessName) pids.push_back(process.pid);
  }
  return pids;
}

int kill_web_processes(int signal) {
  int sent = 0;
  for (const pid_t pid : web_process_ids()) {
    if (kill(pid, signal) == 0) ++sent;
  }
  return sent;
}

}  // namespace kestrel::e2e
