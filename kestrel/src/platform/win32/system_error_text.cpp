/*
 * Turns an error code into one line of UTF-8: the system's message without its trailing white
 * space, then the code in brackets.
 */
#include "platform/win32/system_error_text.hpp"

#include <windows.h>

#include <string_view>

#include "platform/win32/wide_text.hpp"

namespace kestrel::win32 {

std::string system_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // Without a buffer the view is empty, the trimming has nothing to do and only the suffix is
  // returned.
  std::wstring_view message(buffer, buffer != nullptr ? length : 0);
  // The system ends its messages with a line break.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.remove_suffix(1);
  }
  // Copied before the buffer that `message` points into is freed.
  std::string text = utf8_from_wide(message);
  if (buffer != nullptr) LocalFree(buffer);
  const std::string suffix = "(os error " + std::to_string(code) + ")";
  return text.empty() ? suffix : text + " " + suffix;
}

}  // namespace kestrel::win32
