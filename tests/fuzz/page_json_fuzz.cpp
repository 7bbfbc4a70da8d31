// Page JSON of any shape: the bounded reader agrees with the library's own
// reader on everything within the depth limit, refuses exactly what is
// nested past it, and finds a top-level field only where its key is.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "core/page_json.hpp"
#include "fuzz_check.hpp"

using namespace kestrel;
using nlohmann::json;

namespace {

// The deepest nesting of arrays and objects in `value`, the top level 1;
// walked with a stack of its own.
std::size_t depth_of(const json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const json*, std::size_t>> open{{&value, 1}};
  while (!open.empty()) {
    auto [node, level] = open.back();
    open.pop_back();
    if (!node->is_structured()) continue;
    deepest = std::max(deepest, level);
    for (const auto& child : *node) open.emplace_back(&child, level + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto ours = read_page_json(text);
  // The library's reader builds without recursing; only its value is
  // compared, and only when shallow enough to compare.
  const json theirs = json::parse(text, nullptr, false);
  if (auto* value = std::get_if<json>(&ours)) {
    FUZZ_CHECK(depth_of(*value) <= kMaxJsonDepth);
    // Lone surrogates, which the library refuses, are the one difference.
    FUZZ_CHECK(theirs.is_discarded() || theirs == *value);
  } else if (!theirs.is_discarded()) {
    const bool too_deep = std::get<PageJsonFault>(ours) == PageJsonFault::too_deep;
    FUZZ_CHECK(too_deep && depth_of(theirs) > kMaxJsonDepth);
  }
  if (peek_top_level_u32(text, "rejectId", 256)) FUZZ_CHECK(text.find("\"rejectId\"") != std::string_view::npos);
  return 0;
}
