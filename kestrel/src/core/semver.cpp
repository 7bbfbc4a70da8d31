/*
 * Turns version text into numbers and identifier lists and back, reporting the first violation
 * with the position where reading stood. SemVer::parse drives one Parser strictly left to right:
 * three numbers with dots between, then an optional '-' list, then an optional '+' list. Every
 * step moves the same cursor and returns an empty optional on success or an Error that ends the
 * parse.
 */
#include "kestrel/semver.hpp"

#include <cstdio>
#include <limits>
#include <optional>

namespace kestrel {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Quotes a character for an error text; control and non-ASCII bytes are shown
// as hex so the message stays printable.
std::string describe(char c) {
  // Without the unsigned cast a byte such as 0xE9 could be negative where char is signed, and
  // would print sign-extended.
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7f) {
    return std::string("'") + c + "'";
  }
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", byte);
  return buf;
}

// Holds a view, so the text must outlive the parser. Only at_end() may be called at the end of
// input; peek() does no bounds check of its own.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Writes `out` only on success, and leaves the cursor on the first byte that is no digit.
  std::optional<Error> number(const char* what, std::uint64_t& out) {
    if (at_end()) {
      return fail(std::string("unexpected end of input while parsing ") + what);
    }
    if (!is_digit(peek())) {
      return fail("unexpected character " + describe(peek()) + " while parsing " + what);
    }
    const std::size_t start = pos_;
    std::uint64_t value = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    while (!at_end() && is_digit(peek())) {
      const auto digit = static_cast<std::uint64_t>(peek() - '0');
      // Tests before multiplying, so the sum below cannot wrap. At 1844674407370955161 a next
      // digit 5 still passes, giving exactly the maximum, while 6 lowers the limit to ...160 and
      // is refused.
      if (value > (max - digit) / 10) {
        return fail(std::string("value of ") + what + " exceeds the 64-bit maximum");
      }
      value = value * 10 + digit;
      ++pos_;
    }
    // A lone "0" is fine, "01" is not. The digits are already consumed here, so "01.2.3" reports
    // position 2.
    if (pos_ - start > 1 && text_[start] == '0') {
      return fail(std::string("invalid leading zero in ") + what);
    }
    out = value;
    return std::nullopt;
  }

  std::optional<Error> dot_after(const char* what) {
    if (at_end()) {
      return fail(std::string("unexpected end of input after ") + what + ", expected '.'");
    }
    if (peek() != '.') {
      return fail("unexpected character " + describe(peek()) + " after " + what + ", expected '.'");
    }
    ++pos_;
    return std::nullopt;
  }

  // Dot-separated identifiers up to the end, or up to '+' when `stop_at_plus`.
  std::optional<Error> identifiers(const char* what, bool numeric_rules, bool stop_at_plus,
                                   std::vector<std::string>& out) {
    for (;;) {
      const std::size_t start = pos_;
      while (!at_end() && is_identifier_char(peek())) {
        ++pos_;
      }
      const std::string_view id = text_.substr(start, pos_ - start);
      // Reached for "1.0.0-", for the second dot of "a..b" and, after a trailing dot, at the end
      // of input.
      if (id.empty()) {
        if (!at_end() && peek() != '.' && !(stop_at_plus && peek() == '+')) {
          return fail("unexpected character " + describe(peek()) + " in " + what);
        }
        return fail(std::string("empty identifier segment in ") + what);
      }
      // Only all-digit identifiers are held to this rule: "01" fails, "01a" and "0" pass. Build
      // metadata is read with the rule off, so "+007" is kept as written.
      if (numeric_rules && id.size() > 1 && id[0] == '0' && all_digits(id)) {
        return fail(std::string("invalid leading zero in ") + what);
      }
      out.emplace_back(id);
      if (at_end() || (stop_at_plus && peek() == '+')) {
        return std::nullopt;
      }
      if (peek() != '.') {
        return fail("unexpected character " + describe(peek()) + " in " + what);
      }
      ++pos_;
    }
  }

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void skip() { ++pos_; }

  Error fail(std::string message) const {
    return make_error(message + " (at position " + std::to_string(pos_) + ")");
  }

 private:
  static bool all_digits(std::string_view s) {
    for (char c : s) {
      if (!is_digit(c)) return false;
    }
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

void append_joined(std::string& out, char lead, const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  out += lead;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += '.';
    out += ids[i];
  }
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  Parser p(text);
  if (auto e = p.number("major version number", v.major)) return *e;
  if (auto e = p.dot_after("major version number")) return *e;
  if (auto e = p.number("minor version number", v.minor)) return *e;
  if (auto e = p.dot_after("minor version number")) return *e;
  if (auto e = p.number("patch version number", v.patch)) return *e;

  if (!p.at_end() && p.peek() == '-') {
    p.skip();
    if (auto e = p.identifiers("pre-release identifier", true, true, v.pre_release)) return *e;
  }
  // The pre-release list stops in front of '+' without consuming it, which lets this test find it.
  // Build metadata has no such stop, so a second '+' is an error.
  if (!p.at_end() && p.peek() == '+') {
    p.skip();
    if (auto e = p.identifiers("build metadata", false, false, v.build)) return *e;
  }
  // Catches text straight after the patch number, as in "1.2.3x"; both lists consume everything
  // they accept or fail themselves.
  if (!p.at_end()) {
    return p.fail("unexpected character " + describe(p.peek()) +
                  " after patch version number, expected '-', '+' or end of input");
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  append_joined(out, '-', pre_release);
  append_joined(out, '+', build);
  return out;
}

}  // namespace kestrel
