#pragma once
// The shell's own page events: what a window event or file drag is called
// and carries when pages hear it.

#include <string_view>

#include <nlohmann/json.hpp>

#include "kestrel/platform.hpp"

namespace kestrel {

inline constexpr std::string_view kDestroyedEvent = "kestrel://destroyed";

struct ShellEvent {
  std::string_view name;
  nlohmann::json payload;
};

// The page event for each window change and file drag a backend reports.
ShellEvent shell_event_for(const WindowResized& e);
ShellEvent shell_event_for(const WindowMoved& e);
ShellEvent shell_event_for(const WindowFocusChanged& e);
ShellEvent shell_event_for(const WindowScaleChanged& e);
ShellEvent shell_event_for(const WindowThemeChanged& e);
ShellEvent shell_event_for(const WindowCloseRequested& e);
ShellEvent shell_event_for(const FileDrag& e);

}  // namespace kestrel
