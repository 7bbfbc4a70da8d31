#pragma once
// Velmora's entry: assemble the shell and run it.

#include <functional>
#include <memory>
#include <vector>

#include "kestrel/context.hpp"
#include "kestrel/plugin.hpp"
#include "kestrel/result.hpp"

namespace velmora {

// The plugins Velmora registers beside Kestrel's built-in groups.
std::vector<std::unique_ptr<kestrel::Plugin>> make_plugins();

// Never returns: the process ends inside (status 0 after the last window
// closes, 101 after a fatal start-up failure).
[[noreturn]] void run();

using ContextBuilder = std::function<kestrel::Result<kestrel::AppContext>()>;
// run() with another context builder; for tests of the start-up path.
[[noreturn]] void run_with(const ContextBuilder& build_context);

}  // namespace velmora
