// The shell's built-in command groups. Each group is a plugin named after
// what it serves; commands it does not know yet answer "not found".
#include "shell/builtin_plugins.hpp"

#include <map>

#include "kestrel/bundle.hpp"
#include "kestrel/version.hpp"

namespace kestrel {

namespace {

// A group with a fixed table of commands, set up with the running shell.
class CommandGroup : public Plugin {
 public:
  using Handler = std::function<void(ShellHandle&, CommandRequest&)>;

  CommandGroup(std::string name, std::map<std::string, Handler, std::less<>> commands,
               std::optional<std::string_view> script = std::nullopt)
      : name_(std::move(name)), commands_(std::move(commands)), script_(script) {}

  std::string_view name() const override { return name_; }
  Result<void> setup(ShellHandle& shell) override {
    shell_ = &shell;
    return {};
  }
  bool handle(CommandRequest& request) override {
    auto it = commands_.find(request.command);
    if (it == commands_.end() || shell_ == nullptr) return false;
    it->second(*shell_, request);
    return true;
  }
  std::optional<std::string_view> page_script() const override { return script_; }

 private:
  std::string name_;
  std::map<std::string, Handler, std::less<>> commands_;
  std::optional<std::string_view> script_;
  ShellHandle* shell_ = nullptr;
};

std::unique_ptr<Plugin> app_group() {
  return std::make_unique<CommandGroup>(
      "app", std::map<std::string, CommandGroup::Handler, std::less<>>{
                 {"name", [](ShellHandle& s, CommandRequest& r) { r.resolve(s.context().package_info.name); }},
                 {"version",
                  [](ShellHandle& s, CommandRequest& r) { r.resolve(s.context().package_info.version.to_string()); }},
                 {"identifier",
                  [](ShellHandle& s, CommandRequest& r) { r.resolve(s.context().configuration.identifier); }},
                 {"kestrel_version", [](ShellHandle&, CommandRequest& r) { r.resolve(std::string(kVersion)); }},
                 {"bundle_type",
                  [](ShellHandle&, CommandRequest& r) {
                    auto type = current_bundle_type();
                    r.resolve(type ? nlohmann::json(std::string(bundle_type_name(*type))) : nlohmann::json());
                  }},
             });
}

std::unique_ptr<Plugin> window_group() {
  return std::make_unique<CommandGroup>(
      "window", std::map<std::string, CommandGroup::Handler, std::less<>>{
                    {"title",
                     [](ShellHandle& s, CommandRequest& r) {
                       auto id = s.window_id(r.window_label);
                       auto title = id ? s.platform().window_title(*id) : std::nullopt;
                       if (!title) {
                         r.reject("window not found");
                         return;
                       }
                       r.resolve(*title);
                     }},
                });
}

// Path separators for page helpers that build paths.
constexpr std::string_view kPathScript =
    "Object.defineProperty(window.__KESTREL_BRIDGE__.plugins, 'path', "
    "{value: Object.freeze({sep: '/', delimiter: ':'}), enumerable: true});";

std::unique_ptr<Plugin> empty_group(std::string name, std::optional<std::string_view> script = std::nullopt) {
  return std::make_unique<CommandGroup>(std::move(name), std::map<std::string, CommandGroup::Handler, std::less<>>{},
                                        script);
}

}  // namespace

std::vector<std::unique_ptr<Plugin>> make_builtin_plugins() {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(empty_group("path", kPathScript));
  plugins.push_back(empty_group("event"));
  plugins.push_back(window_group());
  plugins.push_back(empty_group("webview"));
  plugins.push_back(app_group());
  plugins.push_back(empty_group("resources"));
  plugins.push_back(empty_group("image"));
  plugins.push_back(empty_group("menu"));
  return plugins;
}

std::unique_ptr<Plugin> make_channel_plugin() {
  // Commands reply in one piece in this shell, so no channel holds data yet;
  // fetch answers that plainly instead of pretending.
  return std::make_unique<CommandGroup>(
      std::string(kChannelPluginName),
      std::map<std::string, CommandGroup::Handler, std::less<>>{
          {"fetch", [](ShellHandle&, CommandRequest& r) { r.reject("channel data not found"); }},
      });
}

}  // namespace kestrel
