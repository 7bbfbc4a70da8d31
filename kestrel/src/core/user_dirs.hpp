#pragma once
// Where this user's folders are, by the XDG rules: the base folders from the
// environment, the user folders (documents, music, ...) from the
// user-dirs.dirs file, and the named base directories a page may ask for.
// Everything reads through functions it is given, so tests control it all.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kestrel/result.hpp"

namespace kestrel {

using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// $`variable` when it is an absolute path (the XDG rules ignore relative
// values), else $HOME/`home_suffix`; nothing without an absolute $HOME.
std::optional<std::filesystem::path> xdg_base_folder(const EnvLookup& env, const char* variable,
                                                     std::string_view home_suffix);

// The entries of a user-dirs.dirs text: `XDG_<NAME>_DIR="$HOME/sub"` or
// `XDG_<NAME>_DIR="/abs"`, keyed by NAME ("DOCUMENTS"). Comments, blank lines
// and lines of any other shape are skipped, as are values that are neither
// under $HOME nor absolute. Inside the quotes a backslash escapes the next
// character.
std::map<std::string, std::string, std::less<>> parse_user_dirs(std::string_view text, std::string_view home);

// What resolving a named directory may look at.
struct FolderSources {
  EnvLookup env;
  // The contents of a file, or nothing when it cannot be read.
  std::function<std::optional<std::string>(const std::filesystem::path&)> read_file;
  std::optional<std::filesystem::path> executable;  // the running program
  std::string identifier;                           // the application's
};

inline constexpr std::string_view kUnknownPathText = "unknown path";

// The absolute folder of a page-visible directory name ("appData", "home",
// ...). A name this system has no folder for, or does not know, is an error
// with kUnknownPathText.
Result<std::filesystem::path> resolve_base_directory(std::string_view name, const FolderSources& sources);

}  // namespace kestrel
