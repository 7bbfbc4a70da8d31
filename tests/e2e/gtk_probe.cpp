// A small program on the GTK backend alone, for tests that need a process
// of their own (profile persistence across restarts, signals, no display).
//
//   gtk_probe --url URL [--data-dir DIR] [--eval JS] [--hold]
//   gtk_probe --capabilities
//
// Opens one window with a web view on URL. After the page has loaded it
// runs JS (an async function body) and prints "result: <JSON>". Then it
// closes its windows, or with --hold prints "holding" and waits. Prints
// "destroyed" when the window is gone; the exit status is the loop's.
// With --capabilities it prints what the backend declares on the display
// it connected to, "capabilities:" and each flag as name=0 or name=1.

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <variant>

#include "kestrel/platform.hpp"
#include "main_loop.hpp"
#include "page_eval.hpp"

namespace {

using namespace std::chrono_literals;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string describe(const kestrel::Capabilities& can) {
  const std::pair<const char*, bool> flags[] = {
      {"web_views", can.web_views},       {"window_position", can.window_position},
      {"cursor_position", can.cursor_position}, {"window_dragging", can.window_dragging},
      {"menus", can.menus},               {"inspector", can.inspector},
      {"process_control", can.process_control}, {"file_drops", can.file_drops},
      {"network_watching", can.network_watching},
  };
  std::string text = "capabilities:";
  for (const auto& [name, on] : flags) text += std::string(" ") + name + (on ? "=1" : "=0");
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string url;
  std::string script;
  std::string data_dir;
  bool hold = false;
  bool capabilities = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--hold") {
      hold = true;
    } else if (arg == "--capabilities") {
      capabilities = true;
    } else if (i + 1 < argc && arg == "--url") {
      url = argv[++i];
    } else if (i + 1 < argc && arg == "--eval") {
      script = argv[++i];
    } else if (i + 1 < argc && arg == "--data-dir") {
      data_dir = argv[++i];
    } else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }

  auto platform = kestrel::make_gtk_platform();
  kestrel::EventLoop& loop = platform->loop();
  if (auto ready = platform->init([&](kestrel::BackendEvent event) {
        if (!std::holds_alternative<kestrel::WindowDestroyed>(event.what)) return;
        say("destroyed");
        loop.exit(0);
      });
      !ready) {
    say("init failed: " + ready.error().message);
    return 3;
  }
  if (capabilities) {
    say(describe(platform->capabilities()));
    return 0;
  }
  kestrel::WindowDefinition def;
  def.title = "probe";
  auto window = platform->window_system().create_window(def, nullptr);
  if (!window) {
    say("window failed: " + window.error().message);
    return 4;
  }
  kestrel::WebViewSpec spec;
  spec.url = url;
  if (!data_dir.empty()) {
    spec.data_dir = std::filesystem::path(data_dir) / "data";
    spec.cache_dir = std::filesystem::path(data_dir) / "cache";
  } else {
    spec.incognito = true;
  }
  if (auto made = platform->web_engine().create_webview(*window, std::move(spec)); !made) {
    say("web view failed: " + made.error().message);
    return 4;
  }

  auto views = kestrel::e2e::find_web_views();
  if (views.size() != 1) {
    say("web view not found");
    return 4;
  }
  WebKitWebView* view = views.front();
  kestrel::e2e::LoadWatch load(view);

  return loop.run([&] {
    if (!load.wait(20s)) {
      say("page did not load");
      loop.exit(5);
      return;
    }
    if (!script.empty()) {
      auto result = kestrel::e2e::run_js(view, script);
      say(result ? "result: " + *result : "error: " + result.error().message);
    }
    if (hold) {
      say("holding");
    } else {
      platform->window_system().close_all_windows();
    }
  });
}
