// Lexical path arithmetic with POSIX and with Windows rules: each function
// over the forms that trip naive string handling (repeated and trailing
// separators, `..` at and above the root, dot files, empty input) and, for
// Windows, drives, drive-relative paths, UNC shares and the `\\?\` and `\\.\`
// prefixes, with both separators on input.
#include "core/path_lexical.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {
namespace {

constexpr PathStyle kPosix = PathStyle::posix;
constexpr PathStyle kWindows = PathStyle::windows;

struct TextCase {
  std::string input;
  std::string want;  // the answer, or the rejection text
  bool ok = true;
};

// Runs one function over a table in which failures are rows too: `want` then holds the message.
// Functions that return a plain string are wrapped by their caller's lambda, so one helper serves
// both kinds. A fatal check here leaves this helper only, so the caller's next table still runs.
template <class F>
void check(const std::vector<TextCase>& cases, F&& f) {
  for (const auto& c : cases) {
    Result<std::string> got = f(c.input);
    // This must be fatal: the next line expects `want` to hold an answer or a message according to
    // `ok`, and a mismatch would compare the wrong kind of text.
    ASSERT_EQ(got.ok(), c.ok) << "input `" << c.input << "`";
    EXPECT_EQ(got.ok() ? *got : got.error().message, c.want) << "input `" << c.input << "`";
  }
}

// These are std::string copies of the header's texts, so they fit the `want` column and the rows
// follow any rewording.
const std::string kNoParent(kNoParentText);
const std::string kNoFileName(kNoFileNameText);
const std::string kNoExtension(kNoExtensionText);

TEST(PathLexical, NormalizeResolvesDotsAndSeparators) {
  // A `..` cancels the name before it, is dropped at the root, and is kept when a relative path
  // has nothing left to cancel: `../a/../..` loses `a` and becomes `../..`. A trailing separator
  // survives, so `a/../` gives `./` while `a/..` gives `.`. Names that merely start with dots,
  // such as `...` and `..a`, are ordinary names.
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
          {"C:\\a\\..", "C:\\a\\.."},  // one name here
      },
      [](const std::string& p) -> Result<std::string> { return normalize_path(p, kPosix); });
}

TEST(PathLexical, WindowsNormalizeKeepsTheRootAndWritesBackslashes) {
  // Server and share belong to the root, so `..` cannot remove them, and neither can it remove
  // `pipe` after `\\.\`. A drive without a separator is relative: in `C:a\..\..\b` the first `..`
  // cancels `a` and the second is kept, giving `C:..\b`, whereas `c:\..\a` drops it. Three leading
  // separators make a plain root, not a share. `1:` is no drive, since a drive needs a letter.
  check(
      {
          {"", "."},
          {"a/b\\c", "a\\b\\c"},
          {"a\\..\\", ".\\"},
          {"C:", "C:."},
          {"C:/", "C:\\"},
          {"C:/a//b/../c/", "C:\\a\\c\\"},
          {"c:\\..\\a", "c:\\a"},
          {"C:a\\..\\..\\b", "C:..\\b"},
          {"C:a\\..", "C:."},
          // Not `C:\`: that is the drive's root, not its current folder.
          {"C:a\\..\\", "C:.\\"},
          {"\\a\\..\\..\\b", "\\b"},
          {"\\\\\\a", "\\a"},
          {"//server/share/a/../b", "\\\\server\\share\\b"},
          {"\\\\server\\share", "\\\\server\\share\\"},
          {"\\\\server\\share\\..\\..\\x", "\\\\server\\share\\x"},
          {"\\\\?\\C:\\a\\.\\b", "\\\\?\\C:\\a\\b"},
          {"\\\\?\\UNC\\srv\\shr\\..\\x", "\\\\?\\UNC\\srv\\shr\\x"},
          {"\\\\.\\pipe\\name\\..\\other", "\\\\.\\pipe\\other"},
          {"1:\\a", "1:\\a"},
          // A name that reads as a drive keeps the dot before it.
          {"./C:", ".\\C:"},
          {"\\\\srv\\\\shr\\a", "\\\\srv\\shr\\a"},
      },
      [](const std::string& p) -> Result<std::string> { return normalize_path(p, kWindows); });
}

