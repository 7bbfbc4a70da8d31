/*
 * Tests Glob in its two stages: compile checks a pattern and returns either a Glob or an error,
 * and matches then tests a whole text against it. A large table fixes the meaning of plain text,
 * "*", "?", classes and "**", and further tests cover the patterns that compile refuses and the
 * wording of its errors. The last two check that copies and moved objects still match, and that a
 * pattern with many stars does not make matching slow.
 */
#include "kestrel/glob.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using kestrel::Glob;

struct MatchCase {
  std::string pattern;
  std::string text;
  bool expected;
};

TEST(Glob, MatchesWholeTextCaseSensitively) {
  const std::vector<MatchCase> cases = {
      // Plain labels: the whole text, byte for byte.
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "mainx", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"", "", true},
      {"", "a", false},
      // '*' takes any run, including none and including '/'.
      {"mailto:*", "mailto:", true},
      {"mailto:*", "mailto:someone@example.com", true},
      {"mailto:*", "MAILTO:x", false},
      {"tel:*", "tel:+1-555-0100", true},
      {"tel:*", "tel", false},
      {"tel:*", "xtel:1", false},
      {"https://*", "https://a/b?c", true},
      {"https://*", "https://", true},
      {"https://*", "HTTPS://x", false},
      {"https://*", " https://x", false},
      {"https://*", "http://x", false},
      {"http://*", "https://x", false},
      {"*", "", true},
      {"*", "a/b/c", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "a-b-b-c-c", true},
      {"a*b*c", "a-b-c-d", false},
      {"*.js", "dir/x.js", true},
      {"*.js", "x.json", false},
      {"a*", "ba", false},
      // '?' takes exactly one character, a whole UTF-8 code point.
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"?", "/", true},
      {"?", "\xC3\xA9", true},       // é
      {"??", "\xC3\xA9", false},
      {"?", "\xF0\x9F\x98\x80", true},  // one emoji, four bytes
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"*?", "", false},
      {"*?x", "\xC3\xA9x", true},
      // Classes: members, ranges, negation, literal ']' first.
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[abc]", "", false},
      {"[a-z]x", "mx", true},
      {"[a-z]x", "Mx", false},
      {"[a-cx-z0-9]", "y", true},
      {"[a-cx-z0-9]", "5", true},
      {"[a-cx-z0-9]", "d", false},
      {"[!a]bc", "xbc", true},
      {"[!a]bc", "abc", false},
      {"[!a]bc", "bc", false},
      {"[!a-c]", "d", true},
      {"[!a-c]", "b", false},
      {"[]]", "]", true},
      {"[]a]", "a", true},
      {"[!]]", "]", false},
      {"[!]]", "x", true},
      {"[a-]", "-", true},
      {"[-a]", "-", true},
      {"[*?]", "?", true},
      {"[*?]", "x", false},
      {"[\xC3\xA9]", "\xC3\xA9", true},
      {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},  // à-ÿ contains é
      {"[!\xC3\xA9]", "\xC3\xA9", false},
      {"[!\xC3\xA9]", "e", true},
      // '**' as a component behaves like '*'.
      {"**", "a/b/c", true},
      {"**", "", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "a//b", true},
      {"a/**/b", "a/x/c", false},
      {"**/x", "dir/x", true},
      {"**/x", "dir/y", false},
      {"x/**", "x/", true},
      {"x/**", "x/a/b", true},
      {"x/**", "y/a", false},
      // A backslash is an ordinary character.
      {"a\\*", "a\\bc", true},
      {"a\\*", "a*", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("pattern \"" + c.pattern + "\", text \"" + c.text + "\"");
    const auto glob = Glob::compile(c.pattern);
    // Must stop here on failure, because the next line dereferences the result.
    ASSERT_TRUE(glob.ok()) << glob.error().message;
    EXPECT_EQ(glob->matches(c.text), c.expected);
  }
}

// A "]" straight after "[" or "[!" is a member and not the end, so "[]" and "[!]" count as
// unclosed. "[z-a]" is a range that runs backwards. Two stars are allowed only as a whole
// component between slashes, and three are refused even there.
TEST(Glob, RejectsMalformedPatternsAtCompileTime) {
  const std::vector<std::string> patterns = {
      "[", "[abc", "a[b", "[!", "[]", "[!]", "[a-", "[z-a]",
      "a**", "**b", "a/**b", "a**/b", "***", "x/***/y", "[a]**",
  };
  for (const auto& pattern : patterns) {
    SCOPED_TRACE(pattern);
    const auto glob = Glob::compile(pattern);
    ASSERT_FALSE(glob.ok());
    // The message must quote the pattern as given, so a reader of a long list of patterns can find
    // the bad one.
    EXPECT_NE(glob.error().message.find(pattern), std::string::npos) << glob.error().message;
  }
}

TEST(Glob, ErrorTextsSayWhatIsWrong) {
  const auto unclosed = Glob::compile("ab[cd");
  ASSERT_FALSE(unclosed.ok());
  EXPECT_NE(unclosed.error().message.find("unclosed character class"), std::string::npos);

  const auto stars = Glob::compile("a**");
  ASSERT_FALSE(stars.ok());
  EXPECT_NE(stars.error().message.find("whole \"/\"-separated component"), std::string::npos);
}

TEST(Glob, CopiesAndMovesKeepTheCompiledPattern) {
  auto compiled = Glob::compile("[!x]*.txt");
  ASSERT_TRUE(compiled.ok());
  const Glob copy = *compiled;
  // Taken after the copy, since this leaves compiled in a moved-from state.
  const Glob moved = std::move(compiled).value();
  for (const Glob* g : {&copy, &moved}) {
    EXPECT_EQ(g->pattern(), "[!x]*.txt");
    // "[!x]" takes "a" and "*" takes "/b". In "x.txt" the first character is the one the class
    // excludes, and no star before it could skip it.
    EXPECT_TRUE(g->matches("a/b.txt"));
    EXPECT_FALSE(g->matches("x.txt"));
  }
}

TEST(Glob, PathologicalPatternStaysFast) {
  // A naive recursive matcher needs about text^stars steps here.
  std::string pattern;
  // Gives 81 characters, forty "a*" and a final "b". The first text has no "b", so a matcher that
  // tries every split between the stars fails only after all of them.
  for (int i = 0; i < 40; ++i) pattern += "a*";
  pattern += "b";
  const std::string text(20000, 'a');

  const auto glob = Glob::compile(pattern);
  ASSERT_TRUE(glob.ok());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(glob->matches(text));
  EXPECT_TRUE(glob->matches(text + "b"));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // A matcher that goes back only to the latest star needs at most about 81 × 20,000 steps, or 1.6
  // million, per text. Two seconds leaves wide room for slow machines and still catches
  // exponential growth.
  EXPECT_LT(elapsed, std::chrono::seconds(2));
}

}  // namespace
