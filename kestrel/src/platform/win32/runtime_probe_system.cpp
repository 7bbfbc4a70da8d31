// The runtime probe over the real system: this process's environment, the
// registry in the scope asked for, and the file system.
#include <windows.h>

#include "platform/win32/runtime_detection.hpp"

namespace kestrel::win32 {

namespace {

// Returns nothing for a variable that is not set, and an empty string for one set to an empty
// text.
std::optional<std::wstring> environment_variable(std::wstring_view name) {
  const std::wstring key(name);
  std::wstring value(64, L'\0');
  for (;;) {
    // A length of 0 stands for both an unset variable and an empty value, and only the last error
    // tells them apart. A code left from an earlier call could make an empty variable look unset.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    // On success the length leaves out the terminator: 63 characters fit in the 64, while 64
    // characters answer 65 and the loop runs again with that size.
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // the size needed, terminator included
  }
}

std::optional<std::wstring> registry_string(RegistryScope scope, std::wstring_view key, std::wstring_view name) {
  HKEY root = scope == RegistryScope::user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  REGSAM access = KEY_QUERY_VALUE;
  // The flag picks the registry view whatever the bitness of this program; the user scope adds
  // neither flag.
  if (scope == RegistryScope::machine_32) access |= KEY_WOW64_32KEY;
  if (scope == RegistryScope::machine_64) access |= KEY_WOW64_64KEY;
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, std::wstring(key).c_str(), 0, access, &opened) != ERROR_SUCCESS) return std::nullopt;
  const std::wstring value_name(name);
  std::optional<std::wstring> result;
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(opened, value_name.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // One spare character beyond the size just asked for: 20 bytes give 11 characters, so the
    // second call is offered 22 bytes.
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegQueryValueExW(opened, value_name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                         &bytes) == ERROR_SUCCESS) {
      // Stored strings may or may not carry their terminator.
      text.resize(bytes / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
      result = std::move(text);
    }
  }
  RegCloseKey(opened);
  return result;
}

// False for a directory as well as for a path whose attributes cannot be read.
bool is_file(const std::filesystem::path& file) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

RuntimeProbe system_runtime_probe() { return RuntimeProbe{environment_variable, registry_string, is_file}; }

}  // namespace kestrel::win32
