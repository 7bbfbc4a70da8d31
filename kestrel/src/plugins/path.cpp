// The path group: path arithmetic for pages (lexical, with this system's
// rules) and the user's and the application's well-known folders.
#include <functional>
#include <system_error>

#include "core/json_errors.hpp"
#include "core/path_lexical.hpp"
#include "core/system_folders.hpp"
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
  // Gives both type errors the same command and key; the text does not say which entry was at
  // fault.
  auto bad = [&](std::string cause) {
    return argument_error(request.command, "paths", cause);
  };
  if (!list.is_array()) return bad(invalid_type_text(list, "a sequence"));
  // Order is kept, and one entry that is not a string refuses the whole list. An empty array
  // passes as an empty vector, which join_paths and resolve_paths then receive.
  std::vector<std::string> paths;
  for (const auto& item : list) {
    if (!item.is_string()) return bad(invalid_type_text(item, "a string"));
    paths.push_back(item.get<std::string>());
  }
  return paths;
}

// A command over one `path` argument whose answer may be refused.
CommandGroup::Handler single(Result<std::string> (*answer)(std::string_view, PathStyle)) {
  // The function pointer is captured by value, so the handler stays valid after single() returns.
  // Each rejection returns at once, so a request is never both rejected and resolved.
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
  // The Result was checked above; the inner optional tells whether `ext` was given at all. The
  // view points into `ext`, which lives until the function ends.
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
  // The error_code overload does not throw when the directory cannot be read, for instance after
  // it was deleted, so the page gets a rejection. It is asked on every call and so follows a
  // change of directory.
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return request.reject("the current directory is not available: " + ec.message());
  request.resolve(resolve_paths(*paths, utf8_path(cwd)));
}

using FolderLookup = std::function<Result<std::filesystem::path>(std::string_view name, std::string_view identifier)>;

CommandGroup::Handler resolve_directory(FolderLookup lookup) {
  // The handler owns its lookup. It can call one that changes its own state although this lambda
  // is not mutable, because the call operator of std::function is const.
  return [lookup = std::move(lookup)](ShellHandle& shell, CommandRequest& request) {
    auto name = string_argument(request, request.command, "directory");
    if (!name) return request.reject(name.error().message);
    auto path = optional_string_argument(request, request.command, "path");
    if (!path) return request.reject(path.error().message);
    // A rooted path (`C:a` too) cannot go under the folder.
    if (*path && has_path_root(**path)) return request.reject("path must be relative: " + **path);
    // Looked up only once both arguments have passed, and on every request, so no folder is
    // remembered between calls.
    auto folder = lookup(*name, shell.context().configuration.identifier);
    if (!folder) return request.reject(folder.error().message);
    // The folder goes first and the page's path after it: "/home/me/docs" and "a/b" are joined in
    // that order. Without a path the folder alone still passes through join_paths.
    std::vector<std::string> parts{utf8_path(*folder)};
    if (*path) parts.push_back(**path);
    request.resolve(join_paths(parts));
  };
}

}  // namespace

std::unique_ptr<Plugin> make_path_group(std::optional<FolderSources> sources) {
  // The system's folders are the default; sources given by the caller replace this lookup
  // entirely.
  FolderLookup lookup = system_base_directory;
  if (sources) {
    // Mutable because the captured sources take the identifier of the current request before they
    // are used; that has to happen before resolve_base_directory reads them.
    lookup = [sources = std::move(*sources)](std::string_view name, std::string_view identifier) mutable {
      sources.identifier = identifier;
      return resolve_base_directory(name, sources);
    };
  }
  // `lookup` is moved into the resolve_directory row and is not to be used afterwards. The other
  // rows hold plain functions or a captured function pointer and keep no state.
  return std::make_unique<CommandGroup>(
      "path",
      CommandGroup::Table{
          {"resolve_directory", resolve_directory(std::move(lookup))},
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
