/*
 * Converts a UTF-8 domain to its ASCII form, with Punycode for labels that need it.
 * unicode_domain_to_ascii decodes the bytes to code points, maps the whole domain through
 * map_code_point, and only then splits it at dots, since mapping can create dots. Each label is
 * then copied, encoded, or, if it already carries the "xn--" prefix, decoded, validated and
 * encoded again. The encoder and decoder share adapt and threshold and must stay in step, because
 * the digit limits are never written to the output. Both append to the caller's string and may
 * leave partial output there on failure.
 */
#include "core/url_idna.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kestrel::url_detail {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes UTF-8; an ill-formed sequence becomes U+FFFD, which no domain may
// hold, so the caller fails on it.
std::u32string decode_utf8(std::string_view in) {
  std::u32string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b0 = static_cast<unsigned char>(in[i]);
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    } else if ((b0 & 0xE0) == 0xC0) {
      extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // Stopping here drops the remaining bytes, which is harmless because the replacement character
    // already makes the domain fail.
    if (i + static_cast<std::size_t>(extra) >= in.size()) {  // truncated
      out.push_back(kReplacement);
      break;
    }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(in[i + static_cast<std::size_t>(k)]);
      if ((b & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below the 0x80 that a two-byte
    // sequence must reach.
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// Unassigned code points inside the mathematical Latin letter block (their
// letters live in the letterlike symbols block instead).
constexpr std::array<char32_t, 24> kMathLetterHoles = {
    0x1D455, 0x1D49D, 0x1D4A0, 0x1D4A1, 0x1D4A3, 0x1D4A4, 0x1D4A7, 0x1D4A8,
    0x1D4AD, 0x1D4BA, 0x1D4BC, 0x1D4C4, 0x1D506, 0x1D50B, 0x1D50C, 0x1D515,
    0x1D51D, 0x1D53A, 0x1D53F, 0x1D545, 0x1D547, 0x1D548, 0x1D549, 0x1D551};

bool in(char32_t cp, char32_t lo, char32_t hi) { return cp >= lo && cp <= hi; }

// Ignored code points: removed from the domain.
bool is_ignored(char32_t cp) {
  return cp == 0x00AD || cp == 0x034F || in(cp, 0x180B, 0x180F) || cp == 0x200B ||
         cp == 0x2060 || cp == 0x2064 || in(cp, 0x206A, 0x206F) || in(cp, 0xFE00, 0xFE0F) ||
         cp == 0xFEFF || in(cp, 0xE0100, 0xE01EF);
}

// Disallowed code points: controls, spaces, bidirectional and joiner
// controls, noncharacters, private use, tags, surrogates and U+FFFD.
bool is_disallowed(char32_t cp) {
  // The 0xFFFE mask ignores the lowest bit and the plane number, so it matches the last two code
  // points of every plane.
  return in(cp, 0x80, 0x9F) || cp == 0xA0 || cp == 0x1680 || in(cp, 0x2000, 0x200A) ||
         in(cp, 0x200C, 0x200F) || in(cp, 0x2028, 0x202F) || cp == 0x205F ||
         in(cp, 0x2061, 0x2063) || in(cp, 0x2066, 0x2069) || cp == 0x3000 ||
         in(cp, 0xD800, 0xDFFF) || in(cp, 0xE000, 0xF8FF) || in(cp, 0xFDD0, 0xFDEF) ||
         in(cp, 0xFFF9, 0xFFFD) || (cp & 0xFFFE) == 0xFFFE || in(cp, 0xE0000, 0xE007F) ||
         cp >= 0xF0000;
}

// Simple lower-case mapping for alphabets whose case pairs follow a pattern.
char32_t lower(char32_t cp) {
  // Input that is already lower case must come back unchanged, since valid_decoded_label relies on
  // mapped text mapping to itself.
  if (in(cp, 'A', 'Z')) return cp + 0x20;
  // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
  if (in(cp, 0xC0, 0xDE) && cp != 0xD7) return cp + 0x20;
  // Latin Extended-A: even/odd pairs, with two runs shifted by one.
  if (in(cp, 0x0100, 0x0137) || in(cp, 0x014A, 0x0177)) return cp | 1;
  // In these runs the capital is the odd one, so 0x0139 becomes 0x013A and 0x013A stays. In the
  // runs above capitals are even, and setting the low bit is enough.
  if (in(cp, 0x0139, 0x0148) || in(cp, 0x0179, 0x017E)) return (cp & 1) ? cp + 1 : cp;
  if (cp == 0x0178) return 0xFF;
  // Greek.
  if (cp == 0x0386) return 0x03AC;
  if (in(cp, 0x0388, 0x038A)) return cp + 0x25;
  if (cp == 0x038C) return 0x03CC;
  if (in(cp, 0x038E, 0x038F)) return cp + 0x3F;
  // 0x03A2 is an unassigned gap between the Greek capitals.
  if (in(cp, 0x0391, 0x03AB) && cp != 0x03A2) return cp + 0x20;
  // Cyrillic.
  if (in(cp, 0x0400, 0x040F)) return cp + 0x50;
  if (in(cp, 0x0410, 0x042F)) return cp + 0x20;
  if (in(cp, 0x0460, 0x0481) || in(cp, 0x048A, 0x04BF) || in(cp, 0x04D0, 0x052F)) return cp | 1;
  if (cp == 0x04C0) return 0x04CF;
  if (in(cp, 0x04C1, 0x04CE)) return (cp & 1) ? cp + 1 : cp;
  // Armenian.
  if (in(cp, 0x0531, 0x0556)) return cp + 0x30;
  // Latin Extended Additional.
  if (in(cp, 0x1E00, 0x1E95) || in(cp, 0x1EA0, 0x1EFF)) return cp | 1;
  if (cp == 0x1E9E) return 0xDF;
  return cp;
}

// Maps one code point onto `out`. Returns false for a disallowed one.
bool map_code_point(char32_t cp, std::u32string& out) {
  // ASCII is never refused here, not even a space or slash; parse_host checks for forbidden
  // characters on the finished result.
  if (cp < 0x80) {
    out.push_back(lower(cp));
    return true;
  }
  // Success without output: the code point vanishes, which can leave a label or the whole domain
  // empty.
  if (is_ignored(cp)) return true;
  if (is_disallowed(cp)) return false;
  switch (cp) {
    case 0xAA: out.push_back('a'); return true;
    case 0xB2: out.push_back('2'); return true;
    case 0xB3: out.push_back('3'); return true;
    case 0xB5: out.push_back(0x03BC); return true;
    case 0xB9: out.push_back('1'); return true;
    case 0xBA: out.push_back('o'); return true;
    // Spacing diacritics and vulgar fractions decompose to a space or a
    // fraction slash sequence; treat them as not allowed.
    case 0xA8: case 0xAF: case 0xB4: case 0xB8: case 0xBC: case 0xBD: case 0xBE:
      return false;
    case 0x0130: out.push_back('i'); out.push_back(0x0307); return true;
    case 0x0132: case 0x0133: out.append(U"ij"); return true;
    case 0x013F: case 0x0140: out.push_back('l'); out.push_back(0xB7); return true;
    case 0x0149: out.push_back(0x02BC); out.push_back('n'); return true;
    case 0x017F: out.push_back('s'); return true;
    // These full stops become label separators, which is why the domain is split only after
    // mapping.
    case 0x3002: case 0xFF0E: case 0xFF61: out.push_back('.'); return true;
    default: break;
  }
  if (in(cp, 0xFF01, 0xFF5E)) {  // full-width ASCII
    // U+FF21 minus 0xFEE0 is 0x41, a capital A, which still has to be lowered.
    out.push_back(lower(cp - 0xFEE0));
    return true;
  }
  if (in(cp, 0x1D400, 0x1D6A3)) {  // mathematical Latin letters
    if (std::find(kMathLetterHoles.begin(), kMathLetterHoles.end(), cp) != kMathLetterHoles.end())
      return false;
    // The block repeats alphabets of 26 capitals and 26 small letters. U+1D41A has offset 26, and
    // 26 % 52 % 26 is 0, giving "a"; capitals land on the same letters.
    out.push_back(U'a' + (cp - 0x1D400) % 52 % 26);
    return true;
  }
  if (cp == 0x1D6A4 || cp == 0x1D6A5) {  // mathematical dotless i and j
    out.push_back(cp == 0x1D6A4 ? 0x0131 : 0x0237);
    return true;
  }
  if (in(cp, 0x1D7CE, 0x1D7FF)) {  // mathematical digits
    // The digits come in sets of ten, so U+1D7D8, at offset 10, is again 0.
    out.push_back(U'0' + (cp - 0x1D7CE) % 10);
    return true;
  }
  out.push_back(lower(cp));
  return true;
}

bool is_ascii(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; });
}

// Compares lower case only, which suffices for labels that have been through map_code_point.
bool starts_with_ace_prefix(std::u32string_view label) {
  return label.size() >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' &&
         label[3] == '-';
}

// Validity of a label that came out of Punycode: it must be a mapped,
// allowed form already, and hold something Punycode was needed for.
bool valid_decoded_label(std::u32string_view label) {
  // A label that decodes to pure ASCII never needed Punycode, and a second prefix would nest one
  // encoding in another.
  if (label.empty() || is_ascii(label) || starts_with_ace_prefix(label)) return false;
  std::u32string mapped;
  for (char32_t cp : label) {
    mapped.clear();
    // Each code point must map to exactly itself. This rejects capitals, which change, and ignored
    // code points, which leave mapped empty.
    if (!map_code_point(cp, mapped) || mapped.size() != 1 || mapped[0] != cp) return false;
  }
  return true;
}

// A label must not begin with a combining mark (only the common diacritic
// block is recognised here).
bool starts_with_combining_mark(std::u32string_view label) {
  return !label.empty() && in(label[0], 0x0300, 0x036F);
}

// Punycode parameters (RFC 3492, section 5).
constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr std::uint32_t kInitialBias = 72, kInitialN = 128;
// Limit for the running values. They are held in 64 bits, so a sum or product can be compared with
// it before anything wraps.
constexpr std::uint64_t kMaxInt = 0x7FFFFFFF;

// Computes the bias for the next number from the size of the last one, so that later digits fit
// the expected range. num_points counts the code point just handled, so it is at least 1 and the
// division is defined.
std::uint32_t adapt(std::uint64_t delta, std::uint64_t num_points, bool first_time) {
  delta = first_time ? delta / kDamp : delta / 2;
  delta += delta / num_points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return static_cast<std::uint32_t>(k + (kBase - kTMin + 1) * delta / (delta + kSkew));
}

// A digit below this limit ends its number; a digit at or above it means more follow. The result
// stays between kTMin and kTMax.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  if (k <= bias) return kTMin;
  if (k >= bias + kTMax) return kTMax;
  return k - bias;
}

