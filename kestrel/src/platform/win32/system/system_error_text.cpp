/*
 * Looks up the system's message for an error code and converts it to UTF-8; the longer form adds
 * the number, so a code without a message still yields some text.
 */
#include "platform/win32/system/system_error_text.hpp"

#include <windows.h>

#include <string_view>

#include "platform/win32/system/wide_text.hpp"

namespace kestrel::win32 {

std::string system_message(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (buffer == nullptr) return {};
  std::wstring_view message(buffer, length);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) message.remove_suffix(1);
  // The view points into the system's buffer, so the text is copied out before LocalFree releases
  // it.
  std::string text = utf8_from_wide(message);
  LocalFree(buffer);
  return text;
}

std::string system_error_text(unsigned long code) {
  const std::string message = system_message(code);
  const std::string suffix = "(os error " + std::to_string(code) + ")";
  return message.empty() ? suffix : message + " " + suffix;
}

}  // namespace kestrel::win32
