#pragma once
// Every event a backend sends, kept as the shell would get them, and read
// back by kind and window.

#include <utility>
#include <variant>
#include <vector>

#include "kestrel/backend/events.hpp"

namespace kestrel::test {

struct RecordedEvents {
  std::vector<BackendEvent> all;

  EventSink sink() {
    return [this](BackendEvent event) { all.push_back(std::move(event)); };
  }
  template <typename Kind>
  std::vector<Kind> of(WindowId window) const {
    std::vector<Kind> found;
    for (const BackendEvent& event : all) {
      if (const auto* kind = std::get_if<Kind>(&event.what); kind != nullptr && event.window == window) {
        found.push_back(*kind);
      }
    }
    return found;
  }
};

}  // namespace kestrel::test
