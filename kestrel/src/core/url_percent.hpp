#pragma once
// Percent-encode sets of the URL Standard and the byte-level encode/decode
// helpers the URL parser shares with the host parser.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel::url_detail {

// A byte set as a 256-entry table, built at compile time.
using ByteSet = std::array<bool, 256>;

constexpr ByteSet make_set(ByteSet base, std::string_view extra) {
  for (char c : extra) base[static_cast<unsigned char>(c)] = true;
  return base;
}

constexpr ByteSet make_c0_control_set() {
  ByteSet s{};
  for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = i < 0x20 || i > 0x7E;
  return s;
}

// Non-ASCII bytes are in every set: encoding each byte of a UTF-8 sequence is
// the same as UTF-8 percent-encoding its code point.
inline constexpr ByteSet kC0ControlSet = make_c0_control_set();
inline constexpr ByteSet kFragmentSet = make_set(kC0ControlSet, " \"<>`");
inline constexpr ByteSet kQuerySet = make_set(kC0ControlSet, " \"#<>");
inline constexpr ByteSet kSpecialQuerySet = make_set(kQuerySet, "'");
inline constexpr ByteSet kPathSet = make_set(kQuerySet, "?^`{}");
inline constexpr ByteSet kUserinfoSet = make_set(kPathSet, "/:;=@[\\]|");

inline void append_encoded(std::string& out, unsigned char c, const ByteSet& set) {
  if (!set[c]) {
    out.push_back(static_cast<char>(c));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

inline void append_encoded(std::string& out, std::string_view in, const ByteSet& set) {
  for (char c : in) append_encoded(out, static_cast<unsigned char>(c), set);
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes bytes; a "%" not followed by two hex digits stays as it is.
inline std::string percent_decode(std::string_view in) {
  if (in.find('%') == std::string_view::npos) return std::string(in);
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 &&
        hex_value(in[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

constexpr bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace kestrel::url_detail
