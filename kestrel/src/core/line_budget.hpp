#pragma once
// Keeps a flood of like diagnostics from flooding standard error: a page
// can make the shell refuse a message as often as it likes, and a line per
// refusal would cost the UI thread more than the refusal itself.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel {

class LineBudget {
 public:
  using Clock = std::chrono::steady_clock;

  // At most `burst` lines in each `period`.
  LineBudget(std::size_t burst, Clock::duration period) : burst_(burst), period_(period) {}

  // The line to write for `line` at `now`, or nothing when the period's
  // lines are spent. The first line written after some were held back
  // says how many.
  std::optional<std::string> pass(std::string_view line, Clock::time_point now);

 private:
  std::size_t burst_;
  Clock::duration period_;
  std::optional<Clock::time_point> period_start_;
  std::size_t written_ = 0;     // in this period
  std::uint64_t held_back_ = 0;  // since the last line written
};

}  // namespace kestrel
