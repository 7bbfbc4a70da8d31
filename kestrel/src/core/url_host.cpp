/*
 * Turns the host part of a URL into its serialised text, or into an error. parse_host chooses the
 * branch in a fixed order: a leading bracket leads to parse_ipv6, then the opaque flag skips all
 * domain handling, and the rest is a domain. A domain is percent-decoded, mapped to lower-case
 * ASCII, checked for forbidden bytes and only then given to ends_in_a_number, which decides
 * whether parse_ipv4 takes over. Both address parsers go through numeric form, so different
 * spellings of one address give the same string.
 */
#include "core/url_host.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/url_idna.hpp"
#include "core/url_percent.hpp"

namespace kestrel::url_detail {
namespace {

// The explicit length is needed because the leading NUL would otherwise end the string at length
// zero.
constexpr ByteSet kForbiddenHostSet = make_set(ByteSet{}, std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17));

constexpr ByteSet make_forbidden_domain_set() {
  ByteSet s = make_set(kForbiddenHostSet, "%\x7f");
  for (std::size_t i = 0; i < 0x20; ++i) s[i] = true;
  return s;
}
constexpr ByteSet kForbiddenDomainSet = make_forbidden_domain_set();

// The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
bool contains_any(std::string_view s, const ByteSet& set) {
  return std::any_of(s.begin(), s.end(), [&](char c) { return set[static_cast<unsigned char>(c)]; });
}

// ---- IPv4 ----

// Values past 2^32 only ever fail, so parsing saturates instead of overflowing.
constexpr std::uint64_t kIpv4Saturated = std::uint64_t{1} << 40;

// The prefix sets the radix: "0x1F" gives 31, "017" gives 15, and "08" fails because 8 is no octal
// digit. A bare "0x" has no digits left and gives 0.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  unsigned radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    radix = 16;
    in.remove_prefix(2);
  } else if (in.size() >= 2 && in[0] == '0') {
    radix = 8;
    in.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : in) {
    const int d = hex_value(c);
    if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
    value = std::min(value * radix + static_cast<unsigned>(d), kIpv4Saturated);
  }
  return value;
}

// Judges only the last label, after dropping one trailing dot. A true result commits parse_host to
// parse_ipv4, so "a.09" ends as an error and not as a domain.
bool ends_in_a_number(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') {
    domain.remove_suffix(1);
    if (domain.find('.') == std::string_view::npos && domain.empty()) return false;
  }
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         std::all_of(last.begin() + 2, last.end(), [](char c) { return hex_value(c) >= 0; });
}

Result<std::string> parse_ipv4(std::string_view in) {
  const Error invalid = make_error("invalid IPv4 address");
  if (!in.empty() && in.back() == '.') in.remove_suffix(1);  // one trailing dot is allowed
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  while (true) {
    const std::size_t dot = in.find('.');
    // Refuses a fifth part before it could be written past the end of the array.
    if (count == 4) return invalid;
    const auto n = parse_ipv4_number(in.substr(0, dot));
    if (!n) return invalid;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    in.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return invalid;
  const std::uint64_t last = numbers[count - 1];
  // The last part fills every byte the earlier ones leave open. "127.1" has count 2, so last must
  // be below 2^24, and the address becomes 127.0.0.1.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return invalid;
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));

  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

// ---- IPv6 ----

Result<std::string> parse_ipv6(std::string_view in) {
  const Error invalid = make_error("invalid IPv6 address");
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  // Reads past the end give NUL, so the lookahead needs no bounds check of its own.
  auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
  const auto eof = [&] { return p >= in.size(); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return invalid;
    p += 2;
    // The "::" takes up a slot of its own, so it stands for at least one zero piece; compress is
    // the index just after it.
    compress = ++piece;
  }
  while (!eof()) {
    if (piece == 8) return invalid;
    // The previous piece has already consumed its separator, so a colon here is the second one of
    // "::", which may occur only once.
    if (at(p) == ':') {
      if (compress != -1) return invalid;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && !eof() && hex_value(at(p)) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.' && !eof()) {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return invalid;
      // The first decimal number was just read as hex digits, so step back and read it again as
      // decimal.
      p -= length;
      if (piece > 6) return invalid;
      int numbers_seen = 0;
      while (!eof()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return invalid;
        }
        if (eof() || !is_ascii_digit(at(p))) return invalid;
        while (!eof() && is_ascii_digit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return invalid;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return invalid;
          ++p;
        }
        // Two numbers share a piece, high byte first: 192 then 168 gives 0xC0A8.
        address[static_cast<std::size_t>(piece)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return invalid;
      break;
    }
    if (!eof() && at(p) == ':') {
      ++p;
      // A single colon at the end has no piece after it; "1::" passes because its second colon is
      // still unread.
      if (eof()) return invalid;
    } else if (!eof()) {
      return invalid;
    }
    address[static_cast<std::size_t>(piece++)] = static_cast<std::uint16_t>(value);
  }
  if (compress != -1) {
    // Moves the pieces after "::" to the end, last one first, and swaps zeros into the gap. For
    // "1::2:3", compress is 2 and piece is 4, so slots 3 and 2 move to 7 and 6.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece)],
                address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return invalid;
  }

  // Serialise: compress the first longest run of two or more zero pieces.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    // The strict comparison keeps the first of equal runs, and starting best_len at 1 leaves a
    // lone zero piece uncompressed.
    if (j - i > best_len) best = i, best_len = j - i;
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // Past the start, the piece before has already written one colon, so a single one completes
      // "::".
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    const unsigned v = address[static_cast<std::size_t>(i)];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned d = (v >> shift) & 0xF;
      if (d != 0 || started || shift == 0) {
        out.push_back(kHex[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

}  // namespace

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return make_error("invalid IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (is_opaque) {
    if (contains_any(input, kForbiddenHostSet)) return make_error("invalid host character");
    std::string out;
    out.reserve(input.size());
    append_encoded(out, input, kC0ControlSet);
    return out;
  }

  // Decoding comes before the forbidden check, so "%2F" is caught as a slash.
  std::string domain = percent_decode(input);
  const bool ascii = std::all_of(domain.begin(), domain.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    for (char& c : domain) c = ascii_lower(c);
  } else {
    auto mapped = unicode_domain_to_ascii(domain);
    if (!mapped) return mapped.error();
    domain = std::move(mapped.value());
  }
  if (domain.empty()) return make_error("empty host");
  // Must follow the mapping, which can itself produce forbidden ASCII: full-width U+FF0F becomes a
  // slash.
  if (contains_any(domain, kForbiddenDomainSet)) return make_error("invalid domain character");
  if (ends_in_a_number(domain)) return parse_ipv4(domain);
  return domain;
}

}  // namespace kestrel::url_detail
