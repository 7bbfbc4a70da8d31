/*
 * Checks the Z85 codec in both directions with fixed pairs, a round trip and inputs it must
 * refuse, then the system random source and the keys built on it. The codec signals refusal with
 * an empty optional, while the random calls return a result whose ok() is asserted before its
 * value is read.
 */
#include "core/z85.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/os_random.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Vector {
  Bytes bytes;
  std::string text;
};

TEST(Z85, EncodesAndDecodesKnownVectors) {
  const std::vector<Vector> cases = {
      {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},  // ZeroMQ RFC 32
      {{}, ""},
      {{0x00, 0x00, 0x00, 0x00}, "00000"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},  // 2^32 - 1, the largest group
      {{0x00, 0x00, 0x00, 0x55}, "00010"},  // 85 carries into the next digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // An empty optional never equals a value, so a refusal fails here without being dereferenced.
    // The empty case thus needs an engaged, empty result.
    EXPECT_EQ(kestrel::z85_encode(c.bytes), c.text);
    EXPECT_EQ(kestrel::z85_decode(c.text), c.bytes);
  }
}

TEST(Z85, RoundTripsEveryByteValue) {
  Bytes all(256);
  // Counts down from 255 to 0, so each byte value occurs once; 256 bytes make 64 groups and 320
  // characters.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(255 - i);
  const auto text = kestrel::z85_encode(all);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), all.size() / 4 * 5);
  EXPECT_EQ(kestrel::z85_decode(*text), all);
}

TEST(Z85, RejectsInvalidInput) {
  for (std::size_t size : {1u, 2u, 3u, 5u, 17u}) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(kestrel::z85_encode(Bytes(size, 0x41)).has_value());
  }
  // The explicit length keeps the embedded NUL; without it the string would end at "Hel" and be
  // refused for its length instead.
  const std::vector<std::string> bad_texts = {
      "Hell",         // not a multiple of 5
      "HelloWorl",    // not a multiple of 5
      "Hell World",   // space is not in the alphabet
      "Hello\"orld",  // nor is '"'
      "Hel,o",        // nor ','
      std::string("Hel\0o", 5),
      "%nSc1",  // 2^32, one past the largest group
      "#####",  // 85^5 - 1
  };
  for (const auto& text : bad_texts) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(kestrel::z85_decode(text).has_value());
  }
}

TEST(Z85, InvokeKeysAreTwentyCharactersOfFreshRandomness) {
  const auto a = kestrel::make_invoke_key();
  const auto b = kestrel::make_invoke_key();
  ASSERT_TRUE(a.ok()) << a.error().message;
  ASSERT_TRUE(b.ok()) << b.error().message;
  EXPECT_EQ(a->size(), 20u);
  EXPECT_NE(*a, *b);
  const auto decoded = kestrel::z85_decode(*a);
  ASSERT_TRUE(decoded.has_value());
  // Four groups of 5 characters carry 4 bytes each.
  EXPECT_EQ(decoded->size(), 16u);
}

TEST(OsRandom, FillsLargeBuffersAndDiffersBetweenDraws) {
  // Zero-filled so that an unwritten tail stays recognisable.
  Bytes first(1 << 20, 0);
  Bytes second(1 << 20, 0);
  ASSERT_TRUE(kestrel::fill_random(first).ok());
  ASSERT_TRUE(kestrel::fill_random(second).ok());
  EXPECT_NE(first, second);
  // An all-zero tail would mean the buffer was only partly written.
  EXPECT_NE(Bytes(first.end() - 64, first.end()), Bytes(64, 0));

  const auto x = kestrel::random_u64();
  const auto y = kestrel::random_u64();
  ASSERT_TRUE(x.ok() && y.ok());
  EXPECT_NE(*x, *y);
}

}  // namespace
