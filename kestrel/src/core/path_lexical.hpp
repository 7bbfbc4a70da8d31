#pragma once
// Path arithmetic on text alone: no file is read and the current directory is
// an argument. Every function takes the rules of one platform's paths, so a
// second platform's forms (drive letters, UNC names, `\`) belong behind the
// same functions as one more PathStyle.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/result.hpp"

namespace kestrel {

enum class PathStyle { posix };

// The style of the system this build runs on.
inline constexpr PathStyle kNativePathStyle = PathStyle::posix;

// The texts of the three rejections, one home each.
inline constexpr std::string_view kNoParentText = "path has no parent";
inline constexpr std::string_view kNoExtensionText = "path has no extension";
inline constexpr std::string_view kNoFileNameText = "path has no file name";

bool is_absolute_path(std::string_view path, PathStyle style = kNativePathStyle);

// Resolves `.` and `..` lexically and collapses repeated separators. A
// trailing separator is kept (it says "a directory") except on the bare root;
// `..` above the root of an absolute path is dropped, above a relative path
// kept. The empty path is ".".
std::string normalize_path(std::string_view path, PathStyle style = kNativePathStyle);

// The parts joined with the separator, then normalised. Empty parts are
// skipped; no part at all is ".".
std::string join_paths(const std::vector<std::string>& parts, PathStyle style = kNativePathStyle);

// Right to left, parts are prepended until the path is absolute; if none is,
// `current_directory` goes first. The result is normalised and carries no
// trailing separator unless it is the root.
std::string resolve_paths(const std::vector<std::string>& parts, std::string_view current_directory,
                          PathStyle style = kNativePathStyle);

// The path without its last component (trailing separators ignored); "." for
// a single relative name. The root and "" have no parent.
Result<std::string> path_dirname(std::string_view path, PathStyle style = kNativePathStyle);

// The last component (trailing separators ignored), without `ext` when the
// component ends with it and is longer than it. The root and "" have none.
Result<std::string> path_basename(std::string_view path, std::optional<std::string_view> ext = std::nullopt,
                                  PathStyle style = kNativePathStyle);

// From the last dot of the last component: ".txt" for "a.txt", "." for "a.".
// Dots that start the name do not begin an extension (".bashrc", "..").
Result<std::string> path_extname(std::string_view path, PathStyle style = kNativePathStyle);

}  // namespace kestrel
