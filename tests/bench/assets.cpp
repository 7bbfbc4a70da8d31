// Cost of answering one request at the private local origin, against the
// bare Brotli decode of the same stored stream, which every request pays
// anyway. The handler runs with Velmora's real store and real policy.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <unistd.h>

#include "context/app_context.hpp"
#include "core/asset_serving.hpp"
#include "core/os_random.hpp"
#include "frontend/frontend.hpp"
#include "kestrel/embedded_asset_store.hpp"

namespace {

constexpr std::string_view kLocalOrigin = "kestrel://localhost";

struct Target {
  std::string_view key;           // store key of the file
  std::string_view content_type;  // what the handler must answer with
  bool has_policy;                // whether a policy header must be present
};

constexpr Target kTargets[] = {
    {"/index.html", "text/html", true},
    {"/main.js", "text/javascript", false},
};

// Built once in main before any benchmark runs, read-only afterwards.
struct Fixture {
  std::unique_ptr<kestrel::AssetProvider> store;
  kestrel::SecurityPolicy security;
  std::string window_origin;
};

const Fixture* g_fixture = nullptr;

// The shell draws nonces the same way.
kestrel::Result<std::uint64_t> shell_nonce() { return kestrel::random_u64(); }

std::string request_url(const Target& t) { return std::string(kLocalOrigin) + std::string(t.key); }

std::optional<std::string_view> stored_bytes(const kestrel::AssetProvider& store, std::string_view key) {
  for (const kestrel::AssetEntry& e : store.list_entries()) {
    if (e.key == key) return e.stored;
  }
  return std::nullopt;
}

std::optional<std::string_view> header(const kestrel::AssetResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return std::nullopt;
}

void bm_handler(benchmark::State& state, const Target& t) {
  const Fixture& f = *g_fixture;
  const std::string url = request_url(t);
  const kestrel::NonceSource nonce = shell_nonce;
  kestrel::PolicyDocumentCache cache;  // as the shell keeps one
  for (auto _ : state) {
    kestrel::AssetResponse r =
        kestrel::serve_local_asset(*f.store, f.security, url, kLocalOrigin, f.window_origin, nonce, &cache);
    benchmark::DoNotOptimize(r);
  }
}

void bm_decode(benchmark::State& state, const Target& t) {
  const std::string_view stored = *stored_bytes(*g_fixture->store, t.key);
  for (auto _ : state) {
    std::optional<std::string> bytes = kestrel::decode_brotli(stored);
    benchmark::DoNotOptimize(bytes);
  }
}

std::string handler_name(const Target& t) { return "handler" + std::string(t.key); }
std::string decode_name(const Target& t) { return "decode" + std::string(t.key); }

// Refuses to measure anything but the real success path: a 500 or a
// missing policy would make the numbers meaningless.
bool check_responses(const Fixture& f) {
  bool ok = true;
  for (const Target& t : kTargets) {
    const auto stored = stored_bytes(*f.store, t.key);
    const auto decoded = stored ? kestrel::decode_brotli(*stored) : std::nullopt;
    if (!decoded) {
      std::fprintf(stderr, "%.*s: not in the store or not decodable\n", int(t.key.size()), t.key.data());
      ok = false;
      continue;
    }
    const kestrel::AssetResponse r =
        kestrel::serve_local_asset(*f.store, f.security, request_url(t), kLocalOrigin, f.window_origin,
                                   shell_nonce);
    const bool good = r.status == 200 && header(r, "Content-Type") == t.content_type &&
                      header(r, "Content-Security-Policy").has_value() == t.has_policy &&
                      (t.has_policy || r.body == *decoded);
    if (!good) {
      std::fprintf(stderr, "%.*s: unexpected response (status %d)\n", int(t.key.size()), t.key.data(),
                   r.status);
      ok = false;
    }
  }
  return ok;
}

// Shows the usual console output and keeps each benchmark's CPU time per
// iteration for the summary; with repetitions the mean wins. CPU time, not
// wall time, so that other processes on a shared machine count less.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  explicit SummaryReporter(OutputOptions options) : ConsoleReporter(options) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "mean") means_[name] = run.GetAdjustedCPUTime();
      } else {
        last_[name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  std::optional<double> ns_for(const std::string& name) const {
    if (auto it = means_.find(name); it != means_.end()) return it->second;
    if (auto it = last_.find(name); it != last_.end()) return it->second;
    return std::nullopt;
  }

 private:
  std::map<std::string, double> last_;
  std::map<std::string, double> means_;
};

void print_summary(const SummaryReporter& reporter) {
  std::printf("\n%-12s %14s %14s %16s\n", "path", "handler ns/req", "decode ns", "handler/decode");
  std::printf("(CPU time per iteration, from the runs above)\n");
  for (const Target& t : kTargets) {
    const auto handler = reporter.ns_for(handler_name(t));
    const auto decode = reporter.ns_for(decode_name(t));
    std::printf("%-12.*s ", int(t.key.size()), t.key.data());
    if (handler) std::printf("%14.0f ", *handler); else std::printf("%14s ", "n/a");
    if (decode) std::printf("%14.0f ", *decode); else std::printf("%14s ", "n/a");
    if (handler && decode && *decode > 0) std::printf("%16.2f\n", *handler / *decode);
    else std::printf("%16s\n", "n/a");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  auto config = velmora::make_configuration();
  if (!config) {
    std::fprintf(stderr, "configuration: %s\n", config.error().message.c_str());
    return 1;
  }
  Fixture fixture;
  fixture.store = velmora::make_frontend_store();
  fixture.security = config->app.security;
  // The origin the shell gives the main window's web view.
  fixture.window_origin = "null";
  if (!config->app.windows.empty()) {
    if (const auto* ext = std::get_if<kestrel::ExternalUrl>(&config->app.windows.front().url)) {
      fixture.window_origin =
          kestrel::window_origin_for(ext->url, kestrel::PrivateOriginForm::custom_scheme, false);
    }
  }
  if (!check_responses(fixture)) return 1;
  g_fixture = &fixture;

  for (const Target& t : kTargets) {
    benchmark::RegisterBenchmark(handler_name(t).c_str(), bm_handler, t)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark(decode_name(t).c_str(), bm_decode, t)->Unit(benchmark::kNanosecond);
  }

  // A reporter passed in skips the library's own colour choice.
  SummaryReporter reporter(isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                  : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_summary(reporter);
  return 0;
}
