/*
 * Checks SemVer::parse against two tables: texts that must parse into given fields, and texts that
 * must fail with a message naming the part at fault. Accepted texts are also written back and must
 * come out unchanged, so each valid row tests the parser and the writer together. Rows run under a
 * trace of their text, and a row whose parse succeeds or fails against expectation ends its table
 * at once, leaving later rows unrun.
 */
#include "kestrel/semver.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using kestrel::SemVer;

struct ValidCase {
  std::string text;
  SemVer expected;
};

TEST(SemVer, ParsesValidVersionsAndWritesThemBack) {
  // The row with 18446744073709551615 is the upper limit, 2^64 - 1, in a 64-bit field; the
  // rejecting table holds the same number plus one for the major and patch parts.
  const std::vector<ValidCase> cases = {
      {"1.0.2", {1, 0, 2, {}, {}}},
      {"0.0.0", {0, 0, 0, {}, {}}},
      {"10.20.30", {10, 20, 30, {}, {}}},
      {"18446744073709551615.0.18446744073709551615",
       {UINT64_MAX, 0, UINT64_MAX, {}, {}}},
      {"1.2.3-alpha", {1, 2, 3, {"alpha"}, {}}},
      {"1.2.3-alpha.1.0.x-y", {1, 2, 3, {"alpha", "1", "0", "x-y"}, {}}},
      {"1.2.3-0a.00a", {1, 2, 3, {"0a", "00a"}, {}}},  // alphanumeric: zeros allowed
      {"1.2.3--", {1, 2, 3, {"-"}, {}}},
      {"1.2.3+001.build-7", {1, 2, 3, {}, {"001", "build-7"}}},  // build: zeros allowed
      {"1.2.3-rc.1+sha.5114f85", {1, 2, 3, {"rc", "1"}, {"sha", "5114f85"}}},
      {"1.2.3-a-b+c-d", {1, 2, 3, {"a-b"}, {"c-d"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = SemVer::parse(c.text);
    // Has to be fatal, because the lines below dereference the result.
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(*parsed, c.expected);
    // Identifiers are kept as text, not numbers, so "001" in build metadata comes back with its
    // zeros.
    EXPECT_EQ(parsed->to_string(), c.text);
  }
}

struct InvalidCase {
  std::string text;
  // Any part of the message will do: the overflow rows stop at "exceeds" and leave the rest of the
  // wording open.
  std::string error_fragment;
};

TEST(SemVer, RejectsMalformedVersionsNamingThePart) {
  // "1." fails while parsing the minor number, but "1" fails after the major one, since there the
  // dot itself is absent. Bytes that don't print are named in hex: a newline as 0x0A, and a
  // two-byte UTF-8 letter by its first byte, 0xC3.
  const std::vector<InvalidCase> cases = {
      {"", "unexpected end of input while parsing major version number"},
      {"1", "unexpected end of input after major version number"},
      {"1.", "unexpected end of input while parsing minor version number"},
      {"1.0", "unexpected end of input after minor version number"},
      {"1.0.", "unexpected end of input while parsing patch version number"},
      {"v1.0.2", "unexpected character 'v' while parsing major version number"},
      {" 1.0.2", "unexpected character ' ' while parsing major version number"},
      {"1.0.2 ", "unexpected character ' ' after patch version number"},
      {"1.0.2\n", "unexpected character 0x0A after patch version number"},
      {"1..2", "unexpected character '.' while parsing minor version number"},
      {"1,0.2", "unexpected character ',' after major version number"},
      {"1.0.2.3", "unexpected character '.' after patch version number"},
      {"01.0.2", "invalid leading zero in major version number"},
      {"1.00.2", "invalid leading zero in minor version number"},
      {"1.0.02", "invalid leading zero in patch version number"},
      {"18446744073709551616.0.0", "value of major version number exceeds"},
      {"1.99999999999999999999.0", "value of minor version number exceeds"},
      {"1.0.18446744073709551616", "value of patch version number exceeds"},
      {"1.0.2-", "empty identifier segment in pre-release identifier"},
      {"1.0.2-a..b", "empty identifier segment in pre-release identifier"},
      {"1.0.2-a.", "empty identifier segment in pre-release identifier"},
      {"1.0.2-+b", "empty identifier segment in pre-release identifier"},
      {"1.0.2-01", "invalid leading zero in pre-release identifier"},
      {"1.0.2-a.00", "invalid leading zero in pre-release identifier"},
      {"1.0.2-a_b", "unexpected character '_' in pre-release identifier"},
      {"1.0.2-\xC3\xA9", "unexpected character 0xC3 in pre-release identifier"},
      {"1.0.2+", "empty identifier segment in build metadata"},
      {"1.0.2+a..b", "empty identifier segment in build metadata"},
      {"1.0.2+a+b", "unexpected character '+' in build metadata"},
      {"1.0.2+a-b.c!", "unexpected character '!' in build metadata"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = SemVer::parse(c.text);
    // The streamed text is evaluated only when the assertion fails, that is when a parsed value
    // exists to print.
    ASSERT_FALSE(parsed.ok()) << "parsed as " << parsed->to_string();
    EXPECT_NE(parsed.error().message.find(c.error_fragment), std::string::npos)
        << parsed.error().message;
  }
}

}  // namespace
