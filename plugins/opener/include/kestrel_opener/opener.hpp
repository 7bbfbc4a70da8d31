#pragma once
// The opener plugin: `open_url`, `open_path` and `reveal_item_in_dir`,
// plus the page scripts that route outward link clicks to `open_url`.

#include <memory>
#include <string_view>

#include "kestrel/plugin.hpp"
#include "kestrel_opener/os.hpp"

namespace kestrel::opener {

struct Options {
  // Absent: the system's own (make_system_os()).
  std::shared_ptr<Os> os;
};

std::unique_ptr<Plugin> make_plugin(Options options = {});

// Adds the `opener` namespace to the global page API object.
std::string_view global_api_script();

}  // namespace kestrel::opener
