// Reading page JSON with bounded nesting, and finding one top-level field
// of a text too large or too deep to read.
#include "core/page_json.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace kestrel {
namespace {

using nlohmann::json;

// The innermost empty array counts as a level: nested(2) is `[[]]`, two levels deep.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The number at the centre adds no level: deep_objects(2) is `{"a":{"a":1}}`, as deep as
// nested(2).
std::string deep_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  text += "1";
  return text + std::string(depth, '}');
}

TEST(PageJson, ReadsWhatTheLibraryReads) {
  // Each answer is compared with the library's own parse, so for the repeated key the rule is
  // agreement with the library, not a fixed value. 18446744073709551615 is the largest unsigned
  // 64-bit integer.
  for (const char* text : {"1", "-2", "1.5e3", "\"x\"", "null", "true", "[]", "{}", R"([1,{"a":[null,false]},"s"])",
                           R"({"a":1,"a":2})", R"({"__proto__":{"x":1},"constructor":2})", "18446744073709551615",
                           " [ 1 , 2 ] "}) {
    auto read = read_page_json(text);
    ASSERT_TRUE(std::holds_alternative<json>(read)) << text;
    EXPECT_EQ(std::get<json>(read), json::parse(text)) << text;
  }
}

TEST(PageJson, RefusesWhatIsNotJson) {
  for (const char* text : {"", "x", "[1,]", "{\"a\"}", "[1] 2", "\"\\ud800", "{\"a\":1"}) {
    auto read = read_page_json(text);
    ASSERT_TRUE(std::holds_alternative<PageJsonFault>(read)) << text;
    EXPECT_EQ(std::get<PageJsonFault>(read), PageJsonFault::invalid) << text;
  }
}

TEST(PageJson, NestingIsBoundedWithoutRecursion) {
  struct Case {
    std::string text;
    bool too_deep;
  };
  // Both shapes are tried at the limit and one past it, so an off-by-one in either arrays or
  // objects shows. In the surrogate row the outer bracket adds one level to kMaxJsonDepth, which
  // puts it just over.
  const Case cases[] = {
      {nested(kMaxJsonDepth), false},
      {deep_objects(kMaxJsonDepth), false},
      {nested(kMaxJsonDepth + 1), true},
      {deep_objects(kMaxJsonDepth + 1), true},
      // Far past any stack: refused as soon as the limit is passed.
      {nested(1'000'000), true},
      {std::string(1'000'000, '['), true},
      // Lone surrogates are repaired, and the depth still counts.
      {"[\"\\ud800\"," + nested(kMaxJsonDepth) + "]", true},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    auto read = read_page_json(c.text);
    // The texts are built before the clock starts, so the second covers the read alone.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    if (c.too_deep) {
      // A failure prints the size, since the text may run to two million characters.
      ASSERT_TRUE(std::holds_alternative<PageJsonFault>(read)) << c.text.size();
      EXPECT_EQ(std::get<PageJsonFault>(read), PageJsonFault::too_deep);
    } else {
      EXPECT_TRUE(std::holds_alternative<json>(read)) << c.text.size();
    }
  }
  // The cases above follow kMaxJsonDepth, while this pins the number that the message shows.
  EXPECT_EQ(json_too_deep_text(), "JSON nested deeper than 128 levels");
}

TEST(PageJson, LoneSurrogatesReadAsReplacementCharacters) {
  auto read = read_page_json(R"(["a\ud800", "\ud83d\ude00"])");
  ASSERT_TRUE(std::holds_alternative<json>(read));
  EXPECT_EQ(std::get<json>(read), json({"a\xEF\xBF\xBD", "\xF0\x9F\x98\x80"}));
}

TEST(PageJson, PeeksATopLevelFieldNearTheStart) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::uint32_t> want;
  };
  // 4294967295 is the largest value that fits in 32 bits, and one more must give no answer rather
  // than wrap to 0. The "after others" text stops inside an open array, so a field found early
  // must not depend on the rest being complete.
  const Case cases[] = {
      {"first", R"({"rejectId":7,"args":)" + nested(1'000'000), 7},
      {"after others", R"({"command":"x","resolveId":1,"rejectId":4294967295,"args":[)", 4294967295u},
      {"nested key", R"({"args":{"rejectId":7},"rejectId":8})", 8},
      {"only nested", R"({"args":{"rejectId":7}})", std::nullopt},
      {"too big", R"({"rejectId":4294967296})", std::nullopt},
      {"not a number", R"({"rejectId":"7"})", std::nullopt},
      {"negative", R"({"rejectId":-7})", std::nullopt},
      {"after the deep part", R"({"args":)" + nested(100'000) + R"(,"rejectId":7})", std::nullopt},
      {"array", R"([{"rejectId":7}])", std::nullopt},
      {"key as a value", R"({"a":"rejectId","b":7})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(peek_top_level_u32(c.text, "rejectId"), c.want) << c.name;
  // The key starts at offset 108, after 6 characters of opening, 100 of filler and 2 of
  // punctuation, so a window of 50 ends before it.
  EXPECT_EQ(peek_top_level_u32(R"({"a":")" + std::string(100, 'x') + R"(","rejectId":7})", "rejectId", 50),
            std::nullopt)
      << "beyond the window";
}

}  // namespace
}  // namespace kestrel