TEST(PathLexical, IsAbsoluteAndHasRoot) {
  // The two answers differ for `C:` and `C:a`, which name a drive but depend on its current
  // folder: rooted, yet not absolute. `\a` counts as absolute even though it names no drive. Under
  // POSIX rules backslashes and drive letters are ordinary characters, so `C:\a` is neither.
  struct Case {
    PathStyle style;
    std::string path;
    bool absolute;
    bool rooted;
  };
  for (const auto& c : std::vector<Case>{
           {kPosix, "/", true, true},
           {kPosix, "/a/../b", true, true},
           {kPosix, "", false, false},
           {kPosix, "a/b", false, false},
           {kPosix, "./a", false, false},
           {kPosix, "~/a", false, false},
           {kPosix, "C:\\a", false, false},
           {kPosix, "\\a", false, false},
           {kWindows, "C:\\a", true, true},
           {kWindows, "z:/a", true, true},
           {kWindows, "C:", false, true},
           {kWindows, "C:a", false, true},
           {kWindows, "\\a", true, true},
           {kWindows, "/a", true, true},
           {kWindows, "\\\\srv\\shr", true, true},
           {kWindows, "\\\\?\\C:\\a", true, true},
           {kWindows, "\\\\.\\COM1", true, true},
           {kWindows, "a\\b", false, false},
           {kWindows, "", false, false},
           {kWindows, "1:\\a", false, false},
       }) {
    // The same path appears under both styles with different answers, so a failure has to name the
    // style.
    const char* style = c.style == kPosix ? "posix " : "windows ";
    EXPECT_EQ(is_absolute_path(c.path, c.style), c.absolute) << style << c.path;
    EXPECT_EQ(has_path_root(c.path, c.style), c.rooted) << style << c.path;
  }
}

TEST(PathLexical, JoinSkipsEmptyPartsAndNormalizes) {
  struct Case {
    PathStyle style;
    std::vector<std::string> parts;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{
           {kPosix, {}, "."},
           {kPosix, {"", ""}, "."},
           {kPosix, {"a", "", "b"}, "a/b"},
           {kPosix, {"/a/", "/b", "c/"}, "/a/b/c/"},
           {kPosix, {"a", "../../b"}, "../b"},
           {kPosix, {"/", ".."}, "/"},
           {kPosix, {"", "/x"}, "/x"},
           {kWindows, {}, "."},
           {kWindows, {"C:\\", "a", "b/"}, "C:\\a\\b\\"},
           {kWindows, {"a", "..\\..\\b"}, "..\\b"},
           {kWindows, {"\\\\srv", "shr", "x"}, "\\\\srv\\shr\\x"},
           {kWindows, {"C:\\Users\\u", "..\\..\\.."}, "C:\\"},
           // Separators where parts meet do not make a share.
           {kWindows, {"\\", "server", "x"}, "\\server\\x"},
           {kWindows, {"/", "/server/share"}, "\\server\\share"},
       }) {
    EXPECT_EQ(join_paths(c.parts, c.style), c.want) << testing::PrintToString(c.parts);
  }
}

