// Lexical path arithmetic with POSIX rules: each function over the forms
// that trip naive string handling (repeated and trailing separators, `..`
// at and above the root, dot files, empty input).
#include "core/path_lexical.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {
namespace {

struct TextCase {
  std::string input;
  std::string want;  // the answer, or the rejection text
  bool ok = true;
};

template <class F>
void check(const std::vector<TextCase>& cases, F&& f) {
  for (const auto& c : cases) {
    Result<std::string> got = f(c.input);
    ASSERT_EQ(got.ok(), c.ok) << "input `" << c.input << "`";
    EXPECT_EQ(got.ok() ? *got : got.error().message, c.want) << "input `" << c.input << "`";
  }
}

TEST(PathLexical, NormalizeResolvesDotsAndSeparators) {
  check(
      {
          {"", "."},
          {".", "."},
          {"./", "./"},
          {"/", "/"},
          {"//", "/"},
          {"///a//b", "/a/b"},
          {"a/./b/../c", "a/c"},
          {"a/b/", "a/b/"},
          {"a/b//", "a/b/"},
          {"a/..", "."},
          {"a/../", "./"},
          {"../a/../..", "../.."},
          {"./../x", "../x"},
          {"/..", "/"},
          {"/../a/..", "/"},
          {"/a/b/../../..", "/"},
          {"/a/../../b/", "/b/"},
          {"a/.../b", "a/.../b"},
          {"..a/b", "..a/b"},
      },
      [](const std::string& p) -> Result<std::string> { return normalize_path(p); });
}

TEST(PathLexical, JoinSkipsEmptyPartsAndNormalizes) {
  EXPECT_EQ(join_paths({}), ".");
  EXPECT_EQ(join_paths({"", ""}), ".");
  EXPECT_EQ(join_paths({"a", "", "b"}), "a/b");
  EXPECT_EQ(join_paths({"/a/", "/b", "c/"}), "/a/b/c/");
  EXPECT_EQ(join_paths({"a", "../../b"}), "../b");
  EXPECT_EQ(join_paths({"/", ".."}), "/");
  EXPECT_EQ(join_paths({"", "/x"}), "/x");
}

TEST(PathLexical, ResolveLetsTheRightmostAbsolutePartWin) {
  EXPECT_EQ(resolve_paths({}, "/home/u"), "/home/u");
  EXPECT_EQ(resolve_paths({""}, "/home/u"), "/home/u");
  EXPECT_EQ(resolve_paths({"a/b/"}, "/home/u"), "/home/u/a/b");
  EXPECT_EQ(resolve_paths({"/x", "/y", "z"}, "/home/u"), "/y/z");
  EXPECT_EQ(resolve_paths({"/x", "", "../.."}, "/home/u"), "/");
  EXPECT_EQ(resolve_paths({"a", "..", "b"}, "/cwd/"), "/cwd/b");
  EXPECT_EQ(resolve_paths({"/"}, "/cwd"), "/");
}

// Each part of a long list must cost about its own length: building the
// result by prepending copies the whole tail for every part, seconds at this
// size where one pass takes milliseconds.
TEST(PathLexical, ResolveAndJoinStayLinearInTheNumberOfParts) {
  constexpr std::size_t kParts = 200'000;
  std::vector<std::string> parts(kParts, "s");
  parts[0] = "/abs";
  parts[1] = "..";
  const auto segments = [](std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) path += i == 0 ? "s" : "/s";
    return path;
  };

  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  const std::string resolved = resolve_paths(parts, "/cwd");
  const std::string joined = join_paths(parts);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);

  EXPECT_EQ(resolved, "/" + segments(kParts - 2));
  EXPECT_EQ(joined, resolved);
  // Generous, for a busy machine and sanitizer builds.
  EXPECT_LT(elapsed.count(), 500) << "resolve and join of " << kParts << " parts took " << elapsed.count() << " ms";
}

TEST(PathLexical, DirnameDropsTheLastComponent) {
  check(
      {
          {"/a/b", "/a"},
          {"/a/b/", "/a"},
          {"/a//b", "/a"},
          {"/a", "/"},
          {"//a", "/"},
          {"a/b", "a"},
          {"a", "."},
          {"a/b/..", "a/b"},
          {"/", std::string(kNoParentText), false},
          {"///", std::string(kNoParentText), false},
          {"", std::string(kNoParentText), false},
      },
      [](const std::string& p) { return path_dirname(p); });
}

TEST(PathLexical, BasenameAndItsExtension) {
  check(
      {
          {"/a/b.txt", "b.txt"},
          {"/a/b/", "b"},
          {"b", "b"},
          {"/", std::string(kNoFileNameText), false},
          {"", std::string(kNoFileNameText), false},
      },
      [](const std::string& p) { return path_basename(p); });

  struct ExtCase {
    std::string path;
    std::string ext;
    std::string want;
  };
  for (const auto& c : std::vector<ExtCase>{
           {"/a/b.txt", ".txt", "b"},
           {"/a/b.txt", "txt", "b."},
           {"/a/b.txt", ".md", "b.txt"},
           {"/a/.txt", ".txt", ".txt"},  // the whole name is never removed
           {"/a/b.txt/", ".txt", "b"},
           {"/a/b.txt", "", "b.txt"},
       }) {
    auto got = path_basename(c.path, c.ext);
    ASSERT_TRUE(got.ok()) << c.path;
    EXPECT_EQ(*got, c.want) << c.path << " without " << c.ext;
  }
}

TEST(PathLexical, ExtnameStartsAtTheLastDotNotAtALeadingOne) {
  check(
      {
          {"a.txt", ".txt"},
          {"/x/a.tar.gz", ".gz"},
          {"/x.d/a", std::string(kNoExtensionText), false},
          {"a.", "."},
          {"a.txt/", ".txt"},
          {".bashrc", std::string(kNoExtensionText), false},
          {"..", std::string(kNoExtensionText), false},
          {"..a", std::string(kNoExtensionText), false},
          {".a.b", ".b"},
          {"a", std::string(kNoExtensionText), false},
          {"/", std::string(kNoExtensionText), false},
      },
      [](const std::string& p) { return path_extname(p); });
}

TEST(PathLexical, IsAbsolute) {
  EXPECT_TRUE(is_absolute_path("/"));
  EXPECT_TRUE(is_absolute_path("/a/../b"));
  EXPECT_FALSE(is_absolute_path(""));
  EXPECT_FALSE(is_absolute_path("a/b"));
  EXPECT_FALSE(is_absolute_path("./a"));
  EXPECT_FALSE(is_absolute_path("~/a"));
}

}  // namespace
}  // namespace kestrel
