// Soak: N calls on each route of the command bridge from Velmora's local
// page in the real shell, in batches of calls in flight at once, mixing
// `greet` with an event listen + unlisten and an image made + closed (the
// resource table). The resident memory of this process, the UI process, is
// sampled after a warm-up and every N/20 calls. At the end of each route the
// page's callback map, the shell's page listener table and its resource
// table must be back where they began, every reply right, and the resident
// memory less than 5 MB above the post-warm-up sample, and the C heap in use
// less than 1 MB above it (the memory bounds are left out in a build with
// the address sanitizer). Prints a table and exits non-zero when a bound
// breaks. Needs a display (run it under tests/e2e/xvfb-run.sh).
//
// The engine's own allocator keeps what a burst of calls freed in caches
// that settle at one of several levels, some megabytes apart, from run to
// run; so that resident memory measures what is held, the program runs the
// engine on the system allocator (it restarts itself with Malloc=1), where
// malloc_trim hands back what is free. KESTREL_SOAK_ENGINE_ALLOCATOR=1 keeps
// the engine's allocator, for comparison.
//
// usage: soak_bench [calls-per-route [route]]   (default 1000000, both routes;
//        route is "endpoint" or "message")

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "page_eval.hpp"
#include "shell/event_bus.hpp"
#include "velmora_run.hpp"

namespace {

using namespace kestrel::e2e;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr long kDefaultCalls = 1000000;
constexpr int kSamples = 20;           // one every N/20 calls
constexpr int kInFlight = 1000;        // calls of a batch, sent together (a multiple of ten)
constexpr long kMinWarmup = 100000;    // calls before the first sample, at least N/20
constexpr double kMaxGrowthMb = 5.0;
constexpr double kMaxHeapGrowthMb = 1.0;
// Under the address sanitizer its quarantine keeps freed memory resident and
// mallinfo2 reads nothing, so the memory bounds mean nothing there; such a
// run still checks every reply and the tables, and the sanitizer each access.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryBounds = false;
#else
constexpr bool kMemoryBounds = true;
#endif

// The mix, installed in the page once per route: each group is ten calls
// (six greet, an event listen and its unlisten, an image made and closed).
// `soakRun(calls, inFlight)` makes `calls` calls, `inFlight` at a time, and
// reports the replies that were wrong or rejected.
constexpr const char* kPageSide = R"(
  const bridge = window.__KESTREL_BRIDGE__;
  const api = window.__KESTREL__;
  const greeting = name => 'Hello, ' + name + "! You've been greeted from C++!";
  const names = ['a', 'b', 'c', 'd', 'e', 'f'];
  const callsPerGroup = names.length + 4;
  const pixel = [0, 0, 0, 255];
  let wrong = 0;
  let firstWrong = null;
  const fault = what => { wrong += 1; if (firstWrong === null) firstWrong = String(what); };
  // Each fault names the step that failed, so a rare one can be traced; a
  // failed step yields `failed` and the steps after it are skipped.
  const failed = Symbol('failed');
  const step = (name, call) => call.catch(e => { fault(name + ': ' + e); return failed; });
  const group = () => {
    const calls = names.map(n => step('greet', bridge.invoke('greet', {name: n})).then(v => {
      if (v !== failed && v !== greeting(n)) fault(v);
    }));
    calls.push(step('listen', api.event.listen('soak-tick', () => {}))
                   .then(unlisten => unlisten !== failed && step('unlisten', unlisten())));
    calls.push(step('image new', api.image.Image.new(pixel, 1, 1))
                   .then(image => image !== failed && step('image close', image.close())));
    return Promise.all(calls);
  };
  window.soakRun = async (calls, inFlight) => {
    wrong = 0;
    firstWrong = null;
    for (let done = 0; done < calls; done += inFlight) {
      const groups = Math.floor(Math.min(inFlight, calls - done) / callsPerGroup);
      await Promise.all(Array.from({length: groups}, group));
    }
    return {wrong, firstWrong};
  };
  return true;)";