TEST(PathLexical, ResolveLetsTheRightmostAbsolutePartWin) {
  struct Case {
    PathStyle style;
    std::vector<std::string> parts;
    std::string cwd;
    std::string want;
  };
  // Trailing separators are removed except where they belong to the root, and empty parts count
  // for nothing. On Windows the root and the drive may come from different parts: for `C:\x`,
  // `/y`, `z` the rightmost root is in `/y`, which names no drive, so `C:` is taken from further
  // left and the D: working folder is not used. Drive letters match in either case, and the
  // spelling in the part is kept, so `c:y` becomes `c:\cwd\y`.
  for (const auto& c : std::vector<Case>{
           {kPosix, {}, "/home/u", "/home/u"},
           {kPosix, {""}, "/home/u", "/home/u"},
           {kPosix, {"a/b/"}, "/home/u", "/home/u/a/b"},
           {kPosix, {"/x", "/y", "z"}, "/home/u", "/y/z"},
           {kPosix, {"/x", "", "../.."}, "/home/u", "/"},
           {kPosix, {"a", "..", "b"}, "/cwd/", "/cwd/b"},
           {kPosix, {"/"}, "/cwd", "/"},
           {kWindows, {}, "C:\\cwd", "C:\\cwd"},
           {kWindows, {"a/b/"}, "C:\\cwd", "C:\\cwd\\a\\b"},
           {kWindows, {"C:\\x", "/y", "z"}, "D:\\cwd", "C:\\y\\z"},
           // Rooted on the current drive.
           {kWindows, {"\\x", "y"}, "C:\\cwd", "C:\\x\\y"},
           {kWindows, {"/"}, "C:\\cwd", "C:\\"},
           {kWindows, {"D:\\x", "y"}, "C:\\cwd", "D:\\x\\y"},
           // The current folder of another drive is not known: its root.
           {kWindows, {"D:y"}, "C:\\cwd", "D:\\y"},
           {kWindows, {"c:y"}, "C:\\cwd", "c:\\cwd\\y"},
           // A part on another drive than the rightmost one is passed over.
           {kWindows, {"D:\\x", "C:y"}, "C:\\cwd", "C:\\cwd\\y"},
           {kWindows, {"\\\\srv\\shr", "a"}, "C:\\cwd", "\\\\srv\\shr\\a"},
           {kWindows, {"//srv/shr/", ".."}, "C:\\cwd", "\\\\srv\\shr\\"},
           {kWindows, {"\\\\?\\C:\\a", "..\\b"}, "C:\\cwd", "\\\\?\\C:\\b"},
       }) {
    EXPECT_EQ(resolve_paths(c.parts, c.cwd, c.style), c.want) << testing::PrintToString(c.parts) << " in " << c.cwd;
  }
}

// Each part of a long list must cost about its own length: building the
// result by prepending copies the whole tail for every part, seconds at
// 200,000 parts where one pass takes milliseconds. Eight times the parts
// must take about eight times as long, not sixty-four; the bound is loose
// and each time the best of three, for a busy machine and sanitizer builds.
TEST(PathLexical, ResolveAndJoinStayLinearInTheNumberOfParts) {
  struct Case {
    PathStyle style;
    std::string first;
    std::string cwd;
    std::string root;
    char separator;
  };
  for (const auto& c : std::vector<Case>{
           {kPosix, "/abs", "/cwd", "/", '/'},
           {kWindows, "C:\\abs", "C:\\cwd", "C:\\", '\\'},
       }) {
    SCOPED_TRACE(c.root);
    using Clock = std::chrono::steady_clock;
    // The `..` cancels `abs` from the first part, which leaves the root followed by count - 2
    // names. That makes the answer easy to build while the function still has to handle a `..` in
    // a long list. `count` must be at least 2, for the two parts set by index and for the
    // subtraction, which is unsigned.
    auto best_time_of = [&](std::size_t count) {
      std::vector<std::string> parts(count, "s");
      parts[0] = c.first;
      parts[1] = "..";
      std::string want = c.root;
      for (std::size_t i = 0; i < count - 2; ++i) {
        // The root already ends in a separator, so the first name goes on without one.
        if (i > 0) want += c.separator;
        want += 's';
      }
      // Other load on the machine can only lengthen a round, so the shortest of the three is the
      // closest to the real cost.
      auto best = std::chrono::microseconds::max();
      for (int round = 0; round < 3; ++round) {
        const auto started = Clock::now();
        const std::string resolved = resolve_paths(parts, c.cwd, c.style);
        const std::string joined = join_paths(parts, c.style);
        // The clock is read before the comparisons, so the checks on these long strings are not
        // timed.
        best = std::min(best, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started));
        EXPECT_EQ(resolved, want);
        // The first part is absolute, so the working folder plays no role, and no part ends in a
        // separator. Both functions must therefore give the same text.
        EXPECT_EQ(joined, resolved);
      }
      return best.count();
    };
    const auto few = best_time_of(25'000);
    const auto many = best_time_of(200'000);
    // If 25,000 parts took 5,000 us, the limit would be 130,000 us: linear growth needs about
    // 40,000 and quadratic growth about 320,000. The added 30,000 us matters when the small run is
    // so short that noise would dominate the ratio.
    EXPECT_LT(many, 20 * few + 30'000) << "25,000 parts took " << few << " us, 200,000 took " << many << " us";
  }
}

TEST(PathLexical, DirnameDropsTheLastComponent) {
  // Trailing separators are skipped before the last component is dropped, so `/a/b/` gives `/a`.
  // The path is not normalized: `a/b/..` loses its `..` as if it were a name and gives `a/b`. A
  // single relative name has the parent `.`, while a bare root and an empty path are failures
  // rather than their own parents.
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
          {"a\\b", "."},
          {"/", kNoParent, false},
          {"///", kNoParent, false},
          {"", kNoParent, false},
      },
      [](const std::string& p) { return path_dirname(p, kPosix); });
  // As written: the root keeps its separator, the rest is not rewritten.
  check(
      {
          {"C:\\a\\b", "C:\\a"},
          {"C:\\a", "C:\\"},
          {"C:/a", "C:/"},
          {"C:\\\\a", "C:\\"},
          {"C:a", "C:"},
          {"a\\b/c\\", "a\\b"},
          {"\\a", "\\"},
          {"\\\\srv\\shr\\a", "\\\\srv\\shr\\"},
          {"\\\\?\\C:\\a", "\\\\?\\C:\\"},
          {"C:\\", kNoParent, false},
          {"C:", kNoParent, false},
          {"\\\\srv\\shr", kNoParent, false},
          {"\\\\?\\UNC\\srv\\shr\\", kNoParent, false},
      },
      [](const std::string& p) { return path_dirname(p, kWindows); });
}

