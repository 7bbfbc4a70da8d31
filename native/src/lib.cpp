#include "lib.hpp"

#include <pthread.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "bridge/greet.hpp"
#include "context/app_context.hpp"
#include "kestrel/app.hpp"
#include "kestrel_opener/opener.hpp"

namespace velmora {

namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(kestrel::kFatalExitStatus);
}

struct ContextJob {
  const ContextBuilder* build = nullptr;
  std::optional<kestrel::Result<kestrel::AppContext>> result;
  bool escaped = false;  // an exception left the builder
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->result.emplace((*job->build)());
  } catch (...) {
    job->escaped = true;
  }
  return nullptr;
}

// Builds the context on its own thread with an 8 MiB stack: the context is
// large constant data and its construction must not depend on the main
// thread's stack limit.
std::optional<kestrel::Result<kestrel::AppContext>> build_context(const ContextBuilder& builder) {
  ContextJob job{&builder, std::nullopt, false};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStackSize) != 0 ||
      pthread_create(&thread, &attr, build_context_thread, &job) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_setname_np(thread, "generated-ctx");
  pthread_join(thread, nullptr);
  if (job.escaped) return std::nullopt;
  return std::move(job.result);
}

}  // namespace

std::vector<std::unique_ptr<kestrel::Plugin>> make_plugins() {
  std::vector<std::unique_ptr<kestrel::Plugin>> plugins;
  plugins.push_back(kestrel::opener::make_plugin());
  return plugins;
}

void run_with(const ContextBuilder& builder) {
#ifdef _WIN32
  // The one line a fatal stop writes ends with a bare line feed, as on
  // every other system, not with the C runtime's CR LF.
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  auto assembly = kestrel::Assembly::with_defaults();
  for (auto& plugin : make_plugins()) assembly.add_plugin(std::move(plugin));
  assembly.set_command_table(handle_app_command);

  auto context = build_context(builder);
  if (!context || !*context) {
    // One line, then out at once: nothing of the shell exists yet.
    std::string line = "the generated context failed during its creation";
    if (context) line += ": " + context->error().message;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::_Exit(kestrel::kFatalExitStatus);
  }

  auto shell = std::move(assembly).build(std::move(context->value()));
  if (!shell) fatal(std::string(kestrel::kRunFailedMessage) + ": " + shell.error().message);

  const int status = (*shell)->run([](kestrel::RunEvent&) {});
  std::exit(status);
}

void run() { run_with(make_app_context); }

}  // namespace velmora
