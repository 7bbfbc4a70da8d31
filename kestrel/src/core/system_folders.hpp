#pragma once
// The page-visible folders ("appData", "home", ...) by this system's own
// rules: on Linux the XDG rules of user_dirs.hpp over this process's
// environment and files, on Windows the Known Folders.

#include <filesystem>
#include <string>
#include <string_view>

#include "kestrel/result.hpp"

namespace kestrel {

// The absolute folder of `name` for the application `identifier`; a name
// this system has no folder for is an error with kUnknownPathText.
Result<std::filesystem::path> system_base_directory(std::string_view name, std::string_view identifier);

// A path as UTF-8 text and back, whatever the system's own encoding of
// paths is (UTF-16 on Windows).
std::string utf8_path(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace kestrel
