#pragma once
// A built-in command group: a plugin with a fixed table of commands, each a
// short handler that gets the running shell and the request. Groups build
// their table once and hand it over here.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kestrel/plugin.hpp"

namespace kestrel {

class CommandGroup final : public Plugin {
 public:
  using Handler = std::function<void(ShellHandle&, CommandRequest&)>;
  using Table = std::map<std::string, Handler, std::less<>>;

  CommandGroup(std::string name, Table commands, std::optional<std::string_view> script = std::nullopt)
      : name_(std::move(name)), commands_(std::move(commands)), script_(script) {}

  std::string_view name() const override { return name_; }
  Result<void> setup(ShellHandle& shell) override {
    shell_ = &shell;
    return {};
  }
  // Commands reach a group only after set-up; before it, none is known.
  bool handle(CommandRequest& request) override {
    auto it = commands_.find(request.command);
    if (it == commands_.end() || shell_ == nullptr) return false;
    it->second(*shell_, request);
    return true;
  }
  std::optional<std::string_view> page_script() const override { return script_; }
  void on_backend_event(const BackendEvent& event) override {
    if (on_event_) on_event_(event);
  }
  // Where the group hears the backend's events (the menu group: items chosen).
  CommandGroup& listen(std::function<void(const BackendEvent&)> on_event) {
    on_event_ = std::move(on_event);
    return *this;
  }

 private:
  std::function<void(const BackendEvent&)> on_event_;
  std::string name_;
  Table commands_;
  std::optional<std::string_view> script_;
  ShellHandle* shell_ = nullptr;
};

}  // namespace kestrel
