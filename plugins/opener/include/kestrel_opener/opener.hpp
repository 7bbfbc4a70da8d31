#pragma once
// The opener plugin: `open_url`, `open_path` and `reveal_item_in_dir`,
// plus the page scripts that route outward link clicks to `open_url`.

#include <memory>
#include <string_view>

#include "kestrel/plugin.hpp"

namespace kestrel::opener {

struct Options {};

std::unique_ptr<Plugin> make_plugin(Options options = {});

// Adds the `opener` namespace to the global page API object.
std::string_view global_api_script();

}  // namespace kestrel::opener
