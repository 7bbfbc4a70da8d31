/*
 * Turns the page's open and reveal commands into calls on Os. The handler reads the arguments and
 * rejects bad ones at once, then spawn hands the shell a task that does the work and sends the
 * reply. The two open commands check their target against the request's scope chain before Os is
 * called. Setup has to come first, because it stores the shell that both the spawning and the
 * scope lookup use.
 */
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "kestrel_opener/opener.hpp"
#include "kestrel_opener/scope.hpp"
#include "kestrel_opener_js/scripts.hpp"
#include "reveal_target.hpp"

namespace kestrel::opener {

namespace {

// What the command tasks share with the plugin; they hold it by shared_ptr
// so a task never depends on the plugin object's lifetime.
struct Commands {
  std::shared_ptr<Os> os;
  // Borrowed, and null until setup; the shell must outlive the tasks that use it.
  ShellHandle* shell = nullptr;
  ScopeCache scopes;

  Result<ScopeChain> scope_chain(const std::vector<CommandGrant>& grants) {
    // Starts as an error, so a callback that never runs reads as a refusal and not as an empty
    // chain.
    Result<ScopeChain> chain = Error{"the permission table is not available"};
    // The conversion happens inside the callback because ScopeCache::chain needs the table locked.
    shell->with_permissions([&](const PermissionTable& table) { chain = scopes.chain(table, grants); });
    return chain;
  }
};

using Task = std::function<Result<void>(Commands&, const CommandRequest&)>;

class OpenerPlugin final : public Plugin {
 public:
  explicit OpenerPlugin(std::shared_ptr<Os> os) : commands_(std::make_shared<Commands>()) {
    commands_->os = os ? std::move(os) : make_system_os();
  }

  std::string_view name() const override { return "opener"; }

  Result<void> setup(ShellHandle& shell) override {
    commands_->shell = &shell;
    return {};
  }

  std::optional<std::string_view> page_script() const override { return js::link_click; }
  std::optional<std::string_view> global_api_script() const override { return js::opener_api; }

  bool handle(CommandRequest& request) override {
    const std::string command = request.command;
    if (command == "open_url" || command == "open_path") {
      const bool is_url = command == "open_url";
      auto target = string_argument(request, command, is_url ? "url" : "path");
      if (!target) return reject(request, target.error());
      // Two layers: the outer error means an unusable argument, an empty inner value means the
      // page named no application.
      auto with = optional_string_argument(request, command, "with");
      if (!with) return reject(request, with.error());
      // The task runs after this call has returned, so it captures copies of the arguments and no
      // references to locals.
      spawn(request, [is_url, target = *target, with = *with](Commands& c, const CommandRequest& r) -> Result<void> {
        auto chain = c.scope_chain(r.grants);
        if (!chain) return chain.error();
        auto allowed = is_url ? check_url(*chain, target, with) : check_path(*chain, target, with);
        if (!allowed) return allowed;
        // A named application takes both kinds of target: `open_path` with path "/tmp/a.txt" and
        // with "viewer" ends in open_with("/tmp/a.txt", "viewer"), and without `with` in
        // open_path("/tmp/a.txt").
        if (with) return c.os->open_with(target, *with);
        return is_url ? c.os->open_url(target) : c.os->open_path(target);
      });
      return true;
    }
    if (command == "reveal_item_in_dir") {
      auto path = string_argument(request, command, "path");
      if (!path) return reject(request, path.error());
      spawn(request, [path = *path](Commands& c, const CommandRequest&) -> Result<void> {
        auto target = reveal_target(path);
        if (!target) return target.error();
        return c.os->reveal(target->item, target->parent);
      });
      return true;
    }
    // Not a command of this plugin; the request stays unanswered.
    return false;
  }

 private:
  // Returns true so that the handler can answer and report the command as handled in one
  // statement.
  static bool reject(const CommandRequest& request, const Error& error) {
    request.reject(error.message);
    return true;
  }

  // Runs the command off the UI thread; its reply goes out from there.
  void spawn(const CommandRequest& request, Task task) {
    if (commands_->shell == nullptr) {
      request.reject("the opener plugin was not set up");
      return;
    }
    // The request is copied into the task, which needs its grants and replies through it later.
    commands_->shell->spawn([commands = commands_, request, task = std::move(task)] {
      auto result = task(*commands, request);
      if (result) {
        request.resolve(nullptr);
      } else {
        request.reject(result.error().message);
      }
    });
  }

  std::shared_ptr<Commands> commands_;
};

}  // namespace

std::unique_ptr<Plugin> make_plugin(Options options) { return std::make_unique<OpenerPlugin>(std::move(options.os)); }

}  // namespace kestrel::opener
