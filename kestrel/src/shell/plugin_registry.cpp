/*
 * Holds the plugins in list order and runs each set-up at most once: both public ways go through
 * set_up, whose flag per slot makes a repeat call return success.
 */
#include "shell/plugin_registry.hpp"

namespace kestrel {

void PluginRegistry::add(std::unique_ptr<Plugin> plugin) { slots_.push_back(Slot{std::move(plugin), false}); }

Result<void> PluginRegistry::add_and_set_up(std::unique_ptr<Plugin> plugin, ShellHandle& shell) {
  add(std::move(plugin));
  return set_up(slots_.back(), shell);
}

Result<void> PluginRegistry::set_up_all(ShellHandle& shell) {
  for (auto& slot : slots_) {
    if (auto r = set_up(slot, shell); !r) return r;
  }
  return {};
}

// A failed set-up counts as run: the build stops, and nothing asks again.
Result<void> PluginRegistry::set_up(Slot& slot, ShellHandle& shell) {
  if (slot.set_up) return {};
  // Set before setup() runs, so a call that comes back here meanwhile does not start it twice.
  slot.set_up = true;
  // Recorded before the outcome is known: a plugin whose set-up fails is listed too.
  setup_order_.emplace_back(slot.plugin->name());
  auto result = slot.plugin->setup(shell);
  if (!result) {
    return Error{"failed to setup plugin `" + std::string(slot.plugin->name()) + "`: " + result.error().message};
  }
  return {};
}

// Nothing refuses a duplicate name: a later plugin is hidden here, yet for_each still visits it.
Plugin* PluginRegistry::find(std::string_view name) const {
  for (const auto& slot : slots_) {
    if (slot.plugin->name() == name) return slot.plugin.get();
  }
  return nullptr;
}

void PluginRegistry::for_each(const std::function<void(Plugin&)>& fn) const {
  for (const auto& slot : slots_) fn(*slot.plugin);
}

std::vector<std::string> PluginRegistry::names() const {
  std::vector<std::string> names;
  names.reserve(slots_.size());
  for (const auto& slot : slots_) names.emplace_back(slot.plugin->name());
  return names;
}

}  // namespace kestrel
