#include "core/path_lexical.hpp"

#include <algorithm>

namespace kestrel {

namespace {

// Where a path's root ends: `name` characters of root name (a drive, a UNC
// share, a device or verbatim prefix; none on POSIX), then, when
// `separator`, the root directory's separator.
struct Root {
  std::size_t name = 0;
  bool separator = false;
  bool absolute = false;
};

bool posix_is_separator(char c) { return c == '/'; }
bool windows_is_separator(char c) { return c == '/' || c == '\\'; }

Root posix_root(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  return {0, rooted, rooted};
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The end of the next component at or after `from`, separators before it
// skipped; `from` when there is none.
std::size_t next_component(std::string_view path, std::size_t from) {
  std::size_t start = from;
  while (start < path.size() && windows_is_separator(path[start])) ++start;
  if (start == path.size()) return from;
  while (start < path.size() && !windows_is_separator(path[start])) ++start;
  return start;
}

bool starts_with_drive(std::string_view path) {
  return path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':';
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

Root windows_root(std::string_view path) {
  const auto sep = windows_is_separator;
  Root root;
  if (path.size() >= 2 && sep(path[0]) && sep(path[1])) {
    if (path.size() >= 3 && (path[2] == '?' || path[2] == '.') && (path.size() == 3 || sep(path[3]))) {
      // \\?\ and \\.\ with their first component; \\?\UNC\ with the share.
      const std::size_t first = next_component(path, 3);
      root.name = first;
      std::string_view name = path.substr(3, first - 3);
      while (!name.empty() && sep(name.front())) name.remove_prefix(1);
      if (equal_ignoring_case(name, "UNC")) root.name = next_component(path, next_component(path, first));
      root.absolute = true;
    } else if (path.size() >= 3 && !sep(path[2])) {
      // \\server\share
      root.name = next_component(path, next_component(path, 2));
      root.absolute = true;
    } else {
      // Three or more separators: not a share, only the root directory.
      root.absolute = true;
    }
  } else if (starts_with_drive(path)) {
    root.name = 2;
    root.absolute = path.size() > 2 && sep(path[2]);
  } else {
    root.absolute = !path.empty() && sep(path[0]);
  }
  root.separator = root.name < path.size() && sep(path[root.name]);
  return root;
}

// The rules of one style.
struct PathRules {
  char separator;
  bool (*is_separator)(char);
  Root (*root)(std::string_view);
};

const PathRules& rules(PathStyle style) {
  static const PathRules posix{'/', posix_is_separator, posix_root};
  static const PathRules windows{'\\', windows_is_separator, windows_root};
  switch (style) {
    case PathStyle::posix:
      return posix;
    case PathStyle::windows:
      return windows;
  }
  return posix;
}

// The root name with the style's own separator, repeated separators inside
// it (`\\server\\share`) written once.
std::string written_root_name(std::string_view path, const Root& root, const PathRules& r) {
  std::string name;
  for (std::size_t i = 0; i < root.name; ++i) {
    const bool separator = r.is_separator(path[i]);
    if (separator && i >= 2 && r.is_separator(path[i - 1])) continue;
    name += separator ? r.separator : path[i];
  }
  return name;
}

// The path split into its root as written (the root name and one separator)
// and the part after it, trailing separators removed from that part.
struct Trimmed {
  std::string_view root;
  std::string_view rest;
};

Trimmed trim(std::string_view path, const PathRules& r) {
  const Root root = r.root(path);
  std::string_view rest = path.substr(root.name);
  // Repeated separators after the root name are all root.
  while (!rest.empty() && r.is_separator(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && r.is_separator(rest.back())) rest.remove_suffix(1);
  return {path.substr(0, root.name + (root.separator ? 1 : 0)), rest};
}

std::size_t last_separator(std::string_view text, const PathRules& r) {
  for (std::size_t i = text.size(); i > 0; --i) {
    if (r.is_separator(text[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

}  // namespace

bool is_absolute_path(std::string_view path, PathStyle style) { return rules(style).root(path).absolute; }

bool has_path_root(std::string_view path, PathStyle style) {
  const Root root = rules(style).root(path);
  return root.absolute || root.name > 0;
}

std::string normalize_path(std::string_view path, PathStyle style) {
  const PathRules& r = rules(style);
  if (path.empty()) return ".";
  const Root root = r.root(path);
  const bool trailing = r.is_separator(path.back());
  std::vector<std::string_view> parts;
  std::size_t i = root.name;
  while (i < path.size()) {
    std::size_t end = i;
    while (end < path.size() && !r.is_separator(path[end])) ++end;
    std::string_view part = path.substr(i, end - i);
    i = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (root.absolute) continue;
    }
    parts.push_back(part);
  }
  std::string out = written_root_name(path, root, r);
  if (root.absolute) out += r.separator;
  // A relative path whose first name reads as a drive (`.\C:`) keeps the
  // dot that says it is not one.
  if (style == PathStyle::windows && root.name == 0 && !root.absolute && !parts.empty() &&
      starts_with_drive(parts.front())) {
    out += '.';
    out += r.separator;
  }
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += r.separator;
    out += parts[k];
  }
  // Nothing left of a relative path is "." (after a drive too: `C:` alone
  // followed by a separator would be that drive's root).
  if (parts.empty() && !root.absolute) out += '.';
  if (trailing && !(root.absolute && parts.empty())) out += r.separator;
  return out;
}

std::string join_paths(const std::vector<std::string>& parts, PathStyle style) {
  const PathRules& r = rules(style);
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += r.separator;
    joined += part;
  }
  // Separators where parts meet do not make a share: `\\` + `server` is
  // the root directory and a name, unless the first part is a share itself.
  if (style == PathStyle::windows && !joined.empty()) {
    const Root root = r.root(joined);
    const bool share = root.name > 0 && r.is_separator(joined.front());
    const auto first = std::find_if(parts.begin(), parts.end(), [](const std::string& p) { return !p.empty(); });
    const Root first_root = r.root(*first);
    const bool first_share = first_root.name > 0 && r.is_separator(first->front());
    if (share && !first_share) {
      std::size_t lead = 0;
      while (lead < joined.size() && r.is_separator(joined[lead])) ++lead;
      joined.erase(0, lead - 1);
    }
  }
  return normalize_path(joined, style);
}

std::string resolve_paths(const std::vector<std::string>& parts, std::string_view current_directory,
                          PathStyle style) {
  const PathRules& r = rules(style);
  // Right to left, each part's text after its root name is kept until one is
  // absolute; the text is then built front to back in one pass (prepending
  // part by part would copy it once per part).
  std::string root_name;  // as written out, once a part has one
  bool absolute = false;
  std::vector<std::string_view> kept;
  // Whether the path is complete with `part`.
  auto take = [&](std::string_view part) {
    if (part.empty()) return false;
    const Root root = r.root(part);
    if (root.name > 0) {
      std::string name = written_root_name(part, root, r);
      // A part on another drive or share says nothing about this path.
      if (!root_name.empty() && !equal_ignoring_case(name, root_name)) return false;
      if (root_name.empty()) root_name = std::move(name);
    }
    if (!absolute) {
      kept.push_back(part.substr(root.name));
      absolute = root.absolute;
    }
    return absolute && (style == PathStyle::posix || !root_name.empty());
  };
  bool complete = false;
  for (auto it = parts.rbegin(); it != parts.rend() && !complete; ++it) complete = take(*it);
  if (!complete) take(current_directory);

  std::string resolved = root_name;
  // A path on a drive that never reached its root directory starts there.
  if (absolute || !root_name.empty()) resolved += r.separator;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (it->empty()) continue;
    resolved += *it;
    resolved += r.separator;
  }
  std::string out = normalize_path(resolved, style);
  const Root root = r.root(out);
  const std::size_t root_length = root.name + (root.separator ? 1 : 0);
  while (out.size() > root_length && r.is_separator(out.back())) out.pop_back();
  return out;
}

Result<std::string> path_dirname(std::string_view path, PathStyle style) {
  const PathRules& r = rules(style);
  auto [root, rest] = trim(path, r);
  if (rest.empty()) return Error{std::string(kNoParentText)};
  const std::size_t sep = last_separator(rest, r);
  if (sep == std::string_view::npos) return root.empty() ? std::string(".") : std::string(root);
  std::string_view parent = rest.substr(0, sep);
  while (!parent.empty() && r.is_separator(parent.back())) parent.remove_suffix(1);
  return std::string(root) + std::string(parent);
}

Result<std::string> path_basename(std::string_view path, std::optional<std::string_view> ext, PathStyle style) {
  const PathRules& r = rules(style);
  std::string_view rest = trim(path, r).rest;
  if (rest.empty()) return Error{std::string(kNoFileNameText)};
  const std::size_t sep = last_separator(rest, r);
  std::string_view name = sep == std::string_view::npos ? rest : rest.substr(sep + 1);
  if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) {
    name.remove_suffix(ext->size());
  }
  return std::string(name);
}

Result<std::string> path_extname(std::string_view path, PathStyle style) {
  auto name = path_basename(path, std::nullopt, style);
  if (!name) return Error{std::string(kNoExtensionText)};
  const std::size_t first = name->find_first_not_of('.');
  const std::size_t dot = name->rfind('.');
  if (first == std::string::npos || dot == std::string::npos || dot < first) {
    return Error{std::string(kNoExtensionText)};
  }
  return name->substr(dot);
}

}  // namespace kestrel
