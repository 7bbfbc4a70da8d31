/*
 * Supplies the shared folder lookup with this process's environment, a file reader, the running
 * program's path and the application identifier.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/process_env.hpp"
#include "core/system_folders.hpp"
#include "core/user_dirs.hpp"

namespace kestrel {

namespace {

// A variable set to nothing yields an empty string, distinct from an unset one.
std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// An empty file gives an empty string; only a failed open gives nothing.
std::optional<std::string> read_text_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

Result<std::filesystem::path> system_base_directory(std::string_view name, std::string_view identifier) {
  return resolve_base_directory(name, FolderSources{process_env, read_text_file, running_executable(),
                                                    std::string(identifier)});
}

}  // namespace kestrel
