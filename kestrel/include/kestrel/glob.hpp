#pragma once
// Glob patterns over whole texts: `*` matches any run of characters
// (including "/"), `?` one character, `[...]` / `[!...]` a class, and `**`
// only as a whole "/"-separated component. Matching is case-sensitive.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/result.hpp"

namespace kestrel {

class Glob {
 public:
  // A malformed pattern (unclosed class, `**` inside a component, ...) is
  // rejected here, never at match time.
  static Result<Glob> compile(std::string_view pattern);

  bool matches(std::string_view text) const;
  const std::string& pattern() const { return pattern_; }

  struct Token;  // compiled form, defined in the implementation

  Glob(const Glob&);
  Glob& operator=(const Glob&);
  Glob(Glob&&) noexcept;
  Glob& operator=(Glob&&) noexcept;
  ~Glob();

 private:
  Glob() = default;
  std::string pattern_;
  std::vector<Token> tokens_;
};

}  // namespace kestrel
