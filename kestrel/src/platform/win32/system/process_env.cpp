#include <windows.h>

#include <string>

#include "core/process_env.hpp"

namespace kestrel {

std::optional<std::filesystem::path> running_executable() {
  // Paths may be longer than MAX_PATH; grow until the name fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

void set_environment_variable(std::string_view name, const std::filesystem::path& value) {
  // Names are ASCII; the value keeps every character of the path.
  const std::wstring wide_name(name.begin(), name.end());
  SetEnvironmentVariableW(wide_name.c_str(), value.c_str());
}

}  // namespace kestrel
