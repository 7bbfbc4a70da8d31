#pragma once
// Semantic versions (major.minor.patch[-pre][+build]), parsed strictly.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/result.hpp"

namespace kestrel {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::vector<std::string> build;        // dot-separated identifiers

  // Strict: no leading "v", no blanks, no leading zeros in numeric parts,
  // no empty identifiers, all three numbers required, each fitting 64 bits.
  static Result<SemVer> parse(std::string_view text);
  std::string to_string() const;

  friend bool operator==(const SemVer&, const SemVer&) = default;
};

}  // namespace kestrel
