#pragma once
// A shell run with Velmora's own context, permission table, greet and
// plugins, but the given windows (each titled by its label, so shell_view
// finds it), the local test pages, and no content security policy of its
// own: the test pages bring theirs.

#include <gtest/gtest.h>

#include "bridge/greet.hpp"
#include "context/app_context.hpp"
#include "harness.hpp"
#include "lib.hpp"

namespace kestrel::e2e {

inline ShellRun velmora_test_run(const std::vector<std::string>& window_labels) {
  auto context = velmora::make_app_context();
  EXPECT_TRUE(context.ok());
  ShellRun run{std::move(*context), {}, velmora::handle_app_command};
  auto& windows = run.context.configuration.app.windows;
  windows.clear();
  for (const auto& label : window_labels) {
    WindowDefinition def;
    def.label = label;
    def.title = label;
    windows.push_back(def);
  }
  run.context.assets = test_pages();
  run.context.configuration.app.security.csp.reset();
  run.plugins = velmora::make_plugins();
  return run;
}

}  // namespace kestrel::e2e
