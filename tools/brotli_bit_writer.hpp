#pragma once
// Writes a Brotli stream bit by bit, least significant bit first: for the
// build-time dictionary generator and for the decoder's tests, which both
// write streams by hand.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel::brotli_tools {

class BitWriter {
 public:
  void put(std::uint32_t value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i) {
      if (used_ % 8 == 0) bytes_.push_back('\0');
      if ((value >> i) & 1u) bytes_.back() = static_cast<char>(bytes_.back() | (1 << (used_ % 8)));
      ++used_;
    }
  }
  void align() {
    while (used_ % 8 != 0) put(0, 1);
  }
  void bytes(std::string_view b) {
    align();
    bytes_ += b;
    used_ += 8 * static_cast<unsigned>(b.size());
  }
  const std::string& data() const { return bytes_; }

 private:
  std::string bytes_;
  unsigned used_ = 0;
};

}  // namespace kestrel::brotli_tools
