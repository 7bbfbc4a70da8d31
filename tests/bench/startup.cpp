// Start-up cost of the shell: the time from exec of a fresh process to the
// first injected page script and to DOMContentLoaded of a loopback page,
// and the UI process's peak resident memory by then, for Velmora's shell
// and for a bare WebKitGTK window (the baseline), in alternating runs of
// startup_probe. Needs a display (run it under tests/e2e/xvfb-run.sh).

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "http_server.hpp"
#include "main_loop.hpp"

namespace {

using namespace kestrel::e2e;
namespace fs = std::filesystem;

constexpr int kRunsPerMode = 7;
constexpr const char* kModes[] = {"shell", "bare"};

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>start-up</title>"
    "<script>window.pageScriptRan = true;</script></head>"
    "<body><p>start-up page</p></body></html>";

double realtime_ms() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Marks {
  std::optional<double> script;  // epoch ms of the first injected script
  std::optional<double> dom;     // epoch ms of DOMContentLoaded
};

struct Sample {
  double script_ms;
  double dom_ms;
  double peak_mb;  // the UI process's peak resident memory (VmHWM)
};

// VmHWM of process `pid` in MB, or 0 when it cannot be read.
double peak_resident_mb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;  // kB
  }
  return 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class StartupBench {
 public:
  explicit StartupBench(std::string probe) : probe_(std::move(probe)) {
    server_.serve("/page", HttpResponse{200, "text/html; charset=utf-8", kPage, {}});
    server_.serve("/mark", [this](const HttpRequest& request) {
      auto body = nlohmann::json::parse(request.body, nullptr, false);
      if (body.is_object() && body["run"].is_string() && body["kind"].is_string() && body["t"].is_number()) {
        Marks& m = marks_[body["run"].get<std::string>()];
        (body["kind"] == "script" ? m.script : m.dom) = body["t"].get<double>();
      }
      return HttpResponse{200, "text/plain", "ok", {}};
    });
  }

  // One fresh process with a fresh profile; empty if it reported nothing.
  std::optional<Sample> run_once(const std::string& mode, int index) {
    const std::string token = mode + "-" + std::to_string(index);
    const fs::path home = fs::temp_directory_path() / ("kestrel-startup-" + std::to_string(::getpid()) + "-" + token);
    fs::create_directories(home);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);

    const double exec_ms = realtime_ms();
    auto child = ChildProcess::start({probe_, mode, server_.url("/page"), token});
    if (!child) {
      std::fprintf(stderr, "startup_bench: %s\n", child.error().message.c_str());
      return std::nullopt;
    }
    const bool reported = spin_until(
        [&] {
          const Marks& m = marks_[token];
          return m.script && m.dom;
        },
        30s);
    const std::optional<int> pid = child->pid();
    const double peak_mb = reported && pid ? peak_resident_mb(*pid) : 0;
    child->send_signal(SIGTERM);
    if (!child->wait(10s)) std::fprintf(stderr, "startup_bench: %s run %d did not end on SIGTERM\n", mode.c_str(), index);
    fs::remove_all(home);
    if (!reported) {
      std::fprintf(stderr, "startup_bench: %s run %d reported no marks within 30 s\n", mode.c_str(), index);
      return std::nullopt;
    }
    const Marks& m = marks_[token];
    return Sample{*m.script - exec_ms, *m.dom - exec_ms, peak_mb};
  }

 private:
  std::string probe_;
  LoopbackHttpServer server_;
  std::map<std::string, Marks> marks_;
};

}  // namespace

int main() {
  // Without a desktop session the first child would start an accessibility
  // bus inside its own throw-away profile folder, and every later child
  // would fail to reach it; neither mode gets one.
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GTK_A11Y", "none", 1);
  StartupBench bench(STARTUP_PROBE);
  std::map<std::string, std::vector<Sample>> samples;

  // One unreported run of each first, so that neither mode pays alone for
  // reading the engine's files from disk.
  for (const char* mode : kModes) {
    if (!bench.run_once(mode, -1)) return 1;
  }
  for (int i = 0; i < kRunsPerMode; ++i) {
    for (const char* mode : kModes) {
      auto sample = bench.run_once(mode, i);
      if (!sample) return 1;
      samples[mode].push_back(*sample);
    }
  }

  struct Row {
    const char* what;
    double Sample::*field;
  };
  const Row rows[] = {{"first injected script", &Sample::script_ms},
                      {"DOMContentLoaded", &Sample::dom_ms},
                      {"peak resident MB", &Sample::peak_mb}};
  std::printf("start-up: exec of a fresh process to each mark, ms, and the UI process's peak resident memory by\n"
              "then, MB; median of %d runs per mode, modes alternating\n",
              kRunsPerMode);
  std::printf("%-22s %9s %9s %11s   %s\n", "mark", "shell", "bare", "shell/bare", "range shell | bare");
  for (const Row& row : rows) {
    std::vector<double> shell;
    std::vector<double> bare;
    for (const Sample& s : samples["shell"]) shell.push_back(s.*row.field);
    for (const Sample& s : samples["bare"]) bare.push_back(s.*row.field);
    const double ms = median(shell);
    const double mb = median(bare);
    std::printf("%-22s %9.1f %9.1f %11.2f   %.0f-%.0f | %.0f-%.0f\n", row.what, ms, mb, ms / mb,
                *std::min_element(shell.begin(), shell.end()), *std::max_element(shell.begin(), shell.end()),
                *std::min_element(bare.begin(), bare.end()), *std::max_element(bare.begin(), bare.end()));
  }
  return 0;
}
