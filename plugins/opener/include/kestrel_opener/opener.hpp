#pragma once
// The opener plugin: `open_url`, `open_path` and `reveal_item_in_dir`, the
// page script that routes outward link clicks to `open_url`, and the
// `opener` namespace of the global page API.

#include <memory>

#include "kestrel/plugin.hpp"
#include "kestrel_opener/os.hpp"

namespace kestrel::opener {

struct Options {
  // Absent: the system's own (make_system_os()).
  std::shared_ptr<Os> os;
};

std::unique_ptr<Plugin> make_plugin(Options options = {});

}  // namespace kestrel::opener
