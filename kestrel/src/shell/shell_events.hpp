#pragma once
// The shell's own page events: what a window event is called and carries
// when pages hear it.

#include <string_view>

#include <nlohmann/json.hpp>

#include "kestrel/platform.hpp"

namespace kestrel {

inline constexpr std::string_view kDestroyedEvent = "kestrel://destroyed";

struct ShellEvent {
  std::string_view name;
  nlohmann::json payload;
};

ShellEvent shell_event_for(const WindowEvent& event);

}  // namespace kestrel
