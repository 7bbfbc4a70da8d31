#include "reveal_target.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>

#include "kestrel_opener/os.hpp"

namespace kestrel::opener {

namespace {

Error os_error(int code) { return Error{system_error_text(std::error_code(code, std::system_category()))}; }

Result<std::filesystem::path> canonical(std::string_view path) {
  // The system calls below read C strings and would stop at a NUL.
  if (path.find('\0') != std::string_view::npos) return os_error(EINVAL);
#ifdef _WIN32
  std::error_code ec;
  auto resolved = std::filesystem::canonical(std::filesystem::path(path), ec);
  if (ec) return Error{system_error_text(ec)};
  return resolved;
#else
  // realpath itself, so that every path fails as the system says (an empty
  // one included).
  const std::string text(path);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr), &std::free);
  if (!resolved) return os_error(errno);
  return std::filesystem::path(resolved.get());
#endif
}

}  // namespace

Result<RevealTarget> reveal_target(std::string_view path) {
  auto item = canonical(path);
  if (!item) return item.error();
  // A root ("/", or a drive root on Windows) is all root and no relative part.
  if (!item->has_relative_path()) return Error{"Path doesn't have a parent: " + item->string()};
  auto parent = item->parent_path();
  return RevealTarget{std::move(*item), std::move(parent)};
}

}  // namespace kestrel::opener
