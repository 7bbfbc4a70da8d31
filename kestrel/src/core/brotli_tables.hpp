/*
 * Supplies a Brotli decoder with constants that are written out or computed at compile time. Bit
 * counts per word length yield the offset of each length's words, and a static assertion ties
 * their sum to the size of the dictionary bytes. A word found that way is then changed and wrapped
 * in fixed text by one of the transforms. The byte tables serve a separate step, in which the two
 * bytes before a literal select its context.
 */
#pragma once
// Constant data of the Brotli format (RFC 7932): the static dictionary's
// layout, the word transforms and the literal context lookup tables. The
// dictionary bytes themselves are generated at build time (tools/brotli_dictionary_gen.cpp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrel::brotli {

inline constexpr std::size_t kDictionarySize = 122784;
inline constexpr int kMinWordLength = 4;
inline constexpr int kMaxWordLength = 24;

// Defined in the generated source.
extern const std::uint8_t kDictionary[kDictionarySize];

// log2 of the number of words of each length; lengths 0..3 have no words.
inline constexpr std::array<std::uint8_t, 25> kWordSizeBits = {
    0, 0, 0, 0, 10, 10, 11, 11, 10, 10, 10, 10, 10, 9, 9, 8, 7, 7, 8, 7, 7, 6, 6, 5, 5};

// Where the words of each length start in the dictionary.
constexpr std::array<std::uint32_t, 26> make_word_offsets() {
  // Entry len + 1 is where the words of length len end, so there is one entry more than there are
  // lengths and entry 25 is the total.
  std::array<std::uint32_t, 26> offsets{};
  for (std::size_t len = 0; len < kWordSizeBits.size(); ++len) {
    // A bit count of 0 means no words, not 1 << 0 = 1; without this case lengths 1 to 3 would add
    // 1 + 2 + 3 = 6 bytes and shift the later offsets.
    const std::uint32_t words = kWordSizeBits[len] == 0 ? 0 : (1u << kWordSizeBits[len]);
    // Length 4 has 1024 words and takes 4096 bytes, so length 5 starts at 4096 and length 6 at
    // 4096 + 1024 * 5 = 9216.
    offsets[len + 1] = offsets[len] + words * static_cast<std::uint32_t>(len);
  }
  return offsets;
}
inline constexpr auto kWordOffsets = make_word_offsets();
// A mistyped bit count that changes the total stops the build here.
static_assert(kWordOffsets[25] == kDictionarySize, "word counts must add up to the dictionary size");

enum class WordChange : std::uint8_t { kIdentity, kOmitFirst, kOmitLast, kUppercaseFirst, kUppercaseAll };

// The result is prefix, changed word, suffix. The views refer to string literals in the table
// below, so they stay valid for the whole run.
struct Transform {
  std::string_view prefix = {};
  WordChange change = WordChange::kIdentity;
  std::uint8_t amount = 0;  // bytes omitted by kOmitFirst / kOmitLast
  std::string_view suffix = {};
};

namespace detail {
constexpr Transform id(std::string_view p, std::string_view s) { return {p, WordChange::kIdentity, 0, s}; }
constexpr Transform up1(std::string_view p, std::string_view s) { return {p, WordChange::kUppercaseFirst, 0, s}; }
constexpr Transform upall(std::string_view p, std::string_view s) { return {p, WordChange::kUppercaseAll, 0, s}; }
constexpr Transform first(std::uint8_t n) { return {"", WordChange::kOmitFirst, n, ""}; }
// Id 49 is the one entry that cuts and also adds text: "make" loses its last byte and becomes
// "making ".
constexpr Transform last(std::uint8_t n, std::string_view s = "") { return {"", WordChange::kOmitLast, n, s}; }
}  // namespace detail