TEST(PathLexical, BasenameAndItsExtension) {
  // A trailing separator is ignored here too, so `/a/b/` is named `b`. With POSIX rules the
  // backslash is part of the name, so `a\b` comes back whole.
  check(
      {
          {"/a/b.txt", "b.txt"},
          {"/a/b/", "b"},
          {"b", "b"},
          {"a\\b", "a\\b"},
          {"/", kNoFileName, false},
          {"", kNoFileName, false},
      },
      [](const std::string& p) { return path_basename(p, std::nullopt, kPosix); });
  // What belongs to the root is never a file name: a drive alone, a share alone and the device
  // `\\.\COM1` all fail, while `C:b.txt` has a name right after the drive.
  check(
      {
          {"C:\\a\\b.txt", "b.txt"},
          {"C:b.txt", "b.txt"},
          {"a/b\\c\\", "c"},
          {"\\\\?\\UNC\\srv\\shr\\f", "f"},
          {"C:", kNoFileName, false},
          {"\\\\srv\\shr\\", kNoFileName, false},
          {"\\\\.\\COM1", kNoFileName, false},
      },
      [](const std::string& p) { return path_basename(p, std::nullopt, kWindows); });

  // The extension is removed as a plain suffix, with no dot supplied: `txt` taken from `b.txt`
  // leaves `b.`. A suffix that does not match, or an empty one, leaves the name alone.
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
    auto got = path_basename(c.path, c.ext, kPosix);
    ASSERT_TRUE(got.ok()) << c.path;
    EXPECT_EQ(*got, c.want) << c.path << " without " << c.ext;
  }
}

TEST(PathLexical, ExtnameStartsAtTheLastDotNotAtALeadingOne) {
  // Dots that open the name do not start an extension, so `.bashrc` and `..a` have none, but
  // `.a.b` has `.b` from its later dot. A final dot counts by itself, giving `.` for `a.`. Having
  // no extension is a failure, not an empty string, and a dot in a folder name such as `x.d` is
  // not considered.
  check(
      {
          {"a.txt", ".txt"},
          {"/x/a.tar.gz", ".gz"},
          {"/x.d/a", kNoExtension, false},
          {"a.", "."},
          {"a.txt/", ".txt"},
          {".bashrc", kNoExtension, false},
          {"..", kNoExtension, false},
          {"..a", kNoExtension, false},
          {".a.b", ".b"},
          {"a", kNoExtension, false},
          {"/", kNoExtension, false},
      },
      [](const std::string& p) { return path_extname(p, kPosix); });
  // Either separator ends a component, so the dot in `x.d` stays out of reach and the trailing
  // backslash after `a.tar.gz` is skipped. A drive prefix does not get in the way of the name
  // behind it.
  check(
      {
          {"C:\\x.d\\a", kNoExtension, false},
          {"C:a.txt", ".txt"},
          {"x/a.tar.gz\\", ".gz"},
          {"C:", kNoExtension, false},
      },
      [](const std::string& p) { return path_extname(p, kWindows); });
}

}  // namespace
}  // namespace kestrel
