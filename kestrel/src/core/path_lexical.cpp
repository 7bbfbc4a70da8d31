#include "core/path_lexical.hpp"

namespace kestrel {

namespace {

// The rules of one style. Only POSIX exists: one separator, and a root that
// is the leading separator.
struct PathRules {
  char separator;
  bool (*is_separator)(char);
  // The length of the root prefix of `path` (0 for a relative path).
  std::size_t (*root_length)(std::string_view);
};

bool posix_is_separator(char c) { return c == '/'; }
std::size_t posix_root_length(std::string_view path) { return !path.empty() && path.front() == '/' ? 1 : 0; }

const PathRules& rules(PathStyle style) {
  static const PathRules posix{'/', posix_is_separator, posix_root_length};
  switch (style) {
    case PathStyle::posix:
      return posix;
  }
  return posix;
}

// The path split into its root and the part after it, trailing separators
// removed from that part.
struct Trimmed {
  std::string_view root;
  std::string_view rest;
};

Trimmed trim(std::string_view path, const PathRules& r) {
  const std::size_t root = r.root_length(path);
  std::string_view rest = path.substr(root);
  while (!rest.empty() && r.is_separator(rest.back())) rest.remove_suffix(1);
  // Repeated leading separators are all root.
  while (!rest.empty() && root > 0 && r.is_separator(rest.front())) rest.remove_prefix(1);
  return {path.substr(0, root), rest};
}

std::size_t last_separator(std::string_view text, const PathRules& r) {
  for (std::size_t i = text.size(); i > 0; --i) {
    if (r.is_separator(text[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

}  // namespace

bool is_absolute_path(std::string_view path, PathStyle style) { return rules(style).root_length(path) > 0; }

std::string normalize_path(std::string_view path, PathStyle style) {
  const PathRules& r = rules(style);
  if (path.empty()) return ".";
  const std::size_t root_length = r.root_length(path);
  const bool absolute = root_length > 0;
  const bool trailing = r.is_separator(path.back());
  std::vector<std::string_view> parts;
  std::size_t i = root_length;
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
      if (absolute) continue;
    }
    parts.push_back(part);
  }
  std::string out(absolute ? std::string(1, r.separator) : std::string());
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += r.separator;
    out += parts[k];
  }
  if (out.empty()) out = ".";
  if (trailing && !(absolute && parts.empty())) out += r.separator;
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
  return normalize_path(joined, style);
}

std::string resolve_paths(const std::vector<std::string>& parts, std::string_view current_directory,
                          PathStyle style) {
  const PathRules& r = rules(style);
  // Only the rightmost absolute part and those after it count; without one,
  // the current directory goes first. The text is built front to back in
  // one pass: prepending part by part would copy it once per part.
  auto first = parts.begin();
  bool absolute = false;
  for (auto it = parts.end(); it != parts.begin();) {
    --it;
    if (is_absolute_path(*it, style)) {
      first = it;
      absolute = true;
      break;
    }
  }
  std::string resolved;
  bool separate = false;
  if (!absolute) {
    resolved = current_directory;
    separate = true;
  }
  for (auto it = first; it != parts.end(); ++it) {
    if (it->empty()) continue;
    if (separate) resolved += r.separator;
    resolved += *it;
    separate = true;
  }
  std::string out = normalize_path(resolved, style);
  while (out.size() > r.root_length(out) && r.is_separator(out.back())) out.pop_back();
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