double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The resident memory once the process has settled: the main loop runs (the
// script heaps' collection timers run on it) and the allocator hands back
// what it only keeps cached, a reading every half second for twelve
// seconds; the lowest counts. The engine's heaps in the UI process shrink in
// two steps, about one second and about ten seconds after a burst of calls
// (seen reading it every half second for twenty seconds), so a reading
// taken sooner measures how far the last burst pushed the heaps, not what
// is kept: one after a second differed by up to 7 MB between runs.
double settled_resident_mb() {
  double lowest = resident_mb();
  for (int reading = 0; reading < 24; ++reading) {
    spin_for(500ms);
    ::malloc_trim(0);
    lowest = std::min(lowest, resident_mb());
  }
  return lowest;
}

// The C allocator's bytes in use: what the shell and its plugins hold,
// apart from the engine's own heaps, which do not allocate through malloc.
double c_heap_mb() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

struct Tables {
  long callbacks = 0;
  std::size_t listeners = 0;
  std::size_t resources = 0;
};

struct RouteResult {
  const char* name = "";
  long calls = 0;
  double seconds = 0;
  std::vector<double> rss_mb;  // [0] after warm-up, then one per sample
  double heap_before_mb = 0;   // C heap in use at the first and the last sample
  double heap_after_mb = 0;
  Tables before;
  Tables after;
  long wrong = 0;
  std::string first_wrong;
  bool ran = false;

  double growth_mb() const { return rss_mb.empty() ? 0 : rss_mb.back() - rss_mb.front(); }
  bool ok() const {
    return ran && wrong == 0 && after.callbacks == before.callbacks && after.listeners == before.listeners &&
           after.resources == before.resources &&
           (!kMemoryBounds || (growth_mb() < kMaxGrowthMb && heap_after_mb - heap_before_mb < kMaxHeapGrowthMb));
  }
};

struct Route {
  const char* name;
  const char* page;
  const char* reach;  // what a raw POST to the endpoint sees there
};

Tables tables(WebKitWebView* view, kestrel::ShellHandle& shell) {
  Tables t;
  auto callbacks = run_js(view, "return window.__KESTREL_BRIDGE__.callbacks.size;");
  t.callbacks = callbacks ? std::stol(*callbacks) : -1;
  t.listeners = dynamic_cast<kestrel::EventBus&>(shell.events()).page_listener_count();
  t.resources = shell.resources().size();
  return t;
}

// Runs `calls` calls of the mix in the page; false if the page failed.
bool run_calls(WebKitWebView* view, long calls, RouteResult& result) {
  auto got = run_js(view, "return await window.soakRun(" + std::to_string(calls) + ", " + std::to_string(kInFlight) + ");",
                    std::chrono::hours(2));
  if (!got) {
    std::fprintf(stderr, "soak_bench: %s: %s\n", result.name, got.error().message.c_str());
    return false;
  }
  const json reply = json::parse(*got);
  result.wrong += reply["wrong"].get<long>();
  if (result.first_wrong.empty() && reply["firstWrong"].is_string()) result.first_wrong = reply["firstWrong"];
  return true;
}

RouteResult soak(kestrel::ShellHandle& shell, WebKitWebView* view, const Route& route, long segment, long warmup) {
  RouteResult result;
  result.name = route.name;
  if (!navigate(view, route.page)) {
    std::fprintf(stderr, "soak_bench: %s: %s did not load\n", route.name, route.page);
    return result;
  }
  // The route the page's calls take: its policy decides whether the
  // endpoint is reachable.
  const std::string key = json(std::string(shell.invoke_key())).dump();
  auto reach = run_js(view, R"(
    try {
      const r = await fetch('ipc://localhost/greet', {method: 'POST', body: '{"name":"r"}', headers: {
        'Content-Type': 'application/json', 'Kestrel-Resolve-Id': '1', 'Kestrel-Reject-Id': '2', 'Kestrel-Invoke-Key': )" +
                                key + R"(}});
      return r.headers.get('Kestrel-Status');
    } catch (e) { return 'blocked'; })");
  if (!reach || *reach != route.reach) {
    std::fprintf(stderr, "soak_bench: %s: the endpoint is %s on %s\n", route.name,
                 reach ? reach->c_str() : "unknown", route.page);
    return result;
  }
  if (!run_js(view, kPageSide)) return result;
  result.before = tables(view, shell);

  if (!run_calls(view, warmup, result)) return result;
  result.rss_mb.push_back(settled_resident_mb());
  result.heap_before_mb = c_heap_mb();
  const auto start = std::chrono::steady_clock::now();
  for (int sample = 0; sample < kSamples; ++sample) {
    if (!run_calls(view, segment, result)) return result;
    result.calls += segment;
    const bool last = sample + 1 == kSamples;
    // The rate counts the calls, not the settling.
    if (last) result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.rss_mb.push_back(last ? settled_resident_mb() : resident_mb());
    std::fprintf(stderr, "soak_bench: %s: %ld calls, %.1f MB\n", route.name, result.calls, result.rss_mb.back());
  }
  result.heap_after_mb = c_heap_mb();
  // Replies still on their way back (none should be) get a moment.
  spin_for(200ms);
  result.after = tables(view, shell);
  result.ran = true;
  return result;
}

void print(const std::vector<RouteResult>& results, long per_route, long warmup) {
  std::printf("soak: %ld calls per route after a warm-up of %ld, %d in flight; every ten calls: 6 greet, an event "
              "listen + unlisten, an image new + close\n\n",
              per_route, warmup, kInFlight);
  std::printf("%-8s", "calls");
  for (const auto& r : results) std::printf("  %14s", (std::string(r.name) + " RSS MB").c_str());
  std::printf("\n");
  for (int i = 0; i <= kSamples; ++i) {
    std::printf("%-8ld", per_route / kSamples * i);
    for (const auto& r : results) {
      if (static_cast<std::size_t>(i) < r.rss_mb.size()) {
        std::printf("  %14.1f", r.rss_mb[static_cast<std::size_t>(i)]);
      } else {
        std::printf("  %14s", "-");
      }
    }
    std::printf("\n");
  }
  std::printf("\n%-8s %9s %9s %10s %14s %16s %16s %16s %7s  %s\n", "route", "seconds", "calls/s", "growth MB",
              "C heap MB", "callbacks", "page listeners", "resources", "wrong", "verdict");
  for (const auto& r : results) {
    const auto pair = [](auto a, auto b) { return std::to_string(a) + " -> " + std::to_string(b); };
    char heap[32];
    std::snprintf(heap, sizeof heap, "%.1f -> %.1f", r.heap_before_mb, r.heap_after_mb);
    std::printf("%-8s %9.1f %9.0f %10.2f %14s %16s %16s %16s %7ld  %s\n", r.name, r.seconds,
                r.seconds > 0 ? static_cast<double>(r.calls) / r.seconds : 0.0, r.growth_mb(), heap,
                pair(r.before.callbacks, r.after.callbacks).c_str(), pair(r.before.listeners, r.after.listeners).c_str(),
                pair(r.before.resources, r.after.resources).c_str(), r.wrong, r.ok() ? "ok" : "FAILED");
    if (!r.first_wrong.empty()) std::printf("         first wrong reply: %s\n", r.first_wrong.c_str());
  }
  if (kMemoryBounds) {
    std::printf("\nbounds: tables back where they began, no wrong reply, growth < %.0f MB and C heap growth < %.0f MB "
                "from the post-warm-up sample\n",
                kMaxGrowthMb, kMaxHeapGrowthMb);
  } else {
    std::printf("\nbounds: tables back where they began, no wrong reply (the memory bounds do not apply under the "
                "address sanitizer)\n");
  }
  std::printf("engine allocator: %s\n", std::getenv("Malloc") ? "the system's (Malloc=1)" : "its own");
}

}  // namespace

int main(int argc, char** argv) {
  // The engine reads Malloc when its allocator starts, before main, hence
  // the restart.
  if (std::getenv("Malloc") == nullptr && std::getenv("KESTREL_SOAK_ENGINE_ALLOCATOR") == nullptr) {
    ::setenv("Malloc", "1", 1);
    ::execv("/proc/self/exe", argv);
    std::perror("soak_bench: restarting with Malloc=1");
    return 2;
  }
  long per_route = kDefaultCalls;
  if (argc > 1) per_route = std::strtol(argv[1], nullptr, 10);
  // Whole batches in every sample.
  const long segment = per_route / kSamples / kInFlight * kInFlight;
  if (segment <= 0) {
    std::fprintf(stderr, "usage: %s [calls-per-route, at least %d]\n", argv[0], kSamples * kInFlight);
    return 2;
  }
  per_route = segment * kSamples;
  const long warmup = std::max(segment, kMinWarmup);

  const fs::path home = fs::temp_directory_path() / ("kestrel-soak-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);

  const std::vector<Route> all_routes = {
      {"endpoint", "kestrel://localhost/index.html", "\"ok\""},
      {"message", "kestrel://localhost/csp.html", "\"blocked\""},  // its policy blocks the endpoint
  };
  std::vector<Route> routes;
  for (const auto& route : all_routes) {
    if (argc <= 2 || std::string(argv[2]) == route.name) routes.push_back(route);
  }
  if (routes.empty()) {
    std::fprintf(stderr, "soak_bench: no route named %s\n", argv[2]);
    return 2;
  }
  std::vector<RouteResult> results;
  const int status = run_shell(velmora_test_run({"main"}), [&](kestrel::ShellHandle& shell) {
    WebKitWebView* view = shell_view("main");
    if (view == nullptr) return;
    for (const auto& route : routes) results.push_back(soak(shell, view, route, segment, warmup));
  });
  std::error_code ignored;
  fs::remove_all(home, ignored);

  print(results, per_route, warmup);
  bool ok = status == 0 && results.size() == routes.size();
  for (const auto& r : results) ok = ok && r.ok();
  return ok ? 0 : 1;
}