char encode_digit(std::uint64_t d) {
  return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

int decode_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0' + 26;
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

}  // namespace

// Writes the ASCII characters first, then one variable-length number for each other code point, in
// ascending order. For "bücher" the text starts as "bcher-"; delta is (252 - 128) * 6 = 744, plus
// 1 for the "b" passed, and 745 is written as "kva".
bool punycode_encode(std::u32string_view in, std::string& out) {
  std::uint64_t n = kInitialN, delta = 0;
  std::uint32_t bias = kInitialBias;
  std::size_t basic = 0;
  for (char32_t c : in) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++basic;
    }
  }
  std::size_t handled = basic;
  if (basic > 0) out.push_back('-');
  while (handled < in.size()) {
    // Finds the smallest code point not yet written. One exists because handled is still below the
    // input size.
    std::uint64_t m = kMaxInt;
    for (char32_t c : in)
      if (c >= n && c < m) m = c;
    // Dividing the remaining room tests the product for overflow before it is computed.
    if ((m - n) > (kMaxInt - delta) / (handled + 1)) return false;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : in) {
      // Each smaller code point passed is one more insertion position to skip, so it adds one to
      // delta.
      if (c < n && ++delta > kMaxInt) return false;
      if (c != n) continue;
      std::uint64_t q = delta;
      for (std::uint32_t k = kBase;; k += kBase) {
        const std::uint32_t t = threshold(k, bias);
        if (q < t) break;
        out.push_back(encode_digit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      out.push_back(encode_digit(q));
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    // Moves the state on to the next code point value, as the decoder does when its position wraps
    // past the end of the text.
    ++delta;
    ++n;
  }
  return true;
}

bool punycode_decode(std::string_view in, std::u32string& out) {
  // The last hyphen is the delimiter, because the ASCII part may hold hyphens itself. Without one,
  // the whole input is digits.
  const std::size_t delim = in.rfind('-');
  std::size_t pos = 0;
  if (delim != std::string_view::npos) {
    for (std::size_t j = 0; j < delim; ++j) {
      if (static_cast<unsigned char>(in[j]) >= 0x80) return false;
      out.push_back(static_cast<unsigned char>(in[j]));
    }
    pos = delim + 1;
  }
  std::uint64_t n = kInitialN, i = 0;
  std::uint32_t bias = kInitialBias;
  while (pos < in.size()) {
    const std::uint64_t old_i = i;
    std::uint64_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      // The input ended in the middle of a number, since no digit below the threshold has closed
      // it.
      if (pos >= in.size()) return false;
      const int digit = decode_digit(in[pos++]);
      if (digit < 0) return false;
      const auto d = static_cast<std::uint64_t>(digit);
      // Checks the room left before adding, so i never exceeds kMaxInt.
      if (d > (kMaxInt - i) / w) return false;
      i += d * w;
      const std::uint32_t t = threshold(k, bias);
      if (d < t) break;
      if (w > kMaxInt / (kBase - t)) return false;
      w *= kBase - t;
    }
    const std::uint64_t len = out.size() + 1;
    bias = adapt(i - old_i, len, old_i == 0);
    // Each full pass over the len possible positions raises the code point by one, and the
    // remainder is the position. For "bcher-kva", i is 745 and len is 6: 745 / 6 = 124 gives 252,
    // and 745 % 6 = 1 puts it after the "b".
    if (i / len > kMaxInt - n) return false;
    n += i / len;
    i %= len;
    if (n < 0x80 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    // Steps past the inserted code point, so the next number counts from the position after it.
    ++i;
  }
  return true;
}

Result<std::string> unicode_domain_to_ascii(std::string_view utf8) {
  const std::u32string decoded = decode_utf8(utf8);
  std::u32string mapped;
  mapped.reserve(decoded.size());
  for (char32_t cp : decoded) {
    if (!map_code_point(cp, mapped)) return make_error("invalid domain character");
  }
  // Normalisation to NFC is not applied: precomposed input is assumed.

  std::string out;
  out.reserve(mapped.size() + 8);
  std::size_t start = 0;
  while (true) {
    // A trailing dot leaves an empty last label, which counts as ASCII and adds nothing, so the
    // dot is kept.
    const std::size_t dot = mapped.find(U'.', start);
    const std::u32string_view label =
        std::u32string_view(mapped).substr(start, dot == std::u32string::npos ? dot : dot - start);
    if (starts_with_ace_prefix(label)) {
      std::u32string unicode;
      std::string ascii_rest;
      for (char32_t c : label.substr(4)) {
        if (c >= 0x80) return make_error("invalid punycode");
        ascii_rest.push_back(static_cast<char>(c));
      }
      // Decoding and validating first means a prefixed label is accepted only if it holds mapped,
      // non-ASCII text; the output is then built from the decoded form and not copied.
      if (!punycode_decode(ascii_rest, unicode) || !valid_decoded_label(unicode))
        return make_error("invalid punycode");
      out.append("xn--");
      if (!punycode_encode(unicode, out)) return make_error("invalid punycode");
    } else if (is_ascii(label)) {
      for (char32_t c : label) out.push_back(static_cast<char>(c));
    } else {
      if (starts_with_combining_mark(label)) return make_error("invalid domain character");
      out.append("xn--");
      if (!punycode_encode(label, out)) return make_error("invalid punycode");
    }
    if (dot == std::u32string::npos) break;
    out.push_back('.');
    start = dot + 1;
  }
  // Reached when nothing is left after mapping, for example when the domain held only soft
  // hyphens.
  if (out.empty()) return make_error("empty host");
  return out;
}

}  // namespace kestrel::url_detail
