#pragma once
// Event names and targets as pages write them.

#include <nlohmann/json.hpp>

#include "kestrel/events.hpp"

namespace kestrel {

// `{kind: "Any" | "AnyLabel" | "App" | "Window" | "Webview" |
// "WebviewWindow", label?}`; the labelled kinds need a string label.
Result<EventTarget> event_target_from_json(const nlohmann::json& value);

}  // namespace kestrel
