// The "\\?\" long form to the ordinary drive form: only where both name the
// same file, everything else unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrel_opener/long_path.hpp"

namespace kestrel::opener {
namespace {

// For failure messages: the UTF-16 text with anything outside ASCII as \uXXXX.
std::string printable(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xf];
    }
  }
  return out;
}

TEST(LongPath, DriveLetterPathsWithOrdinaryNamesLoseThePrefix) {
  struct Case {
    std::u16string long_form;
    std::u16string drive_form;
  };
  const std::vector<Case> cases = {
      {u"\\\\?\\C:\\", u"C:\\"},
      {u"\\\\?\\C:\\Users\\me\\file.txt", u"C:\\Users\\me\\file.txt"},
      {u"\\\\?\\z:\\my dir\\a.b.c", u"z:\\my dir\\a.b.c"},
      {u"\\\\?\\C:\\.hidden\\-x-\\file (1).txt", u"C:\\.hidden\\-x-\\file (1).txt"},
      {u"\\\\?\\C:\\\u00fcber\\\U0001F600.txt", u"C:\\\u00fcber\\\U0001F600.txt"},
      // Near misses of device names are ordinary names.
      {u"\\\\?\\C:\\CONSOLE\\COM10\\LPT\\NULL.txt\\conin\\auxiliary",
       u"C:\\CONSOLE\\COM10\\LPT\\NULL.txt\\conin\\auxiliary"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(to_drive_form(c.long_form)), printable(c.drive_form));
}

TEST(LongPath, AnythingElseStaysAsItIs) {
  const std::vector<std::u16string> unchanged = {
      // Not the long form of a drive-letter path.
      u"C:\\already\\ordinary",
      u"",
      u"\\\\?\\",
      u"\\\\?\\C:",
      u"\\\\?\\C:relative",
      u"\\\\?\\1:\\x",
      u"\\\\?\\UNC\\server\\share\\x",
      u"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\x",
      u"\\\\.\\C:\\x",
      u"\\??\\C:\\x",
      u"//?/C:/x",
      // Names the ordinary form would fold, trim or treat as separators.
      u"\\\\?\\C:\\a\\..\\b",
      u"\\\\?\\C:\\a\\.\\b",
      u"\\\\?\\C:\\..",
      u"\\\\?\\C:\\a\\\\b",
      u"\\\\?\\C:\\a\\",
      u"\\\\?\\C:\\name.",
      u"\\\\?\\C:\\name \\b",
      u"\\\\?\\C:\\ leading blank",
      u"\\\\?\\C:\\a/b",
      u"\\\\?\\C:\\a:stream",
      u"\\\\?\\C:\\a*b",
      u"\\\\?\\C:\\a?b",
      u"\\\\?\\C:\\a<b",
      u"\\\\?\\C:\\a>b",
      u"\\\\?\\C:\\a|b",
      u"\\\\?\\C:\\a\"b",
      u"\\\\?\\C:\\a\tb",
      std::u16string(u"\\\\?\\C:\\a\0b", 10),
      // Device names, in any case and with any extension.
      u"\\\\?\\C:\\dir\\CON",
      u"\\\\?\\C:\\nul.txt",
      u"\\\\?\\C:\\Aux",
      u"\\\\?\\C:\\prn.tar.gz",
      u"\\\\?\\C:\\com1",
      u"\\\\?\\C:\\COM0",
      u"\\\\?\\C:\\LPT9.log",
      u"\\\\?\\C:\\COM\u00b9",
      u"\\\\?\\C:\\lpt\u00b3.txt",
      u"\\\\?\\C:\\CONIN$",
      u"\\\\?\\C:\\conout$.x",
      u"\\\\?\\C:\\aux .txt",
      u"\\\\?\\C:\\ nul",
  };
  for (const auto& text : unchanged) EXPECT_EQ(printable(to_drive_form(text)), printable(text));
}

TEST(LongPath, TheLongFormMustStayUnder261Utf16Units) {
  const std::u16string root = u"\\\\?\\C:\\";
  const auto padded = [&](std::size_t units) {
    std::u16string path = root;
    while (path.size() < units) path += path.size() % 100 == 99 ? u'\\' : u'a';
    return path;
  };
  EXPECT_EQ(to_drive_form(padded(260)), padded(260).substr(4));
  EXPECT_EQ(to_drive_form(padded(261)), padded(261));

  // Units, not characters: 127 characters outside the BMP are 254 units.
  std::u16string astral = root;
  for (int i = 0; i < 127; ++i) astral += u"\U0001F600";
  ASSERT_EQ(astral.size(), 261u);
  EXPECT_EQ(to_drive_form(astral), astral);
  astral.resize(259);
  EXPECT_EQ(to_drive_form(astral), astral.substr(4));
}

}  // namespace
}  // namespace kestrel::opener
