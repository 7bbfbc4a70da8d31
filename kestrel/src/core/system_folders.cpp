/*
 * Passes through char8_t strings, which the filesystem library defines as UTF-8, copying the bytes
 * unchanged in both directions.
 */
#include "core/system_folders.hpp"

namespace kestrel {

std::string utf8_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace kestrel
