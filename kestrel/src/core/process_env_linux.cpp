/*
 * Reads the program path from the proc file system's link and writes variables into the C
 * environment.
 */
#include <cstdlib>
#include <string>
#include <system_error>

#include "core/process_env.hpp"

namespace kestrel {

std::optional<std::filesystem::path> running_executable() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe;
}

// Replaces an existing value; the copy adds the terminating null a view lacks.
void set_environment_variable(std::string_view name, const std::filesystem::path& value) {
  ::setenv(std::string(name).c_str(), value.c_str(), 1);
}

}  // namespace kestrel
