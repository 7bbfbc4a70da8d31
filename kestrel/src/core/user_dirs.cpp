/*
 * Turns a directory name into an absolute folder, using environment variables and the text of
 * user-dirs.dirs, both read through the callbacks in FolderSources. resolve_base_directory hands
 * the name to find, which picks a base folder, an application folder built on one, or a user_dir
 * lookup that reads and parses the config file afresh on each call. A step with nothing to give
 * returns an empty optional, which passes up unchanged until resolve_base_directory turns it into
 * an error. No result is kept between calls, and no folder is created or checked for existence.
 */
#include "core/user_dirs.hpp"

#include <array>
#include <utility>

namespace kestrel {

namespace {

// Unset, empty and relative values all give the same empty result, so callers can move on to their
// next choice without telling the cases apart.
std::optional<std::filesystem::path> absolute_env(const EnvLookup& env, const char* variable) {
  if (auto value = env(variable); value && !value->empty() && value->front() == '/') {
    return std::filesystem::path(*value);
  }
  return std::nullopt;
}

// The carriage return matters for CRLF text: left in place, it would follow the closing quote and
// make unquote reject the value.
std::string_view trim_space(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The value between the quotes with its escapes undone; nothing when the
// quotes are missing or unbalanced.
std::optional<std::string> unquote(std::string_view value) {
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  value = value.substr(1, value.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      out += value[++i];
    } else if (value[i] == '"') {
      // A bare quote before the end means the value closed early, as in `"a" "b"`, so the whole
      // value is refused.
      return std::nullopt;
    } else {
      out += value[i];
    }
  }
  return out;
}

}  // namespace

std::optional<std::filesystem::path> xdg_base_folder(const EnvLookup& env, const char* variable,
                                                     std::string_view home_suffix) {
  if (auto value = absolute_env(env, variable)) return value;
  // With HOME=/home/u, a relative XDG_DATA_HOME is passed over and the suffix `.local/share` gives
  // /home/u/.local/share.
  if (auto home = absolute_env(env, "HOME")) return *home / home_suffix;
  return std::nullopt;
}

std::map<std::string, std::string, std::less<>> parse_user_dirs(std::string_view text, std::string_view home) {
  constexpr std::string_view kPrefix = "XDG_";
  constexpr std::string_view kSuffix = "_DIR";
  constexpr std::string_view kHome = "$HOME";
  std::map<std::string, std::string, std::less<>> dirs;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = trim_space(text.substr(0, end));
    // A last line without a newline is still read: `line` already holds it, and emptying `text`
    // ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t equals = line.find('=');
    if (line.empty() || line.front() == '#' || equals == std::string_view::npos) continue;
    std::string_view key = trim_space(line.substr(0, equals));
    // `XDG_DIR` passes both affix tests because they share its underscore; at 7 characters the
    // size test stops it, where 7 - 4 - 4 below would wrap around. `XDG__DIR`, with an empty name,
    // is refused too.
    if (!key.starts_with(kPrefix) || !key.ends_with(kSuffix) || key.size() <= kPrefix.size() + kSuffix.size()) {
      continue;
    }
    auto value = unquote(trim_space(line.substr(equals + 1)));
    if (!value) continue;
    std::string path;
    // The character after `$HOME` must be a slash or the end, so `$HOMEWORK/a` is not taken for a
    // path under the home folder.
    if (value->starts_with(kHome) && (value->size() == kHome.size() || (*value)[kHome.size()] == '/')) {
      path = std::string(home) + value->substr(kHome.size());
    } else if (!value->empty() && value->front() == '/') {
      path = *value;
    } else {
      continue;
    }
    // Assignment lets a later valid line for the same name replace an earlier one.
    dirs[std::string(key.substr(kPrefix.size(), key.size() - kPrefix.size() - kSuffix.size()))] = std::move(path);
  }
  return dirs;
}

namespace {

using Folder = std::optional<std::filesystem::path>;

Folder config_home(const FolderSources& s) { return xdg_base_folder(s.env, "XDG_CONFIG_HOME", ".config"); }
Folder data_home(const FolderSources& s) { return xdg_base_folder(s.env, "XDG_DATA_HOME", ".local/share"); }
Folder cache_home(const FolderSources& s) { return xdg_base_folder(s.env, "XDG_CACHE_HOME", ".cache"); }

Folder user_dir(const FolderSources& s, std::string_view name) {
  auto home = absolute_env(s.env, "HOME");
  auto config = config_home(s);
  // The home folder is needed even when XDG_CONFIG_HOME locates the file, since entries may start
  // with `$HOME`.
  if (!home || !config) return std::nullopt;
  auto text = s.read_file(*config / "user-dirs.dirs");
  if (!text) return std::nullopt;
  auto dirs = parse_user_dirs(*text, home->string());
  auto it = dirs.find(name);
  if (it == dirs.end()) return std::nullopt;
  return std::filesystem::path(it->second);
}

Folder app_folder(Folder base, const FolderSources& s) {
  // Joining an empty identifier would give the shared base folder as if it belonged to the
  // application.
  if (!base || s.identifier.empty()) return std::nullopt;
  return *base / s.identifier;
}

Folder find(std::string_view name, const FolderSources& s) {
  if (name == "home") return absolute_env(s.env, "HOME");
  if (name == "config") return config_home(s);
  if (name == "data" || name == "localData") return data_home(s);
  if (name == "cache") return cache_home(s);
  if (name == "appConfig") return app_folder(config_home(s), s);
  if (name == "appData" || name == "appLocalData") return app_folder(data_home(s), s);
  if (name == "appCache") return app_folder(cache_home(s), s);
  if (name == "appLog") {
    auto app = app_folder(data_home(s), s);
    return app ? Folder(*app / "logs") : std::nullopt;
  }
  if (name == "font") {
    auto data = data_home(s);
    return data ? Folder(*data / "fonts") : std::nullopt;
  }
  if (name == "executable") return xdg_base_folder(s.env, "XDG_BIN_HOME", ".local/bin");
  // Has no fallback under the home folder, unlike the base folders above.
  if (name == "runtime") return absolute_env(s.env, "XDG_RUNTIME_DIR");
  if (name == "temp") {
    if (auto tmp = absolute_env(s.env, "TMPDIR")) return tmp;
    return std::filesystem::path("/tmp");
  }
  if (name == "resource") {
    // The parent of a relative program path would depend on the current directory, so it counts as
    // no folder.
    if (!s.executable || !s.executable->is_absolute()) return std::nullopt;
    return s.executable->parent_path();
  }
  // Maps page names to the keys parse_user_dirs stores: "download" finds the entry written as
  // XDG_DOWNLOAD_DIR.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kUserDirs{{
      {"audio", "MUSIC"},
      {"desktop", "DESKTOP"},
      {"document", "DOCUMENTS"},
      {"download", "DOWNLOAD"},
      {"picture", "PICTURES"},
      {"public", "PUBLICSHARE"},
      {"template", "TEMPLATES"},
      {"video", "VIDEOS"},
  }};
  for (const auto& [page_name, xdg_name] : kUserDirs) {
    if (name == page_name) return user_dir(s, xdg_name);
  }
  return std::nullopt;
}

}  // namespace

Result<std::filesystem::path> resolve_base_directory(std::string_view name, const FolderSources& sources) {
  auto folder = find(name, sources);
  if (!folder) return Error{std::string(kUnknownPathText)};
  return *folder;
}

}  // namespace kestrel
