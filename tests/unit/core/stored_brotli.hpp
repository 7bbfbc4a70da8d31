#pragma once
// Writes data as a valid Brotli stream made of uncompressed meta-blocks, so
// tests can build store entries of any size without an encoder.

#include <cstdint>
#include <string>
#include <string_view>

namespace test_support {

class BitWriter {
 public:
  void bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if (used_ == 0) out_.push_back('\0');
      if ((value >> i) & 1u) out_.back() = static_cast<char>(out_.back() | (1 << used_));
      used_ = (used_ + 1) % 8;
    }
  }
  void align() { used_ = 0; }
  void bytes(std::string_view b) {
    align();
    out_.append(b);
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  int used_ = 0;
};

// One stream: a 22-bit window, uncompressed meta-blocks of at most
// `block` bytes, and an empty last meta-block.
inline std::string stored_brotli(std::string_view data, std::size_t block = 65536) {
  BitWriter w;
  w.bits(1, 1);  // WBITS = 17 + 5
  w.bits(5, 3);
  while (!data.empty()) {
    const std::string_view part = data.substr(0, block);
    data.remove_prefix(part.size());
    w.bits(0, 1);  // ISLAST
    w.bits(0, 2);  // MNIBBLES = 4
    w.bits(static_cast<std::uint32_t>(part.size() - 1), 16);
    w.bits(1, 1);  // ISUNCOMPRESSED
    w.bytes(part);
  }
  w.bits(1, 1);  // ISLAST
  w.bits(1, 1);  // ISLASTEMPTY
  return w.take();
}

}  // namespace test_support
