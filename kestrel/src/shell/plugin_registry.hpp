#pragma once
// The shell's plugins in list order (the program's, the built-in groups,
// the channel facility) and which of them have been set up. A plugin is set
// up once, whenever it is asked first; the order set-ups ran in is kept.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/plugin.hpp"
#include "kestrel/result.hpp"

namespace kestrel {

class PluginRegistry {
 public:
  void add(std::unique_ptr<Plugin> plugin);
  // Adds `plugin` at the end of the list and sets it up at once.
  Result<void> add_and_set_up(std::unique_ptr<Plugin> plugin, ShellHandle& shell);
  // Sets up every plugin not yet set up, in list order; stops at the first
  // failure.
  Result<void> set_up_all(ShellHandle& shell);

  // The first plugin of that name.
  Plugin* find(std::string_view name) const;
  // In list order.
  void for_each(const std::function<void(Plugin&)>& fn) const;
  std::vector<std::string> names() const;
  const std::vector<std::string>& setup_order() const { return setup_order_; }

 private:
  struct Slot {
    std::unique_ptr<Plugin> plugin;
    bool set_up = false;
  };
  Result<void> set_up(Slot& slot, ShellHandle& shell);

  std::vector<Slot> slots_;
  std::vector<std::string> setup_order_;
};

}  // namespace kestrel
