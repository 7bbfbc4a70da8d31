#include "kestrel/glob.hpp"

#include <cstddef>
#include <utility>

namespace kestrel {

namespace {

// One decoded character of a pattern or text. Bytes that do not start a valid
// UTF-8 sequence count as one character each and decode to a value above the
// Unicode range, so they only ever equal the same byte.
struct Char {
  char32_t value;
  std::size_t length;
};

constexpr char32_t kInvalidBase = 0x110000;

Char decode(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  const Char invalid{kInvalidBase + b0, 1};
  if (b0 < 0x80) return {b0, 1};

  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return invalid;
  }
  if (pos + len > s.size()) return invalid;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return invalid;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid;
  return {cp, len};
}

}  // namespace

struct Glob::Token {
  enum class Kind { Literal, AnyChar, Star, Class };
  Kind kind = Kind::Literal;
  std::string literal;                               // Literal
  bool negated = false;                              // Class
  std::vector<std::pair<char32_t, char32_t>> ranges;  // Class, inclusive

  bool class_contains(char32_t c) const {
    bool found = false;
    for (const auto& [lo, hi] : ranges) {
      if (c >= lo && c <= hi) {
        found = true;
        break;
      }
    }
    return found != negated;
  }
};

Glob::Glob(const Glob&) = default;
Glob& Glob::operator=(const Glob&) = default;
Glob::Glob(Glob&&) noexcept = default;
Glob& Glob::operator=(Glob&&) noexcept = default;
Glob::~Glob() = default;

Result<Glob> Glob::compile(std::string_view pattern) {
  Glob glob;
  glob.pattern_ = std::string(pattern);
  auto& tokens = glob.tokens_;

  auto push_star = [&tokens] {
    // Adjacent stars match the same texts as one; merging keeps the matcher's
    // restart point unique.
    if (tokens.empty() || tokens.back().kind != Token::Kind::Star) {
      tokens.push_back(Token{Token::Kind::Star, {}, false, {}});
    }
  };
  auto push_literal = [&tokens](std::string_view bytes) {
    if (tokens.empty() || tokens.back().kind != Token::Kind::Literal) {
      tokens.push_back(Token{Token::Kind::Literal, {}, false, {}});
    }
    tokens.back().literal.append(bytes);
  };

  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '*') {
      if (i + 1 < pattern.size() && pattern[i + 1] == '*') {
        const bool starts_component = i == 0 || pattern[i - 1] == '/';
        const bool ends_component = i + 2 == pattern.size() || pattern[i + 2] == '/';
        if (!starts_component || !ends_component) {
          return make_error("invalid glob pattern \"" + glob.pattern_ + "\": \"**\" at position " +
                            std::to_string(i) + " must be a whole \"/\"-separated component");
        }
        push_star();
        i += 2;
      } else {
        push_star();
        i += 1;
      }
    } else if (c == '?') {
      tokens.push_back(Token{Token::Kind::AnyChar, {}, false, {}});
      i += 1;
    } else if (c == '[') {
      const std::size_t open = i;
      Token cls{Token::Kind::Class, {}, false, {}};
      std::size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '!') {
        cls.negated = true;
        ++j;
      }
      // A ']' right after the opening (or after '!') is a member, not the end.
      bool first = true;
      bool closed = false;
      while (j < pattern.size()) {
        if (pattern[j] == ']' && !first) {
          closed = true;
          ++j;
          break;
        }
        first = false;
        const Char lo = decode(pattern, j);
        j += lo.length;
        char32_t hi = lo.value;
        if (j + 1 < pattern.size() && pattern[j] == '-' && pattern[j + 1] != ']') {
          const Char end = decode(pattern, j + 1);
          if (end.value < lo.value) {
            return make_error("invalid glob pattern \"" + glob.pattern_ +
                              "\": reversed range in character class at position " +
                              std::to_string(open));
          }
          hi = end.value;
          j += 1 + end.length;
        }
        cls.ranges.emplace_back(lo.value, hi);
      }
      if (!closed) {
        return make_error("invalid glob pattern \"" + glob.pattern_ +
                          "\": unclosed character class starting at position " +
                          std::to_string(open));
      }
      tokens.push_back(std::move(cls));
      i = j;
    } else {
      push_literal(pattern.substr(i, 1));
      i += 1;
    }
  }
  return glob;
}

// Iterative matching with one remembered restart point: on a mismatch, the
// most recent star takes one more character and matching resumes after it.
// Earlier stars never need revisiting, so the cost is at most
// O(text * pattern) however many stars the pattern has.
bool Glob::matches(std::string_view text) const {
  std::size_t t = 0;
  std::size_t p = 0;
  std::size_t star_p = tokens_.size();  // none yet
  std::size_t star_t = 0;

  while (t < text.size()) {
    if (p < tokens_.size()) {
      const Token& tok = tokens_[p];
      switch (tok.kind) {
        case Token::Kind::Star:
          star_p = p;
          star_t = t;
          ++p;
          continue;
        case Token::Kind::Literal:
          if (text.substr(t, tok.literal.size()) == tok.literal) {
            t += tok.literal.size();
            ++p;
            continue;
          }
          break;
        case Token::Kind::AnyChar:
          t += decode(text, t).length;
          ++p;
          continue;
        case Token::Kind::Class: {
          const Char ch = decode(text, t);
          if (tok.class_contains(ch.value)) {
            t += ch.length;
            ++p;
            continue;
          }
          break;
        }
      }
    }
    if (star_p == tokens_.size()) return false;
    star_t += decode(text, star_t).length;
    t = star_t;
    p = star_p + 1;
  }
  while (p < tokens_.size() && tokens_[p].kind == Token::Kind::Star) ++p;
  return p == tokens_.size();
}

}  // namespace kestrel
