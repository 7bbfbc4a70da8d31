// Build-time generator: writes the Brotli static dictionary (RFC 7932,
// Appendix A) as a C++ source, taken from the build machine's libbrotli so
// that the 122,784 bytes are not kept in the repository.
//
//   brotli_dictionary_gen OUT_CPP
//
// The output defines kestrel::brotli::kDictionary (declared in
// kestrel/src/core/brotli_tables.hpp) and nothing else, so a cross build can
// run this tool on the build machine and compile its output for the target.
//
// Only the documented decoder API is used: for each word length the tool
// writes a small Brotli stream whose commands reference every dictionary
// word of that length, untransformed and in order, and lets libbrotli decode
// it. The words come out exactly as the dictionary stores them.
#include <brotli/decode.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr std::size_t kExpectedSize = 122784;
// log2 of the number of words of each length (RFC 7932, section 8).
constexpr std::array<unsigned, 25> kSizeBits = {0, 0, 0, 0, 10, 10, 11, 11, 10, 10, 10, 10, 10,
                                                9, 9, 8, 7, 7, 8, 7,  7,  6,  6,  5,  5};
constexpr std::array<std::uint32_t, 13> kCopyBase = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 18, 22};
constexpr std::array<unsigned, 13> kCopyExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3};

// Writes a stream least significant bit first.
class BitWriter {
 public:
  void put(std::uint32_t value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i) {
      if (used_ % 8 == 0) bytes_.push_back('\0');
      if ((value >> i) & 1u) bytes_.back() = static_cast<char>(bytes_.back() | (1 << (used_ % 8)));
      ++used_;
    }
  }
  const std::string& data() const { return bytes_; }

 private:
  std::string bytes_;
  unsigned used_ = 0;
};

// A distance code with NPOSTFIX = NDIRECT = 0: symbol and extra bits.
struct DistanceCode {
  std::uint32_t symbol = 0;
  unsigned extra_bits = 0;
  std::uint32_t extra = 0;
};

DistanceCode distance_code(std::uint32_t distance) {
  for (std::uint32_t symbol = 16;; ++symbol) {
    const unsigned bits = 1 + ((symbol - 16) >> 1);
    const std::uint32_t offset = ((2u + ((symbol - 16) & 1)) << bits) - 4;
    if (distance <= offset + (1u << bits)) return {symbol, bits, distance - offset - 1};
  }
}

// The distance code in which all 64 symbols are 6 bits long: a complex code
// whose code-length code has the single length 6 (read with no bits).
void put_flat_distance_code(BitWriter& w) {
  w.put(0, 2);  // complex code, nothing skipped
  for (const unsigned symbol : {1, 2, 3, 4, 0, 5, 17, 6, 16, 7, 8, 9, 10, 11, 12, 13, 14, 15}) {
    if (symbol == 6) {
      w.put(7, 4);  // code-length-code length 1
    } else {
      w.put(0, 2);  // length 0
    }
  }
}

std::uint32_t reverse6(std::uint32_t v) {
  std::uint32_t r = 0;
  for (unsigned b = 0; b < 6; ++b) r |= ((v >> b) & 1u) << (5 - b);
  return r;
}

// One meta-block listing every word of `length` bytes.
std::string words_stream(unsigned length) {
  const std::uint32_t words = 1u << kSizeBits[length];
  unsigned copy_code = 0;
  while (copy_code + 1 < kCopyBase.size() && kCopyBase[copy_code + 1] <= length) ++copy_code;
  BitWriter w;
  w.put(0, 1);                         // window 16 bits: every distance below is in the dictionary
  w.put(1, 1), w.put(0, 1);            // last meta-block, not empty
  w.put(0, 2), w.put(words * length - 1, 16);
  w.put(0, 3);                         // one block type for each category
  w.put(0, 2), w.put(0, 4);            // NPOSTFIX, NDIRECT
  w.put(0, 2);                         // literal context mode
  w.put(0, 1), w.put(0, 1);            // one literal tree, one distance tree
  w.put(1, 2), w.put(0, 2), w.put(0, 8);  // literal code: one symbol
  const std::uint32_t command = copy_code < 8 ? 128 + copy_code : 192 + copy_code - 8;  // insert 0
  w.put(1, 2), w.put(0, 2), w.put(command, 10);
  put_flat_distance_code(w);
  for (std::uint32_t i = 0; i < words; ++i) {
    // Word i is past everything decoded so far (i * length bytes): transform 0, word i.
    const DistanceCode d = distance_code(i * length + 1 + i);
    w.put(length - kCopyBase[copy_code], kCopyExtra[copy_code]);
    w.put(reverse6(d.symbol), 6);
    w.put(d.extra, d.extra_bits);
  }
  return w.data();
}

bool read_dictionary(std::string& out, std::string& why) {
  for (unsigned length = 4; length < kSizeBits.size(); ++length) {
    const std::string stream = words_stream(length);
    std::string words(std::size_t{length} << kSizeBits[length], '\0');
    std::size_t size = words.size();
    const auto r = BrotliDecoderDecompress(stream.size(), reinterpret_cast<const std::uint8_t*>(stream.data()), &size,
                                           reinterpret_cast<std::uint8_t*>(words.data()));
    if (r != BROTLI_DECODER_RESULT_SUCCESS || size != words.size()) {
      why = "libbrotli did not decode the words of length " + std::to_string(length);
      return false;
    }
    out += words;
  }
  if (out.size() != kExpectedSize) {
    why = "dictionary size " + std::to_string(out.size()) + ", expected " + std::to_string(kExpectedSize);
    return false;
  }
  return true;
}

std::string render(const std::string& data) {
  std::ostringstream out;
  out << "// Generated by brotli_dictionary_gen from the build machine's libbrotli; do not edit.\n"
      << "#include \"core/brotli_tables.hpp\"\n\n"
      << "namespace kestrel::brotli {\n\n"
      << "const std::uint8_t kDictionary[kDictionarySize] = {\n";
  for (std::size_t i = 0; i < data.size(); ++i) {
    out << static_cast<unsigned>(static_cast<unsigned char>(data[i])) << (i % 24 == 23 ? ",\n" : ",");
  }
  out << "};\n\n}  // namespace kestrel::brotli\n";
  return out.str();
}

bool write_if_changed(const std::string& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream old;
    if (in) {
      old << in.rdbuf();
      if (old.str() == text) return true;
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: brotli_dictionary_gen OUT_CPP\n";
    return 2;
  }
  std::string dictionary;
  std::string why;
  if (!read_dictionary(dictionary, why)) {
    std::cerr << "brotli_dictionary_gen: " << why << "\n";
    return 1;
  }
  if (!write_if_changed(argv[1], render(dictionary))) {
    std::cerr << "brotli_dictionary_gen: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
