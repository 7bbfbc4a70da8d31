#pragma once
// Writes data as a valid Brotli stream made of uncompressed meta-blocks, so
// tests can build store entries of any size without an encoder.

#include <cstdint>
#include <string>
#include <string_view>

#include "brotli_bit_writer.hpp"

namespace test_support {

using kestrel::brotli_tools::BitWriter;

// One stream: a 22-bit window, uncompressed meta-blocks of at most
// `block` bytes, and an empty last meta-block.
inline std::string stored_brotli(std::string_view data, std::size_t block = 65536) {
  BitWriter w;
  w.put(1, 1);  // WBITS = 17 + 5
  w.put(5, 3);
  while (!data.empty()) {
    const std::string_view part = data.substr(0, block);
    data.remove_prefix(part.size());
    w.put(0, 1);  // ISLAST
    w.put(0, 2);  // MNIBBLES = 4
    w.put(static_cast<std::uint32_t>(part.size() - 1), 16);
    w.put(1, 1);  // ISUNCOMPRESSED
    w.bytes(part);
  }
  w.put(1, 1);  // ISLAST
  w.put(1, 1);  // ISLASTEMPTY
  return w.data();
}

}  // namespace test_support
