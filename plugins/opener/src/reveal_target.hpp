#pragma once
// The item that `reveal_item_in_dir` shows and the folder that holds it.

#include <filesystem>
#include <string_view>

#include "kestrel/result.hpp"

namespace kestrel::opener {

struct RevealTarget {
  std::filesystem::path item;    // canonical: absolute, no links, no "." or ".."
  std::filesystem::path parent;  // the folder that holds `item`
};

// Fails with the system error text when the path cannot be resolved (it
// does not exist, for one), and with "Path doesn't have a parent: <path>"
// for a root.
Result<RevealTarget> reveal_target(std::string_view path);

}  // namespace kestrel::opener
