/*
 * Converts between UTF-8 and UTF-16 with two calls each time: the first measures, the second fills
 * a string of that size. Lengths are passed explicitly, so the input needs no terminator and none
 * is counted in the result.
 */
#include "platform/win32/system/wide_text.hpp"

#include <windows.h>

#include <limits>

namespace kestrel::win32 {

std::wstring wide_from_utf8(std::string_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::optional<std::wstring> exact_wide_from_utf8(std::string_view text) {
  if (text.empty()) return std::wstring();
  // The API takes the length as an int, so a longer text never reaches it and the last error has
  // to be set by hand.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  // The text is not empty here, so 0 means failure, and MultiByteToWideChar has set the last
  // error.
  if (length == 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
  return wide;
}

std::string utf8_from_wide(std::wstring_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
  const int size = static_cast<int>(text.size());
  // Measured in bytes, not characters: the single wide character U+00E9 needs 2.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

}  // namespace kestrel::win32
