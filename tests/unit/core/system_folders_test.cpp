// Paths cross into page text as UTF-8 whatever the system's own encoding of
// paths is: on Windows a path's narrow text is the ANSI code page, which
// loses or changes every character outside it.
#include "core/system_folders.hpp"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(SystemFolders, PathsTravelAsUtf8) {
  for (const std::string text : {"plain", "C:\\Users\\\xc3\xa4\xd0\xb6", "/home/\xe2\x82\xac/\xf0\x9f\x8c\x8d"}) {
    EXPECT_EQ(utf8_path(path_from_utf8(text)), text);
  }
  // The same characters as the system's own path holds them.
  EXPECT_EQ(path_from_utf8("\xc3\xa4\xd0\xb6"), std::filesystem::path(u8"\u00e4\u0436"));
  EXPECT_EQ(utf8_path(std::filesystem::path(u8"\u20ac")), "\xe2\x82\xac");
}

}  // namespace
}  // namespace kestrel
