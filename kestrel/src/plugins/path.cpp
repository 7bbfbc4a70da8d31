// The path group: path arithmetic for pages (lexical, with this system's
// rules) and the user's and the application's well-known folders.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/json_errors.hpp"
#include "core/process_env.hpp"
#include "core/path_lexical.hpp"
#include "core/user_dirs.hpp"
#include "plugins/command_group.hpp"
#include "kestrel_js/scripts.hpp"
#include "plugins/groups.hpp"

namespace kestrel {

namespace {

using nlohmann::json;

Result<std::vector<std::string>> paths_argument(const CommandRequest& request) {
  auto value = argument(request, request.command, "paths");
  if (!value) return value.error();
  const json& list = **value;
  auto bad = [&](std::string cause) {
    return argument_error(request.command, "paths", cause);
  };
  if (!list.is_array()) return bad(invalid_type_text(list, "a sequence"));
  std::vector<std::string> paths;
  for (const auto& item : list) {
    if (!item.is_string()) return bad(invalid_type_text(item, "a string"));
    paths.push_back(item.get<std::string>());
  }
  return paths;
}

// A command over one `path` argument whose answer may be refused.
CommandGroup::Handler single(Result<std::string> (*answer)(std::string_view, PathStyle)) {
  return [answer](ShellHandle&, CommandRequest& request) {
    auto path = string_argument(request, request.command, "path");
    if (!path) return request.reject(path.error().message);
    auto result = answer(*path, kNativePathStyle);
    if (!result) return request.reject(result.error().message);
    request.resolve(*result);
  };
}

void normalize(ShellHandle&, CommandRequest& request) {
  auto path = string_argument(request, request.command, "path");
  if (!path) return request.reject(path.error().message);
  request.resolve(normalize_path(*path));
}

void is_absolute(ShellHandle&, CommandRequest& request) {
  auto path = string_argument(request, request.command, "path");
  if (!path) return request.reject(path.error().message);
  request.resolve(is_absolute_path(*path));
}

void basename(ShellHandle&, CommandRequest& request) {
  auto path = string_argument(request, request.command, "path");
  if (!path) return request.reject(path.error().message);
  auto ext = optional_string_argument(request, request.command, "ext");
  if (!ext) return request.reject(ext.error().message);
  auto name = path_basename(*path, *ext ? std::optional<std::string_view>(**ext) : std::nullopt);
  if (!name) return request.reject(name.error().message);
  request.resolve(*name);
}

void join(ShellHandle&, CommandRequest& request) {
  auto paths = paths_argument(request);
  if (!paths) return request.reject(paths.error().message);
  request.resolve(join_paths(*paths));
}

void resolve(ShellHandle&, CommandRequest& request) {
  auto paths = paths_argument(request);
  if (!paths) return request.reject(paths.error().message);
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return request.reject("the current directory is not available: " + ec.message());
  request.resolve(resolve_paths(*paths, cwd.string()));
}

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> read_text_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

CommandGroup::Handler resolve_directory(FolderSources sources) {
  return [sources = std::move(sources)](ShellHandle& shell, CommandRequest& request) mutable {
    auto name = string_argument(request, request.command, "directory");
    if (!name) return request.reject(name.error().message);
    auto path = optional_string_argument(request, request.command, "path");
    if (!path) return request.reject(path.error().message);
    if (*path && is_absolute_path(**path)) return request.reject("path must be relative: " + **path);
    sources.identifier = shell.context().configuration.identifier;
    auto folder = resolve_base_directory(*name, sources);
    if (!folder) return request.reject(folder.error().message);
    std::vector<std::string> parts{folder->string()};
    if (*path) parts.push_back(**path);
    request.resolve(join_paths(parts));
  };
}

}  // namespace

std::unique_ptr<Plugin> make_path_group(std::optional<FolderSources> sources) {
  if (!sources) sources = FolderSources{process_env, read_text_file, running_executable(), {}};
  return std::make_unique<CommandGroup>(
      "path",
      CommandGroup::Table{
          {"resolve_directory", resolve_directory(std::move(*sources))},
          {"resolve", resolve},
          {"normalize", normalize},
          {"join", join},
          {"dirname", single(path_dirname)},
          {"extname", single(path_extname)},
          {"basename", basename},
          {"is_absolute", is_absolute},
      },
      js::path_data);
}

}  // namespace kestrel
