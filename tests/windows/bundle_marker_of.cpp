// Prints the bundle type that a Windows executable's marker gives ("nsis",
// ...) or "null", reading the file the way the loaded program reads its own
// `.kesbndl` section: the reference's address and length, the text it
// points to, then the shell's own marker rules. The address is stored as
// the image's preferred one (a base relocation moves it at load time), so
// the file's own sections map it back to bytes.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "kestrel/result.hpp"
#include "support/bundle_marker_tool.hpp"

namespace {

using kestrel::make_error;
using kestrel::Result;

constexpr std::size_t kSectionHeaderSize = 40;

struct Section {
  std::uint32_t rva, raw_size, raw_offset;
};

// The bytes at `offset` equal `expected` (false when the file ends first).
bool bytes_at(const std::string& file, std::size_t offset, std::string_view expected) {
  return offset <= file.size() && file.size() - offset >= expected.size() &&
         std::string_view(file).substr(offset, expected.size()) == expected;
}

template <class T>
std::optional<T> read_at(const std::string& file, std::size_t offset) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, file.data() + offset, sizeof value);
  return value;
}

std::optional<Section> section_at(const std::string& file, std::size_t header) {
  auto rva = read_at<std::uint32_t>(file, header + 12);
  auto raw_size = read_at<std::uint32_t>(file, header + 16);
  auto raw_offset = read_at<std::uint32_t>(file, header + 20);
  if (!rva || !raw_size || !raw_offset) return std::nullopt;
  return Section{*rva, *raw_size, *raw_offset};
}

Result<std::string> marker_text(const std::string& file) {
  auto pe = read_at<std::uint32_t>(file, 0x3c);
  if (!pe || !bytes_at(file, *pe, std::string_view("PE\0\0", 4))) return make_error("not a PE file");
  const std::size_t coff = *pe + 4;
  auto count = read_at<std::uint16_t>(file, coff + 2);
  auto optional_size = read_at<std::uint16_t>(file, coff + 16);
  auto magic = read_at<std::uint16_t>(file, coff + 20);
  auto image_base = read_at<std::uint64_t>(file, coff + 20 + 24);
  if (!count || !optional_size || !image_base) return make_error("truncated PE headers");
  if (magic != 0x20b) return make_error("not a PE32+ image");
  const std::size_t table = coff + 20 + *optional_size;

  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t header = table + i * kSectionHeaderSize;
    if (!bytes_at(file, header, ".kesbndl")) continue;
    // The reference: the text's address, then its length in bytes.
    auto holder = section_at(file, header);
    if (!holder) return make_error("truncated section table");
    auto address = read_at<std::uint64_t>(file, holder->raw_offset);
    auto length = read_at<std::uint64_t>(file, holder->raw_offset + 8);
    if (!address || !length) return make_error(".kesbndl lies outside the file");
    if (*address < *image_base) return make_error("the marker's address lies outside the image");
    const std::uint64_t rva = *address - *image_base;
    for (std::size_t j = 0; j < *count; ++j) {
      auto s = section_at(file, table + j * kSectionHeaderSize);
      if (!s || rva < s->rva || rva - s->rva >= s->raw_size) continue;
      const std::uint64_t offset = s->raw_offset + (rva - s->rva);
      if (*length > file.size() || offset > file.size() - *length) {
        return make_error("the marker text lies outside the file");
      }
      return file.substr(offset, *length);
    }
    return make_error("the marker's address is in no section");
  }
  return make_error("no .kesbndl section");
}

}  // namespace

int main(int argc, char** argv) {
  return kestrel::test_support::bundle_marker_tool_main(argc, argv, "bundle_marker_of", marker_text);
}
