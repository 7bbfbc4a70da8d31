// Rationing diagnostic lines.
#include "core/line_budget.hpp"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using namespace std::chrono_literals;

// The budget is two lines per ten seconds. The lines at 0 s and 1 s pass, those at 2 s and 9 s are
// held back, and the first line of the next period, at 10 s, reports 2. Idle periods between 12 s
// and 60 s add nothing to the count of 1.
TEST(LineBudget, LetsABurstThroughEachPeriodAndCountsTheRest) {
  LineBudget budget(2, 10s);
  const auto t0 = LineBudget::Clock::time_point{} + 1h;
  struct Step {
    LineBudget::Clock::duration at;
    std::optional<std::string> written;
  };
  const Step steps[] = {
      {0s, "a"},
      {1s, "a"},
      {2s, std::nullopt},
      {9s, std::nullopt},
      {10s, "a (2 like it not shown)"},  // a new period
      {11s, "a"},
      {12s, std::nullopt},
      {60s, "a (1 like it not shown)"},
      {61s, "a"},
  };
  for (const auto& step : steps) EXPECT_EQ(budget.pass("a", t0 + step.at), step.written);
}

TEST(LineBudget, AMillionLinesWriteAFew) {
  LineBudget budget(20, 10s);
  const auto t0 = LineBudget::Clock::time_point{} + 1h;
  int written = 0;
  // A million steps of one microsecond span one second, well inside a single ten-second period, so
  // the total is the budget itself.
  for (int i = 0; i < 1'000'000; ++i) written += budget.pass("x", t0 + std::chrono::microseconds(i)).has_value();
  EXPECT_EQ(written, 20);
}

}  // namespace
}  // namespace kestrel
