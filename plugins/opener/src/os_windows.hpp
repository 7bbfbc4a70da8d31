#pragma once
// What the Windows system layer offers the portable parts of the plugin
// besides the Os itself.

#include <filesystem>
#include <string_view>

#include "kestrel/result.hpp"

namespace kestrel::opener {

// The file or folder that `path` (UTF-8) names, as the file system resolves
// it: absolute, links followed, in the ordinary drive form where that names
// the same file (to_drive_form). Fails with the system error text.
Result<std::filesystem::path> resolve_path(std::string_view path);

}  // namespace kestrel::opener
