// Brotli decoding, checked against the system's libbrotli: its encoder makes
// the streams, its decoder is the reference for hand-made and damaged ones.
#include "core/brotli_decode.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "brotli_bit_writer.hpp"

namespace kestrel {
namespace {

constexpr std::size_t kNoLimit = std::size_t{1} << 30;

std::string compress(const std::string& input, int quality, int lgwin, BrotliEncoderMode mode) {
  std::string out(BrotliEncoderMaxCompressedSize(input.size()) + 16, '\0');
  std::size_t size = out.size();
  const bool ok = BrotliEncoderCompress(quality, lgwin, mode, input.size(),
                                        reinterpret_cast<const std::uint8_t*>(input.data()), &size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  EXPECT_TRUE(ok);
  out.resize(size);
  return out;
}

struct Reference {
  bool ok = false;
  std::string output = {};
};

// libbrotli's verdict under the same rules: the whole input is one stream and
// the output fits in `limit` bytes.
Reference reference_decode(std::string_view in, std::size_t limit) {
  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  std::string out(limit + 1, '\0');
  std::size_t avail_in = in.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(in.data());
  std::size_t avail_out = limit;
  auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
  const auto r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
  out.resize(limit - avail_out);
  return {r == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0, out};
}

void expect_same_as_reference(std::string_view stream, std::size_t limit, const std::string& what) {
  const Reference expected = reference_decode(stream, limit);
  const auto got = brotli_decode(stream, limit);
  ASSERT_EQ(got.ok(), expected.ok) << what << (got.ok() ? "" : ": " + got.error().message);
  if (got.ok()) {
    ASSERT_EQ(*got, expected.output) << what;
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string frontend_file(const char* name) {
  return read_file(std::string(KESTREL_TEST_DATA_DIR) + "/../../src/" + name);
}

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Prose built from common English words, so the encoder finds dictionary
// words with spaces, capitals and punctuation around them.
std::string english_text(std::size_t n, unsigned seed) {
  static const std::vector<std::string> words = {
      "the",     "of",       "and",     "information", "available", "between", "government", "people",
      "however", "children", "Another", "WORLD",       "system",    "working", "Education",  "example",
      "beautiful", "useless", "creative", "greatest",  "organize",  "famous",  "http://www.", ".com/",
      "<div class=\"", "\">",  "function", "return",   "political", "nothing", "International"};
  static const std::vector<std::string> joins = {" ", " ", " ", ", ", ". ", "\n", "'", "(", "=\"", ": "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    s += words[rng() % words.size()];
    s += joins[rng() % joins.size()];
  }
  s.resize(n);
  return s;
}

// Multi-byte UTF-8 text exercises the upper half of the UTF-8 context tables.
std::string utf8_text() {
  std::string s;
  for (int i = 0; i < 200; ++i) {
    s += "Zürich straße café — Ελληνικά Русский текст 中文字符 日本語のテキスト ";
    s += std::to_string(i * 7919);
  }
  return s;
}

// About a megabyte of mixed text, binary and long repeats: many meta-blocks.
std::string large_input() {
  std::string s;
  for (unsigned part = 0; s.size() < (1u << 20); ++part) {
    switch (part % 4) {
      case 0: s += english_text(100000, part); break;
      case 1: s += random_bytes(30000, part); break;
      case 2: s += std::string(50000, static_cast<char>('a' + part % 26)); break;
      default: s += s.substr(s.size() / 3, 60000); break;
    }
  }
  s.resize(1u << 20);
  return s;
}

struct Input {
  const char* name;
  std::string bytes;
};

const std::vector<Input>& inputs() {
  static const std::vector<Input> all = {
      {"empty", ""},
      {"one_byte", "x"},
      {"repetitive", [] {
         std::string s;
         for (int i = 0; i < 5000; ++i) s += "abcabcabd";
         return s;
       }()},
      {"random", random_bytes(70000, 1)},
      {"english", english_text(40000, 2)},
      {"utf8", utf8_text()},
      {"large", large_input()},
      {"index_html", frontend_file("index.html")},
      {"main_js", frontend_file("main.js")},
      {"styles_css", frontend_file("styles.css")},
  };
  return all;
}

TEST(BrotliDecode, FrontEndFilesAreNotEmpty) {
  for (const char* name : {"index.html", "main.js", "styles.css"}) EXPECT_FALSE(frontend_file(name).empty()) << name;
}

class BrotliRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(BrotliRoundTrip, DecodesWhatLibbrotliEncodes) {
  const int quality = GetParam();
  for (const Input& input : inputs()) {
    for (const int lgwin : {10, 16, 22, 24}) {
      for (const auto mode : {BROTLI_MODE_GENERIC, BROTLI_MODE_TEXT}) {
        // The slowest quality on the large input once is enough.
        if (quality == 11 && input.bytes.size() > 100000 && (lgwin != 24 || mode != BROTLI_MODE_TEXT)) continue;
        const std::string stream = compress(input.bytes, quality, lgwin, mode);
        const auto decoded = brotli_decode(stream, input.bytes.size());
        ASSERT_TRUE(decoded.ok()) << input.name << " q" << quality << " w" << lgwin << ": "
                                  << decoded.error().message;
        ASSERT_EQ(*decoded, input.bytes) << input.name << " q" << quality << " w" << lgwin;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Qualities, BrotliRoundTrip, ::testing::Values(0, 1, 5, 9, 11));

using kestrel::brotli_tools::BitWriter;

// One compressed meta-block of `mlen` bytes whose only command, repeated,
// copies dictionary word `index` of `length` bytes under `transform`.
std::string dictionary_stream(unsigned length, std::uint32_t index, std::uint32_t transform, std::uint32_t mlen) {
  static constexpr std::array<std::uint32_t, 13> kCopyBase = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 18, 22};
  static constexpr std::array<unsigned, 13> kCopyExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3};
  static constexpr std::array<unsigned, 25> kSizeBits = {0, 0, 0, 0, 10, 10, 11, 11, 10, 10, 10, 10, 10,
                                                         9, 9, 8, 7, 7, 8, 7,  7,  6,  6,  5,  5};
  unsigned copy_code = 0;
  while (copy_code + 1 < kCopyBase.size() && kCopyBase[copy_code + 1] <= length) ++copy_code;
  const std::uint32_t command = copy_code < 8 ? 128 + copy_code : 192 + copy_code - 8;
  // Nothing is decoded yet, so every distance is a dictionary reference.
  const std::uint32_t distance = 1 + ((transform << kSizeBits[length]) | index);
  std::uint32_t dsym = 16;
  unsigned dbits = 1;
  std::uint32_t offset = 0;
  for (;; ++dsym) {
    dbits = 1 + ((dsym - 16) >> 1);
    offset = ((2u + ((dsym - 16) & 1)) << dbits) - 4;
    if (distance <= offset + (1u << dbits)) break;
  }
  BitWriter w;
  w.put(0, 1);                        // window 16 bits
  w.put(1, 1);                        // last meta-block
  w.put(0, 1);                        // not empty
  w.put(0, 2);                        // 4 length nibbles
  w.put(mlen - 1, 16);
  w.put(0, 3);                        // one block type for each category
  w.put(0, 6);                        // no postfix bits, no direct distances
  w.put(0, 2);                        // literal context mode
  w.put(0, 2);                        // one literal tree, one distance tree
  w.put(1, 2), w.put(0, 2), w.put('x', 8);       // literal code: one symbol
  w.put(1, 2), w.put(0, 2), w.put(command, 10);  // command code: one symbol
  w.put(1, 2), w.put(0, 2), w.put(dsym, 6);      // distance code: one symbol
  w.put(length - kCopyBase[copy_code], kCopyExtra[copy_code]);
  w.put(distance - offset - 1, dbits);
  return w.data();
}

// Every transform, on words of every length, gives libbrotli's bytes; the
// meta-block length is swept until libbrotli accepts the stream, so a wrong
// prefix, suffix or word change cannot go unnoticed.
TEST(BrotliDecode, DictionaryTransformsMatchLibbrotli) {
  static constexpr std::array<unsigned, 25> kSizeBits = {0, 0, 0, 0, 10, 10, 11, 11, 10, 10, 10, 10, 10,
                                                         9, 9, 8, 7, 7, 8, 7,  7,  6,  6,  5,  5};
  for (std::uint32_t transform = 0; transform < 121; ++transform) {
    bool any_accepted = false;
    for (unsigned length = 4; length <= 24; ++length) {
      const std::uint32_t words = 1u << kSizeBits[length];
      for (const std::uint32_t index : {0u, words / 3, words * 2 / 3 + 1, words - 1}) {
        bool accepted = false;
        for (std::uint32_t mlen = 1; mlen <= 40 && !accepted; ++mlen) {
          const std::string stream = dictionary_stream(length, index, transform, mlen);
          accepted = reference_decode(stream, 64).ok;
          expect_same_as_reference(stream, 64,
                                   "transform " + std::to_string(transform) + " length " + std::to_string(length) +
                                       " word " + std::to_string(index) + " mlen " + std::to_string(mlen));
          if (HasFatalFailure()) return;
        }
        any_accepted = any_accepted || accepted;
      }
    }
    // Only a word emptied by its transform has no accepted length.
    ASSERT_TRUE(any_accepted) << "transform " << transform;
  }
  // Transform ids end at 120: the next reference is refused by both.
  expect_same_as_reference(dictionary_stream(4, 0, 121, 4), 64, "transform 121");
  EXPECT_FALSE(brotli_decode(dictionary_stream(4, 0, 121, 4), 64).ok());
}

// Writes `value` with the fixed code for code-length-code lengths.
void put_code_length_length(BitWriter& w, unsigned value) {
  static constexpr std::array<unsigned, 6> kCode = {0, 7, 3, 2, 1, 15};  // bits in reading order
  static constexpr std::array<unsigned, 6> kBits = {2, 4, 3, 2, 2, 4};
  w.put(kCode[value], kBits[value]);
}

// Two stored bytes (p2, p1), then one literal under context `mode` from a
// map that sends each of the 64 contexts to its own one-symbol tree whose
// symbol is the context id: the third output byte is the context.
std::string context_probe(unsigned mode, std::uint8_t p2, std::uint8_t p1) {
  BitWriter w;
  w.put(0, 1);                         // window 16 bits
  w.put(0, 1), w.put(0, 2), w.put(1, 16), w.put(1, 1);  // stored, 2 bytes
  w.bytes(std::string{static_cast<char>(p2), static_cast<char>(p1)});
  w.put(1, 1), w.put(0, 1), w.put(0, 2), w.put(0, 16);  // last, 1 byte
  w.put(0, 3);                         // one block type each
  w.put(0, 6);                         // distance parameters
  w.put(mode, 2);
  w.put(1, 1), w.put(5, 3), w.put(31, 5);  // 64 literal trees
  w.put(0, 1);                         // no run-length codes
  // Context map code: complex, every symbol 6 bits long.
  w.put(0, 2);
  for (const unsigned symbol : {1, 2, 3, 4, 0, 5, 17, 6, 16, 7, 8, 9, 10, 11, 12, 13, 14, 15}) {
    put_code_length_length(w, symbol == 6 ? 1 : 0);
  }
  for (unsigned ctx = 0; ctx < 64; ++ctx) {
    std::uint32_t reversed = 0;
    for (unsigned b = 0; b < 6; ++b) reversed |= ((ctx >> b) & 1u) << (5 - b);
    w.put(reversed, 6);
  }
  w.put(0, 1);                         // no move-to-front
  w.put(0, 1);                         // one distance tree
  for (unsigned ctx = 0; ctx < 64; ++ctx) w.put(1, 2), w.put(0, 2), w.put(ctx, 8);
  w.put(1, 2), w.put(0, 2), w.put(8, 10);  // command: insert 1, copy 2, last distance
  w.put(1, 2), w.put(0, 2), w.put(0, 6);   // distance code
  w.align();
  return w.data();
}

// All four context modes on every pair of preceding bytes.
TEST(BrotliDecode, LiteralContextsMatchLibbrotli) {
  // Each byte value in each position, against bytes of every class in the other.
  const std::array<unsigned, 10> others = {0, 9, 32, 48, 65, 97, 128, 193, 226, 255};
  for (unsigned mode = 0; mode < 4; ++mode) {
    for (unsigned a = 0; a < 256; ++a) {
      for (const unsigned b : others) {
        for (const auto& [p2, p1] : {std::pair{a, b}, std::pair{b, a}}) {
          const std::string stream = context_probe(mode, static_cast<std::uint8_t>(p2), static_cast<std::uint8_t>(p1));
          expect_same_as_reference(stream, 3,
                                   "mode " + std::to_string(mode) + " p2 " + std::to_string(p2) + " p1 " +
                                       std::to_string(p1));
          if (HasFatalFailure()) return;
        }
      }
    }
  }
  // The probe itself works: LSB6 of p1 = 0x7F is 63.
  const auto probe = brotli_decode(context_probe(0, 0, 0x7F), 3);
  ASSERT_TRUE(probe.ok()) << probe.error().message;
  EXPECT_EQ(static_cast<unsigned char>((*probe)[2]), 63u);
}

std::string metadata_then_stored() {
  BitWriter w;
  w.put(0, 1);                      // window 16 bits
  w.put(0, 1), w.put(3, 2);         // not last, metadata
  w.put(0, 1), w.put(1, 2);         // reserved, one length byte
  w.put(4, 8);                      // 5 bytes of metadata
  w.bytes("meta!");
  w.put(0, 1), w.put(0, 2);         // not last, 4 nibbles
  w.put(4, 16);                     // 5 bytes
  w.put(1, 1);                      // uncompressed
  w.bytes("hello");
  w.put(1, 1), w.put(1, 1);         // last, empty
  w.align();
  return w.data();
}

struct HandMade {
  const char* name;
  std::string stream;
  bool ok;
  std::string output;
};

TEST(BrotliDecode, HandMadeStreams) {
  const std::vector<HandMade> cases = {
      {"empty stream", std::string("\x06", 1), true, ""},
      {"no input at all", "", false, ""},
      {"padding bit set after the end", std::string("\x0e", 1), false, ""},
      {"large-window marker", std::string("\x11\x03", 2), false, ""},
      {"metadata and a stored block", metadata_then_stored(), true, "hello"},
      {"stored block cut short", metadata_then_stored().substr(0, 12), false, ""},
  };
  for (const HandMade& c : cases) {
    const auto got = brotli_decode(c.stream, 100);
    ASSERT_EQ(got.ok(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(*got, c.output) << c.name;
    } else {
      EXPECT_FALSE(got.error().message.empty()) << c.name;
    }
    expect_same_as_reference(c.stream, 100, c.name);
  }
}

TEST(BrotliDecode, EveryTruncationIsAnError) {
  const std::string text = english_text(3000, 7);
  for (const int quality : {1, 5, 11}) {
    const std::string stream = compress(text, quality, 16, BROTLI_MODE_TEXT);
    for (std::size_t cut = 0; cut < stream.size(); ++cut) {
      const auto got = brotli_decode(std::string_view(stream).substr(0, cut), kNoLimit);
      EXPECT_FALSE(got.ok()) << "q" << quality << " cut at " << cut;
    }
  }
}

TEST(BrotliDecode, TrailingBytesAreAnError) {
  const std::string text = english_text(500, 3);
  const std::string stream = compress(text, 5, 16, BROTLI_MODE_TEXT);
  for (const std::string& tail : {std::string(1, '\0'), std::string("x"), stream}) {
    const auto got = brotli_decode(stream + tail, kNoLimit);
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().message.find("after the end"), std::string::npos) << got.error().message;
  }
}

TEST(BrotliDecode, OutputLimit) {
  const std::string text = english_text(20000, 4);
  for (const int quality : {0, 5, 11}) {
    const std::string stream = compress(text, quality, 22, BROTLI_MODE_TEXT);
    EXPECT_TRUE(brotli_decode(stream, text.size()).ok()) << quality;
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, text.size() / 2, text.size() - 1}) {
      const auto got = brotli_decode(stream, limit);
      ASSERT_FALSE(got.ok()) << "q" << quality << " limit " << limit;
      EXPECT_NE(got.error().message.find("limit"), std::string::npos) << got.error().message;
    }
  }
}

// A few hundred bytes that claim 64 MB are refused at the limit.
TEST(BrotliDecode, DecompressionBombStopsAtTheLimit) {
  const std::string stream = compress(std::string(std::size_t{64} << 20, '\0'), 5, 24, BROTLI_MODE_GENERIC);
  ASSERT_LT(stream.size(), 4096u);
  const auto got = brotli_decode(stream, std::size_t{1} << 20);
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().message.find("limit"), std::string::npos);
}

// Each single-bit change in the first part of some streams: libbrotli and
// this decoder agree on refusal or on the bytes. This reaches every header
// field, including the context modes the encoder itself never picks.
TEST(BrotliDecode, FlippedBitsAgreeWithLibbrotli) {
  const std::vector<std::string> streams = {
      compress(english_text(2000, 5), 5, 16, BROTLI_MODE_TEXT),
      compress(english_text(3000, 6), 11, 18, BROTLI_MODE_TEXT),
      compress(random_bytes(3000, 9) + english_text(3000, 9), 10, 20, BROTLI_MODE_GENERIC),
      compress(utf8_text().substr(0, 4000), 9, 16, BROTLI_MODE_TEXT),
  };
  for (std::size_t s = 0; s < streams.size(); ++s) {
    const std::size_t bits = std::min<std::size_t>(streams[s].size() * 8, 3000);
    for (std::size_t bit = 0; bit < bits; ++bit) {
      std::string damaged = streams[s];
      damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
      expect_same_as_reference(damaged, 1 << 16, "stream " + std::to_string(s) + " bit " + std::to_string(bit));
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace kestrel
