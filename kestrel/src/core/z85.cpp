/*
 * Converts bytes to Z85 text and back through one alphabet: encoding indexes it directly, decoding
 * uses a reverse table built from it at compile time. Both directions work group by group and give
 * nullopt for input they refuse, never a partial result. The invoke key goes through the same
 * encoder.
 */
#include "core/z85.hpp"

#include <array>

#include "core/os_random.hpp"

namespace kestrel {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);

// Digits run from 0 to 84, so 0xFF can't clash with one.
constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = kNotInAlphabet;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr auto kDecode = make_decode_table();

}  // namespace

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    // Remainders come lowest digit first, so the group fills from its end: bytes 0, 0, 0, 86 give
    // 86 = 1 * 85 + 1, hence "00011".
    for (int k = 4; k >= 0; --k) {
      group[k] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // 64 bits keep "#####" at 4437053124, refused below; 32 bits would wrap it to 142085828, which
    // passes.
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < 5; ++k) {
      // Without the cast, a byte from 0x80 up would be a negative index where char is signed.
      const std::uint8_t digit = kDecode[static_cast<unsigned char>(text[i + k])];
      if (digit == kNotInAlphabet) return std::nullopt;
      value = value * 85 + digit;
    }
    // Five base-85 digits reach 85^5 - 1, above 2^32 - 1.
    if (value > 0xFFFFFFFFu) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return out;
}

Result<std::string> make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  // A failure returns here, before the zeroed buffer could become a key.
  if (auto r = fill_random(bytes); !r) return r.error();
  // 16 is a multiple of 4, so encoding cannot fail.
  return *z85_encode(bytes);
}

}  // namespace kestrel
