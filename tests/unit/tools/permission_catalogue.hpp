#pragma once
// Catalogues and capabilities for the generator's tests, made from JSON texts
// by the generator's own reader.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "permission_table/model.hpp"
#include "permission_table/reader.hpp"

namespace permission_gen::testing {

// Each text is one catalogue file, named "<n>.json" in messages.
inline Catalogue catalogue_of(const std::vector<std::string_view>& texts) {
  Catalogue catalogue;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto entry = read_catalogue_entry(texts[i], std::to_string(i) + ".json");
    if (!entry) {
      ADD_FAILURE() << entry.error().message;
      continue;
    }
    if (auto ok = add_entry(catalogue, std::move(*entry)); !ok) ADD_FAILURE() << ok.error().message;
  }
  return catalogue;
}

// A capability for local pages in window "main".
inline Capability local_capability(std::vector<std::string> permissions) {
  Capability capability;
  capability.identifier = "cap";
  capability.source = "cap.json";
  capability.windows = {"main"};
  capability.local = true;
  capability.permissions = std::move(permissions);
  return capability;
}

}  // namespace permission_gen::testing
