#pragma once
// What the page routes keep between requests. UI thread.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/asset_serving.hpp"
#include "core/dispatcher.hpp"
#include "core/line_budget.hpp"

namespace kestrel {

struct RouteState {
  // Built on first use, from the engine's conventions as they are then.
  std::optional<DispatchContext> dispatch;
  // Where the shell's own pages live, in each form the private origin
  // takes; pages there are given no command. The dispatch context's
  // commandless_pages points here.
  std::vector<std::string> shell_page_prefixes;
  PolicyDocumentCache policy_documents;  // local pages that draw no nonce
  // Lines about pages' faulty messages: at most 20 each 10 s.
  LineBudget page_fault_lines{20, std::chrono::seconds(10)};
};

}  // namespace kestrel
