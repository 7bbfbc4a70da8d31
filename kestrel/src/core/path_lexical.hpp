#pragma once
// Path arithmetic on text alone: no file is read and the current directory is
// an argument. Every function takes the rules of one platform's paths.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/result.hpp"

namespace kestrel {

// posix: `/` separates and is the root.
// windows: `\` and `/` both separate on input, `\` is written. A path may
// start with a root name: a drive (`C:`), a UNC share (`\\server\share`), or
// a device or verbatim prefix with its first component (`\\.\COM1`,
// `\\?\C:`, `\\?\UNC\server\share`). `C:\a` and every UNC or prefixed path
// are absolute; `\a` is rooted on the current drive, and counts as absolute
// as well; `C:a` is relative to drive C's current directory.
enum class PathStyle { posix, windows };

// The style of the system this build runs on.
#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::posix;
#endif

// The texts of the three rejections, one home each.
inline constexpr std::string_view kNoParentText = "path has no parent";
inline constexpr std::string_view kNoExtensionText = "path has no extension";
inline constexpr std::string_view kNoFileNameText = "path has no file name";

bool is_absolute_path(std::string_view path, PathStyle style = kNativePathStyle);

// Whether the path starts with a root of any kind, a separator or a root name
// (so `C:a` has one, although it is not absolute): such a path cannot be
// joined under a folder.
bool has_path_root(std::string_view path, PathStyle style = kNativePathStyle);

// Resolves `.` and `..` lexically and collapses repeated separators. A
// trailing separator is kept (it says "a directory") except on the bare root;
// `..` above the root of an absolute path is dropped, above a relative path
// kept. The empty path is "."; a drive with nothing after it is `C:.`.
std::string normalize_path(std::string_view path, PathStyle style = kNativePathStyle);

// The parts joined with the separator, then normalised. Empty parts are
// skipped; no part at all is ".".
std::string join_paths(const std::vector<std::string>& parts, PathStyle style = kNativePathStyle);

// Right to left, parts are prepended until the path is absolute; if none is,
// `current_directory` goes first. With root names (windows), the rightmost
// root name is the path's, parts naming another one are skipped, and a path
// still without its root directory is taken from that root. The result is
// normalised and carries no trailing separator unless it is the root.
std::string resolve_paths(const std::vector<std::string>& parts, std::string_view current_directory,
                          PathStyle style = kNativePathStyle);

// The path without its last component (trailing separators ignored); "." for
// a single relative name, the root as written after a root. The root and ""
// have no parent.
Result<std::string> path_dirname(std::string_view path, PathStyle style = kNativePathStyle);

// The last component (trailing separators ignored), without `ext` when the
// component ends with it and is longer than it. The root and "" have none.
Result<std::string> path_basename(std::string_view path, std::optional<std::string_view> ext = std::nullopt,
                                  PathStyle style = kNativePathStyle);

// From the last dot of the last component: ".txt" for "a.txt", "." for "a.".
// Dots that start the name do not begin an extension (".bashrc", "..").
Result<std::string> path_extname(std::string_view path, PathStyle style = kNativePathStyle);

}  // namespace kestrel
