/*
 * Chooses where a web view's profile goes and makes folders on disk, as separate steps. The choice
 * works only on the values passed in and touches no disk, so the path it gives may not exist until
 * create_folder has run on it. Inside, failures travel as Win32 error codes, with 0 for success;
 * create_folder turns the code into text.
 */
#include "platform/win32/user_data_folder.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/win32/system/system_error_text.hpp"
#include "platform/win32/system/wide_text.hpp"

namespace kestrel::win32 {

namespace {

bool is_folder(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The Win32 error that stopped the folder from being made, or 0.
DWORD make_folder(const std::filesystem::path& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr)) return 0;
  DWORD error = GetLastError();
  // A plain file of that name gives the same error, so only a directory counts as success.
  if (error == ERROR_ALREADY_EXISTS) return is_folder(folder) ? 0 : error;
  if (error != ERROR_PATH_NOT_FOUND) return error;
  const std::filesystem::path parent = folder.parent_path();
  // A root is its own parent and a bare relative name has an empty one; either ends the recursion.
  if (parent.empty() || parent == folder) return error;
  if (const DWORD parent_error = make_folder(parent); parent_error != 0) return parent_error;
  // With only `C:\a` present, `C:\a\b\c` fails first, the recursion makes `C:\a\b`, and this
  // second try makes `c`.
  if (CreateDirectoryW(folder.c_str(), nullptr)) return 0;
  error = GetLastError();
  // Another process may have made the folder between the two tries.
  return error == ERROR_ALREADY_EXISTS && is_folder(folder) ? 0 : error;
}

}  // namespace

std::optional<std::filesystem::path> user_data_folder(const std::optional<std::filesystem::path>& named,
                                                      const std::optional<std::filesystem::path>& local_app_data,
                                                      std::string_view identifier) {
  if (named) return named;
  // Without an identifier the joined folder would be local app data itself.
  if (!local_app_data || identifier.empty()) return std::nullopt;
  return *local_app_data / wide_from_utf8(identifier);
}

std::optional<std::filesystem::path> local_app_data_folder() {
  wchar_t* path = nullptr;
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)) && path != nullptr && *path != L'\0') {
    folder = std::filesystem::path(path);
  }
  // Freed whether or not the call succeeded.
  CoTaskMemFree(path);
  return folder;
}

Result<void> create_folder(const std::filesystem::path& folder) {
  if (const DWORD error = make_folder(folder); error != 0) {
    return Error{"failed to create folder `" + utf8_from_wide(folder.native()) + "`: " + system_error_text(error)};
  }
  return {};
}

}  // namespace kestrel::win32
