/*
 * Passes up to a burst of lines per period, counted from the first call after the previous one
 * ended; the held-back count outlives the period.
 */
#include "core/line_budget.hpp"

namespace kestrel {

std::optional<std::string> LineBudget::pass(std::string_view line, Clock::time_point now) {
  if (!period_start_ || now - *period_start_ >= period_) {
    period_start_ = now;
    written_ = 0;
  }
  if (written_ >= burst_) {
    ++held_back_;
    return std::nullopt;
  }
  ++written_;
  std::string out(line);
  if (held_back_ > 0) {
    out += " (" + std::to_string(held_back_) + " like it not shown)";
    held_back_ = 0;
  }
  return out;
}

}  // namespace kestrel
