// Prints the bundle type that a Windows executable's marker gives ("nsis",
// ...) or "null", reading the file the way the loaded program reads its own
// `.kesbndl` section: the reference's address and length, the text it
// points to, then the shell's own marker rules.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "kestrel/bundle.hpp"

namespace {

struct Section {
  std::uint32_t virtual_size, rva, raw_size, raw_offset;
};

template <class T>
std::optional<T> read_at(const std::string& file, std::size_t offset) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, file.data() + offset, sizeof value);
  return value;
}

std::optional<Section> section_at(const std::string& file, std::size_t header) {
  auto vsize = read_at<std::uint32_t>(file, header + 8);
  auto rva = read_at<std::uint32_t>(file, header + 12);
  auto rsize = read_at<std::uint32_t>(file, header + 16);
  auto roffset = read_at<std::uint32_t>(file, header + 20);
  if (!vsize || !rva || !rsize || !roffset) return std::nullopt;
  return Section{*vsize, *rva, *rsize, *roffset};
}

// The marker text the `.kesbndl` reference points to, as stored in the file.
std::optional<std::string> marker_text(const std::string& file) {
  auto pe = read_at<std::uint32_t>(file, 0x3c);
  if (!pe || file.compare(*pe, 4, std::string_view("PE\0\0", 4)) != 0) return std::nullopt;
  const std::size_t coff = *pe + 4;
  auto count = read_at<std::uint16_t>(file, coff + 2);
  auto optional_size = read_at<std::uint16_t>(file, coff + 16);
  auto image_base = read_at<std::uint64_t>(file, coff + 20 + 24);  // PE32+ layout
  if (!count || !optional_size || !image_base) return std::nullopt;
  const std::size_t table = coff + 20 + *optional_size;

  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t header = table + i * 40;
    if (file.compare(header, 8, std::string_view(".kesbndl", 8)) != 0) continue;
    // The reference: the text's address, then its length in bytes.
    auto s = section_at(file, header);
    if (!s) return std::nullopt;
    auto address = read_at<std::uint64_t>(file, s->raw_offset);
    auto length = read_at<std::uint64_t>(file, s->raw_offset + 8);
    if (!address || !length || *address < *image_base) return std::nullopt;
    const std::uint64_t rva = *address - *image_base;
    for (std::size_t j = 0; j < *count; ++j) {
      auto t = section_at(file, table + j * 40);
      if (!t || rva < t->rva || rva - t->rva >= t->raw_size) continue;
      const std::uint64_t offset = t->raw_offset + (rva - t->rva);
      if (*length > file.size() || offset > file.size() - *length) return std::nullopt;
      return file.substr(offset, *length);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bundle_marker_of <executable>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto text = marker_text(file);
  auto type = text ? kestrel::bundle_type_from_marker(*text) : std::nullopt;
  std::printf("%s\n", type ? std::string(kestrel::bundle_type_name(*type)).c_str() : "null");
  return 0;
}