// The 121 word transforms, indexed by transform id.
inline constexpr std::array<Transform, 121> kTransforms = [] {
  using namespace detail;
  // An entry's position is its id, so the order must not change: id 5 turns "time" into "time the
  // ". A missing entry would still compile, with a default transform filling the end. Cuts go up
  // to 9 bytes while words start at 4, so code applying one has to limit it to the word.
  return std::array<Transform, 121>{
      id("", ""),          id("", " "),          id(" ", " "),           first(1),
      up1("", " "),        id("", " the "),      id(" ", ""),            id("s ", " "),
      id("", " of "),      up1("", ""),          id("", " and "),        first(2),
      last(1),             id(", ", " "),        id("", ", "),           up1(" ", " "),
      id("", " in "),      id("", " to "),       id("e ", " "),          id("", "\""),
      id("", "."),         id("", "\">"),        id("", "\n"),           last(3),
      id("", "]"),         id("", " for "),      first(3),               last(2),
      id("", " a "),       id("", " that "),     up1(" ", ""),           id("", ". "),
      id(".", ""),         id(" ", ", "),        first(4),               id("", " with "),
      id("", "'"),         id("", " from "),     id("", " by "),         first(5),
      first(6),            id(" the ", ""),      last(4),                id("", ". The "),
      upall("", ""),       id("", " on "),       id("", " as "),         id("", " is "),
      last(7),             last(1, "ing "),      id("", "\n\t"),         id("", ":"),
      id(" ", ". "),       id("", "ed "),        first(9),               first(7),
      last(6),             id("", "("),          up1("", ", "),          last(8),
      id("", " at "),      id("", "ly "),        id(" the ", " of "),    last(5),
      last(9),             up1(" ", ", "),       up1("", "\""),          id(".", "("),
      upall("", " "),      up1("", "\">"),       id("", "=\""),          id(" ", "."),
      id(".com/", ""),     id(" the ", " of the "), up1("", "'"),        id("", ". This "),
      id("", ","),         id(".", " "),         up1("", "("),           up1("", "."),
      id("", " not "),     id(" ", "=\""),       id("", "er "),          upall(" ", " "),
      id("", "al "),       upall(" ", ""),       id("", "='"),           upall("", "\""),
      up1("", ". "),       id(" ", "("),         id("", "ful "),         up1(" ", ". "),
      id("", "ive "),      id("", "less "),      upall("", "'"),         id("", "est "),
      up1(" ", "."),       upall("", "\">"),     id(" ", "='"),          up1("", ","),
      id("", "ize "),      upall("", "."),       id("\xc2\xa0", ""),     id(" ", ","),
      up1("", "=\""),      upall("", "=\""),     id("", "ous "),         upall("", ", "),
      up1("", "='"),       up1(" ", ","),        upall(" ", "=\""),      upall(" ", ", "),
      upall("", ","),      upall("", "("),       upall("", ". "),        upall(" ", "."),
      upall("", "='"),     upall(" ", ". "),     up1(" ", "=\""),        upall(" ", "='"),
      up1(" ", "='"),
  };
}();

// Literal context lookup tables. The UTF-8 mode combines kUtf8Last (by the
// last byte) with kUtf8SecondLast (by the byte before it); the signed mode
// combines two kSignedClass values.
inline constexpr std::array<std::uint8_t, 256> kUtf8Last = [] {
  // ASCII entries are multiples of 4, which leaves the two low bits to kUtf8SecondLast. After
  // "he", 'e' gives 56 and 'h' gives 3, and their bitwise or is context 59.
  std::array<std::uint8_t, 256> t{};
  constexpr std::uint8_t ascii[128] = {
      0,  0,  0,  0,  0,  0,  0,  0,  0,  4,  4,  0,  0,  4,  0,  0,  0,  0,  0,  0,  0,  0,
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  8,  12, 16, 12, 12, 20, 12, 16, 24, 28, 12, 12,
      32, 12, 36, 12, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 32, 32, 24, 40, 28, 12, 12, 48,
      52, 52, 52, 48, 52, 52, 52, 48, 52, 52, 52, 52, 52, 48, 52, 52, 52, 52, 52, 48, 52, 52,
      52, 52, 52, 24, 12, 28, 12, 12, 12, 56, 60, 60, 60, 56, 60, 60, 60, 56, 60, 60, 60, 60,
      60, 56, 60, 60, 60, 60, 60, 56, 60, 60, 60, 60, 60, 24, 12, 28, 12, 0};
  for (int i = 0; i < 128; ++i) t[static_cast<std::size_t>(i)] = ascii[i];
  // Continuation bytes alternate 0/1, lead bytes 2/3.
  for (int i = 128; i < 256; ++i) {
    // 0xC3 gives 1 + 2 = 3. These entries occupy the low bits themselves, so the two lookups are
    // joined by bitwise or, not by addition.
    t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i & 1) + (i >= 192 ? 2 : 0));
  }
  return t;
}();

inline constexpr std::array<std::uint8_t, 256> kUtf8SecondLast = [] {
  // Bytes 128 to 223 are set by neither loop and rely on this zero fill.
  std::array<std::uint8_t, 256> t{};
  constexpr std::uint8_t ascii[128] = {
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1,
      1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1,
      1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 1, 1, 1, 0};
  for (int i = 0; i < 128; ++i) t[static_cast<std::size_t>(i)] = ascii[i];
  // Only lead bytes of three- and four-byte characters stand out.
  for (int i = 224; i < 256; ++i) t[static_cast<std::size_t>(i)] = 2;
  return t;
}();

// Classes follow the byte read as a signed number: zero, growing positives, then from the most
// negative up to -1. They fit three bits, so a pair fits a six-bit context id.
inline constexpr std::array<std::uint8_t, 256> kSignedClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    // Only 255, or -1, passes every test below and keeps 7. The first matching limit wins: 250, or
    // -6, gets 6.
    std::uint8_t c = 7;
    if (i == 0) c = 0;
    else if (i < 16) c = 1;
    else if (i < 64) c = 2;
    else if (i < 128) c = 3;
    else if (i < 192) c = 4;
    else if (i < 240) c = 5;
    else if (i < 255) c = 6;
    t[static_cast<std::size_t>(i)] = c;
  }
  return t;
}();

}  // namespace kestrel::brotli
