#pragma once
// A shell run of the end-to-end test program (tests/e2e/app): its context,
// permission table and `echo`, the given windows (each titled by its label,
// so shell_view finds it), the local test pages, and no plugin of its own.
// The test pages bring their own content security policy.

#include <gtest/gtest.h>

#include "harness.hpp"
#include "test_app.hpp"

namespace kestrel::e2e {

inline ShellRun test_run(const std::vector<std::string>& window_labels) {
  auto context = app::make_context();
  EXPECT_TRUE(context.ok()) << (context.ok() ? "" : context.error().message);
  ShellRun run{std::move(*context), {}, app::handle_command};
  for (const auto& label : window_labels) {
    WindowDefinition def;
    def.label = label;
    def.title = label;
    run.context.configuration.app.windows.push_back(def);
  }
  run.context.assets = test_pages();
  return run;
}

}  // namespace kestrel::e2e
