// The page-visible folders on Windows: the user's Known Folders, the
// application's folders under the roaming and the local application data,
// the temporary folder and the program's own. Windows has no per-user
// program folder nor a runtime folder: those two are unknown.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <array>
#include <optional>
#include <utility>

#include "core/process_env.hpp"
#include "core/system_folders.hpp"
#include "core/user_dirs.hpp"

namespace kestrel {

namespace {

using Folder = std::optional<std::filesystem::path>;

Folder known_folder(REFKNOWNFOLDERID id) {
  PWSTR text = nullptr;
  Folder folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &text)) && text != nullptr) folder = std::filesystem::path(text);
  // Freed whether or not the call succeeded, as its contract asks.
  CoTaskMemFree(text);
  return folder;
}

Folder temp_folder() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  DWORD n = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (n > buffer.size()) {
    buffer.resize(n);
    n = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  if (n == 0 || n > buffer.size()) return std::nullopt;
  buffer.resize(n);
  // The answer ends in a separator; the folder's name does not.
  while (buffer.size() > 3 && (buffer.back() == L'\\' || buffer.back() == L'/')) buffer.pop_back();
  return std::filesystem::path(buffer);
}

Folder app_folder(Folder base, std::string_view identifier) {
  if (!base || identifier.empty()) return std::nullopt;
  return *base / path_from_utf8(identifier);
}

Folder find(std::string_view name, std::string_view identifier) {
  if (name == "home") return known_folder(FOLDERID_Profile);
  if (name == "config" || name == "data") return known_folder(FOLDERID_RoamingAppData);
  if (name == "localData" || name == "cache") return known_folder(FOLDERID_LocalAppData);
  if (name == "appConfig" || name == "appData") return app_folder(known_folder(FOLDERID_RoamingAppData), identifier);
  if (name == "appLocalData" || name == "appCache") {
    return app_folder(known_folder(FOLDERID_LocalAppData), identifier);
  }
  if (name == "appLog") {
    auto app = app_folder(known_folder(FOLDERID_RoamingAppData), identifier);
    return app ? Folder(*app / L"logs") : std::nullopt;
  }
  if (name == "temp") return temp_folder();
  if (name == "resource") {
    auto exe = running_executable();
    return exe ? Folder(exe->parent_path()) : std::nullopt;
  }
  static const std::array<std::pair<std::string_view, const KNOWNFOLDERID*>, 9> kKnown{{
      {"audio", &FOLDERID_Music},
      {"desktop", &FOLDERID_Desktop},
      {"document", &FOLDERID_Documents},
      {"download", &FOLDERID_Downloads},
      {"font", &FOLDERID_Fonts},
      {"picture", &FOLDERID_Pictures},
      {"public", &FOLDERID_Public},
      {"template", &FOLDERID_Templates},
      {"video", &FOLDERID_Videos},
  }};
  for (const auto& [page_name, id] : kKnown) {
    if (name == page_name) return known_folder(*id);
  }
  return std::nullopt;
}

}  // namespace

Result<std::filesystem::path> system_base_directory(std::string_view name, std::string_view identifier) {
  auto folder = find(name, identifier);
  if (!folder) return Error{std::string(kUnknownPathText)};
  return *folder;
}

}  // namespace kestrel
