#pragma once
// Where a web view keeps its profile (cookies, storage, cache), and making
// sure that folder exists before the runtime is asked for.

#include <filesystem>
#include <optional>
#include <string_view>

#include "kestrel/result.hpp"

namespace kestrel::win32 {

// The folder a web view's record names; else the local application data
// folder joined with the application's identifier; else (neither known)
// nothing, and the runtime picks its own default.
std::optional<std::filesystem::path> user_data_folder(const std::optional<std::filesystem::path>& named,
                                                      const std::optional<std::filesystem::path>& local_app_data,
                                                      std::string_view identifier);

// The user's local application data folder; nothing when the system cannot
// say.
std::optional<std::filesystem::path> local_app_data_folder();

// Creates `folder` and any missing parents; an existing folder is kept as
// it is. Fails with "failed to create folder `<folder>`: " and the
// system's error text.
Result<void> create_folder(const std::filesystem::path& folder);

}  // namespace kestrel::win32
