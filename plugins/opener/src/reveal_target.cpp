#include "reveal_target.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>

#include "kestrel_opener/os.hpp"
#ifdef _WIN32
#include "os_windows.hpp"
#endif

namespace kestrel::opener {

namespace {

#ifdef _WIN32
// The file system resolves it, so a failure carries the system's own code
// ("(os error 2)" for a missing file, 3 for a missing folder).
Result<std::filesystem::path> canonical(std::string_view path) { return resolve_path(path); }
#else
Error os_error(int code) { return Error{system_error_text(std::error_code(code, std::system_category()))}; }

Result<std::filesystem::path> canonical(std::string_view path) {
  // realpath reads a C string and would stop at a NUL.
  if (path.find('\0') != std::string_view::npos) return os_error(EINVAL);
  // realpath itself, so that every path fails as the system says (an empty
  // one included).
  const std::string text(path);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr), &std::free);
  if (!resolved) return os_error(errno);
  return std::filesystem::path(resolved.get());
}
#endif

// Windows paths are UTF-16 inside; the page reads UTF-8.
std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

Result<RevealTarget> reveal_target(std::string_view path) {
  auto item = canonical(path);
  if (!item) return item.error();
  // A root ("/", or a drive root on Windows) is all root and no relative part.
  if (!item->has_relative_path()) return Error{"Path doesn't have a parent: " + utf8_text(*item)};
  auto parent = item->parent_path();
  return RevealTarget{std::move(*item), std::move(parent)};
}

}  // namespace kestrel::opener
