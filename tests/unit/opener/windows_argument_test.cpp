// One argument on a Windows command line: quoted where the system's rules
// would otherwise split or change it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrel_opener/windows_argument.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace kestrel::opener {
namespace {

// Each pair serves two tests: one compares the quoter's output with `quoted`, and the one built on
// Windows parses that output and expects `argument` again.
struct Case {
  std::string argument;
  std::string quoted;
};

const std::vector<Case>& cases() {
  // In `a\"b` the one backslash before the quote becomes two, and one more escapes the quote
  // itself, which makes three.
  static const std::vector<Case> table = {
      {"plain", "plain"},
      {R"(C:\dir\file.txt)", R"(C:\dir\file.txt)"},
      {R"(\\server\share\)", R"(\\server\share\)"},
      {"https://example.com/?q=1&r=%20", "https://example.com/?q=1&r=%20"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"tab\there", "\"tab\there\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"vertical\vtab", "\"vertical\vtab\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(")", R"("\"")"},
      // Backslashes double only before a quote, the closing one included.
      {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(a\\"b c)", R"("a\\\\\"b c")"},
      {R"(a\\b c\\)", R"("a\\b c\\\\")"},
      {"\xc3\xbc \xe2\x82\xac", "\"\xc3\xbc \xe2\x82\xac\""},
  };
  return table;
}

TEST(WindowsArgument, QuotesOnlyWhatTheRulesWouldSplitOrChange) {
  for (const auto& c : cases()) EXPECT_EQ(quote_windows_argument(c.argument), c.quoted) << c.argument;
}

#ifdef _WIN32
std::wstring wide(const std::string& utf8) {
  // MultiByteToWideChar fails on a length of zero, so empty text is answered before the call.
  if (utf8.empty()) return {};
  // Without an output buffer the call returns the number of wide characters needed. As the length
  // is passed explicitly, that number has no terminator in it.
  std::wstring out(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0)),
                   L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), int(out.size()));
  return out;
}

// The system's own parser gives every argument back whole.
TEST(WindowsArgument, TheSystemsParserGivesTheArgumentBack) {
  for (const auto& c : cases()) {
    // The parser takes the first word as the program's name, so the argument comes back as
    // argv[1]. Unquoted, `a b` would give a count of 3.
    const std::wstring command_line = L"program.exe " + wide(quote_windows_argument(c.argument));
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(command_line.c_str(), &count);
    ASSERT_NE(argv, nullptr) << c.argument;
    EXPECT_EQ(count, 2) << c.argument;
    // EXPECT_EQ lets the test go on, so argv[1] is read only when the count is right.
    if (count == 2) {
      EXPECT_TRUE(argv[1] == wide(c.argument)) << c.argument;
    }
    LocalFree(argv);
  }
}
#endif

}  // namespace
}  // namespace kestrel::opener
