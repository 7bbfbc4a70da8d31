// Text between UTF-8 and the system: conversions and the system's error
// messages.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/win32/system/system_error_text.hpp"
#include "platform/win32/system/wide_text.hpp"

namespace kestrel::win32 {
namespace {

TEST(WideText, ConvertsBothWays) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  };
  const Case cases[] = {
      {"", L""},
      {"Velmora", L"Velmora"},
      {"Fen\xC3\xAAtre \xE2\x80\x93 \xE6\x97\xA5", L"Fen\u00EAtre \u2013 \u65E5"},
      {"\xF0\x9F\x98\x80", L"\U0001F600"},  // outside the BMP: a surrogate pair
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wide_from_utf8(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(utf8_from_wide(c.wide), c.utf8) << c.utf8;
  }
  EXPECT_EQ(wide_from_utf8("a\xFF" "b"), L"a\uFFFDb") << "invalid UTF-8 is replaced, not dropped";
}

TEST(SystemErrorText, TheSystemsMessageThenTheCode) {
  const std::string text = system_error_text(ERROR_ACCESS_DENIED);
  EXPECT_TRUE(text.ends_with(" (os error 5)")) << text;
  EXPECT_GT(text.size(), std::string(" (os error 5)").size()) << "the system's message comes first";
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  // A code without a message.
  EXPECT_EQ(system_error_text(0x2000FFFF), "(os error 536936447)");
}

}  // namespace
}  // namespace kestrel::win32
