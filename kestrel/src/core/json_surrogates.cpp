#include "core/json_surrogates.hpp"

#include <cstring>
#include <optional>

namespace kestrel {

namespace {

constexpr std::size_t kEscapeLength = 6;  // \uXXXX

// The code unit of the \uXXXX escape at `at`, if there is one.
std::optional<unsigned> unicode_escape(const std::string& text, std::size_t at) {
  if (at + kEscapeLength > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at + 2; i < at + kEscapeLength; ++i) {
    const char c = text[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

bool is_high(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void replace_lone_surrogate_escapes(std::string& json) {
  // A backslash is only valid inside a string, so walking escape by escape
  // from the start never mistakes an escaped backslash for an escape.
  std::size_t at = 0;
  while (true) {
    const void* found = std::memchr(json.data() + at, '\\', json.size() - at);
    if (found == nullptr) return;
    at = static_cast<std::size_t>(static_cast<const char*>(found) - json.data());
    const auto unit = unicode_escape(json, at);
    if (!unit) {
      at += 2;  // any other escape, or a malformed one the reader will refuse
      if (at >= json.size()) return;
      continue;
    }
    if (is_high(*unit)) {
      if (const auto next = unicode_escape(json, at + kEscapeLength); next && is_low(*next)) {
        at += 2 * kEscapeLength;
        continue;
      }
    }
    if (is_high(*unit) || is_low(*unit)) json.replace(at + 2, 4, "fffd");
    at += kEscapeLength;
  }
}

}  // namespace kestrel
