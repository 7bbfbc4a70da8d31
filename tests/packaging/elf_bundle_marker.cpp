// Prints the bundle type that an x86-64 ELF executable's marker gives
// ("deb", "rpm", ...) or "null", reading the file the way the loaded program
// reads its own `.kesbndl` section: the reference's address and length, the
// text it points to, then the shell's own marker rules.
//
// In a position-independent executable the address is not in the section's
// bytes: the dynamic loader writes it at start from a relative relocation
// (load base + addend), so the reader takes the addend of the
// R_X86_64_RELATIVE entry aimed at the section. A fixed-address executable
// (or one with packed relative relocations) stores the address in place.
// Exit status 2 and a message on standard error when the file cannot be read
// that way, so a broken reader never passes for "null".
#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "kestrel/bundle.hpp"
#include "kestrel/result.hpp"
#include "support/bundle_marker_tool.hpp"

namespace {

using kestrel::make_error;
using kestrel::Result;

template <class T>
std::optional<T> read_at(const std::string& file, std::uint64_t offset) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, file.data() + offset, sizeof value);
  return value;
}

Result<Elf64_Ehdr> elf_header(const std::string& file) {
  auto header = read_at<Elf64_Ehdr>(file, 0);
  if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0) return make_error("not an ELF file");
  if (header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_ident[EI_DATA] != ELFDATA2LSB ||
      header->e_machine != EM_X86_64) {
    return make_error("not a little-endian x86-64 ELF file");
  }
  if (header->e_shentsize != sizeof(Elf64_Shdr) || header->e_phentsize != sizeof(Elf64_Phdr)) {
    return make_error("unexpected header entry sizes");
  }
  return *header;
}

std::optional<Elf64_Shdr> section(const std::string& file, const Elf64_Ehdr& elf, std::uint64_t index) {
  if (index >= elf.e_shnum) return std::nullopt;
  return read_at<Elf64_Shdr>(file, elf.e_shoff + index * sizeof(Elf64_Shdr));
}

Result<Elf64_Shdr> section_named(const std::string& file, const Elf64_Ehdr& elf, std::string_view name) {
  const auto names = section(file, elf, elf.e_shstrndx);
  if (!names) return make_error("no section name table");
  for (std::uint64_t i = 0; i < elf.e_shnum; ++i) {
    const auto s = section(file, elf, i);
    if (!s) return make_error("section table lies outside the file");
    const std::uint64_t at = names->sh_offset + s->sh_name;
    if (at + name.size() < file.size() && file.compare(at, name.size(), name) == 0 && file[at + name.size()] == '\0') {
      return *s;
    }
  }
  return make_error("no " + std::string(name) + " section");
}

// The run-time value of the 8-byte word at `address`: the addend of a relative
// relocation aimed at it, else the word as stored.
Result<std::uint64_t> relocated_word(const std::string& file, const Elf64_Ehdr& elf, const Elf64_Shdr& holder,
                                     std::uint64_t address) {
  for (std::uint64_t i = 0; i < elf.e_shnum; ++i) {
    const auto s = section(file, elf, i);
    if (!s || s->sh_type != SHT_RELA || s->sh_entsize != sizeof(Elf64_Rela)) continue;
    for (std::uint64_t at = s->sh_offset; at + sizeof(Elf64_Rela) <= s->sh_offset + s->sh_size;
         at += sizeof(Elf64_Rela)) {
      const auto rela = read_at<Elf64_Rela>(file, at);
      if (!rela) return make_error("relocation table lies outside the file");
      if (rela->r_offset != address) continue;
      if (ELF64_R_TYPE(rela->r_info) != R_X86_64_RELATIVE) {
        return make_error("the marker's address has a relocation of type " +
                          std::to_string(ELF64_R_TYPE(rela->r_info)) + ", not a relative one");
      }
      return static_cast<std::uint64_t>(rela->r_addend);
    }
  }
  const auto stored = read_at<std::uint64_t>(file, holder.sh_offset + (address - holder.sh_addr));
  if (!stored) return make_error("marker section lies outside the file");
  return *stored;
}

// The file bytes that a loaded segment maps at [address, address + length).
Result<std::string> mapped_bytes(const std::string& file, const Elf64_Ehdr& elf, std::uint64_t address,
                                 std::uint64_t length) {
  for (std::uint64_t i = 0; i < elf.e_phnum; ++i) {
    const auto p = read_at<Elf64_Phdr>(file, elf.e_phoff + i * sizeof(Elf64_Phdr));
    if (!p) return make_error("program header table lies outside the file");
    if (p->p_type != PT_LOAD || address < p->p_vaddr || address - p->p_vaddr > p->p_filesz ||
        length > p->p_filesz - (address - p->p_vaddr)) {
      continue;
    }
    const std::uint64_t offset = p->p_offset + (address - p->p_vaddr);
    if (offset > file.size() || length > file.size() - offset) return make_error("marker text lies outside the file");
    return file.substr(offset, length);
  }
  return make_error("the marker text's address " + std::to_string(address) + " lies in no loaded segment");
}

// The marker text that the `.kesbndl` reference points to.
Result<std::string> marker_text(const std::string& file) {
  const auto elf = elf_header(file);
  if (!elf) return elf.error();
  const auto holder = section_named(file, *elf, ".kesbndl");
  if (!holder) return holder.error();
  if (holder->sh_size < sizeof(kestrel::BundleMarker)) return make_error(".kesbndl is too small for a reference");
  const auto length = read_at<std::uint64_t>(file, holder->sh_offset + offsetof(kestrel::BundleMarker, length));
  if (!length) return make_error(".kesbndl lies outside the file");
  if (*length == 0) return std::string();
  const auto address = relocated_word(file, *elf, *holder, holder->sh_addr + offsetof(kestrel::BundleMarker, text));
  if (!address) return address.error();
  return mapped_bytes(file, *elf, *address, *length);
}

}  // namespace

int main(int argc, char** argv) {
  return kestrel::test_support::bundle_marker_tool_main(argc, argv, "elf_bundle_marker", marker_text);
}
