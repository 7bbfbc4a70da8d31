#pragma once
// Facts about the running process that the shell reads from the system.

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrel {

// The running program's file, absolute; nothing when the system cannot
// say.
std::optional<std::filesystem::path> running_executable();

// Sets an environment variable of this process for the libraries it loads
// later (the web view runtime's loader reads some).
void set_environment_variable(std::string_view name, const std::filesystem::path& value);

}  // namespace kestrel
