// hello: one window showing a page compiled into the program, and one
// command, `hello`, that the page may call.
//
//   hello               opens the window
//   hello --self-test   the page says hello by itself; exits 0 when the
//                       answer reached it, 1 when not
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hello_page.hpp"
#include "kestrel/app.hpp"

namespace {

// The program's local front end: index.html alone, served at
// kestrel://localhost/ (the private local origin).
class HelloPage final : public kestrel::AssetProvider {
 public:
  std::optional<std::string> lookup(std::string_view key) const override {
    if (key == "/index.html") return std::string(kHelloPage);
    return std::nullopt;
  }
  kestrel::Result<kestrel::ResolvedAsset> resolve_path(std::string_view path) const override {
    if (path == "" || path == "/" || path == "/index.html") {
      return kestrel::ResolvedAsset{"index.html", "/index.html", std::string(kHelloPage)};
    }
    return kestrel::Error{"asset not found: " + std::string(path)};
  }
  // Nothing is stored compressed and the page carries no policy hashes.
  std::vector<kestrel::AssetEntry> list_entries() const override { return {}; }
  std::vector<kestrel::PolicyHash> csp_hashes_for(std::string_view) const override { return {}; }
  void set_diagnostics(kestrel::DiagnosticsSink) override {}
};

std::string greeting_for(std::string_view name) { return "Hello, " + std::string(name) + ", from C++!"; }

// The command: {name} -> the greeting, or a refusal the page sees as a
// rejected promise. Returns false for commands it does not know.
bool handle_hello(kestrel::CommandRequest& request) {
  if (request.command != "hello") return false;
  auto name = kestrel::string_argument(request, "hello", "name");
  if (!name) {
    request.reject(name.error().message);
    return true;
  }
  request.resolve(greeting_for(*name));
  return true;
}

// Local pages of the window "main" may call `hello`, and nothing else: with
// check_app_commands on, an app command without a grant is refused before
// it reaches handle_hello. The built-in plugin commands get no grant either.
kestrel::Result<kestrel::PermissionTable> hello_permissions() {
  auto main_window = kestrel::Glob::compile("main");
  if (!main_window) return main_window.error();
  kestrel::CommandGrant grant;
  grant.origin = kestrel::OriginLocal{};
  grant.windows.push_back(std::move(*main_window));

  kestrel::PermissionTable table;
  table.check_app_commands = true;
  table.allowed["hello"] = {grant};
  return table;
}

kestrel::Result<kestrel::AppContext> hello_context(bool self_test) {
  auto permissions = hello_permissions();
  if (!permissions) return permissions.error();

  kestrel::WindowDefinition window;
  window.label = "main";
  window.title = "Hello";
  window.width = 480;
  window.height = 320;
  window.url = kestrel::AppPath{self_test ? "index.html#self-test" : "index.html"};

  kestrel::AppContext context;
  // The identifier names the web view's profile folders
  // ($XDG_DATA_HOME/org.example.hello, $XDG_CACHE_HOME/...).
  context.configuration.identifier = "org.example.hello";
  context.configuration.product_name = "Hello";
  context.configuration.app.windows.push_back(std::move(window));
  context.permissions = std::move(*permissions);
  context.assets = std::make_shared<HelloPage>();
  return context;
}

// --self-test: the page calls `hello` with "self-test", then again with the
// answer it received (or the error it got). The second call ends the test:
// its name is the expected greeting only if the page loaded, the command
// ran and its answer went back to the page. A page that sends nothing back
// within the deadline fails it.
struct SelfTest {
  static constexpr std::chrono::seconds kDeadline{20};
  kestrel::ShellHandle* shell = nullptr;
  std::optional<std::string> answer;  // what the page sent back

  // The set-up hook: runs on the UI thread once the window exists.
  kestrel::Result<void> start(kestrel::ShellHandle& handle) {
    shell = &handle;
    shell->platform().loop().post_delayed(kDeadline, [this] { finish(); });
    return {};
  }
  // The command table: `hello` as usual, and the page's second call noted.
  bool handle(kestrel::CommandRequest& request) {
    if (!handle_hello(request)) return false;
    auto name = kestrel::string_argument(request, "hello", "name");
    if (name && *name != "self-test" && !answer) {
      answer = *name;
      // Queued, so the reply leaves before the window closes.
      shell->post_to_ui([this] { finish(); });
    }
    return true;
  }
  // Closing the last window ends run() with status 0.
  void finish() { shell->platform().window_system().close_all_windows(); }
  bool passed() const { return answer == greeting_for("self-test"); }
};

}  // namespace

int main(int argc, char** argv) {
  const bool self_test = argc > 1 && std::string_view(argv[1]) == "--self-test";

  auto context = hello_context(self_test);
  if (!context) {
    std::fprintf(stderr, "hello: %s\n", context.error().message.c_str());
    return 1;
  }

  SelfTest test;
  auto assembly = kestrel::Assembly::with_defaults();
  if (self_test) {
    assembly.set_setup_hook([&test](kestrel::ShellHandle& shell) { return test.start(shell); });
    assembly.set_command_table([&test](kestrel::CommandRequest& request) { return test.handle(request); });
  } else {
    assembly.set_command_table(handle_hello);
  }

  auto shell = std::move(assembly).build(std::move(*context));
  if (!shell) {
    std::fprintf(stderr, "hello: %s\n", shell.error().message.c_str());
    return 1;
  }
  const int status = (*shell)->run([](kestrel::RunEvent&) {});
  if (!self_test || status != 0) return status;

  if (test.answer) {
    std::printf("hello --self-test: the page sent back \"%s\"\n", test.answer->c_str());
  } else {
    std::printf("hello --self-test: the page sent nothing back within %lld s\n",
                static_cast<long long>(SelfTest::kDeadline.count()));
  }
  return test.passed() ? 0 : 1;
}
