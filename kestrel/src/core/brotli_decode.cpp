/*
 * Decompresses a whole Brotli stream (RFC 7932) held in memory into a string of bounded size.
 * Decoder::run reads the window size, then meta-blocks until the one marked last, and then insists
 * that the input ends exactly there. A compressed meta-block first sends block types, context maps
 * and prefix codes, which become lookup tables; its commands then append literals, copies of
 * earlier output or dictionary words. The bit reader, the output and the ring of recent distances
 * carry over between meta-blocks, so reads must happen in stream order. Errors come back as a
 * Result, and partial output is dropped.
 */
#include "core/brotli_decode.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/brotli_tables.hpp"

namespace kestrel {
namespace {

using brotli::kTransforms;
using brotli::Transform;
using brotli::WordChange;

Error fail(const char* what) { return make_error(std::string("brotli: ") + what); }

// ---- Bit input ----------------------------------------------------------

// Reads the stream least significant bit first. Past the end of the input it
// yields zeros and remembers that it did, so the hot loops need no bounds
// checks; callers test past_end() at points where the work done so far is
// bounded by the output limit.
class BitReader {
 public:
  explicit BitReader(std::string_view in)
      : data_(reinterpret_cast<const std::uint8_t*>(in.data())), size_(in.size()) {}

  // Afterwards at least 56 bits are buffered.
  void refill() {
    if (count_ > 56) return;
    if constexpr (std::endian::native == std::endian::little) {
      if (size_ - pos_ >= 8) {
        std::uint64_t word;
        std::memcpy(&word, data_ + pos_, 8);
        // Bits above the counted ones are the same bytes the next refill
        // loads again, so or-ing them in early is harmless.
        acc_ |= word << count_;
        // Counts only the whole bytes that fit: with 10 bits buffered, (63 - 10) >> 3 = 6 bytes
        // bring the count to 58. This path ends with 56 to 63 counted bits.
        const unsigned bytes = (63 - count_) >> 3;
        pos_ += bytes;
        count_ += bytes * 8;
        return;
      }
    }
    // Handles the last few input bytes, and big-endian machines, where the 8-byte load would put
    // the bytes in the wrong order. It ends with 57 to 64 bits.
    while (count_ <= 56) {
      std::uint64_t byte = 0;
      if (pos_ < size_) {
        byte = data_[pos_++];
      } else {
        ++zeros_;
      }
      acc_ |= byte << count_;
      count_ += 8;
    }
  }

  std::uint64_t peek() {
    refill();
    return acc_;
  }
  // The n bits must already be buffered by a refill, since `count_` is unsigned and would wrap
  // below zero.
  void drop(unsigned n) {
    acc_ >>= n;
    count_ -= n;
  }
  // n <= 24.
  std::uint32_t bits(unsigned n) {
    refill();
    const auto v = static_cast<std::uint32_t>(acc_ & ((std::uint64_t{1} << n) - 1));
    drop(n);
    return v;
  }

  // The zero bytes are the last ones buffered, so once fewer bits remain than were padded, some
  // padding has been consumed. With 7 padded bytes and 56 bits left nothing false was read yet;
  // one more dropped bit makes 56 > 55 true.
  bool past_end() const { return zeros_ * 8 > count_; }

  // Skips to the next byte boundary; false when a skipped bit is set.
  bool align() { return bits(count_ & 7) == 0; }

  // After align(): the index of the next unread byte.
  std::size_t byte_position() const { return pos_ + zeros_ - count_ / 8; }
  std::size_t size() const { return size_; }
  const std::uint8_t* data() const { return data_; }

  // Continues at byte `at`, which is at most size().
  void seek(std::size_t at) {
    // Clearing the accumulator matters as much as the count: refill() ors new bytes in, so
    // uncounted bits left from the old position would corrupt them.
    pos_ = at;
    zeros_ = 0;
    acc_ = 0;
    count_ = 0;
  }

 private:
  // Points into the caller's input without owning it, so that buffer must stay alive while
  // decoding runs.
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;    // next input byte to buffer
  std::size_t zeros_ = 0;  // zero bytes buffered past the end
  std::uint64_t acc_ = 0;
  unsigned count_ = 0;
};

// ---- Prefix codes ---------------------------------------------------------

// Lookup tables: the first kRootBits bits index a root table; an entry with
// more than kRootBits bits points (by value) at a second-level table indexed
// by the next (bits - kRootBits) bits.
constexpr unsigned kRootBits = 8;
constexpr unsigned kRootSize = 1u << kRootBits;
constexpr unsigned kMaxCodeLength = 15;
constexpr std::size_t kMaxAlphabet = 704;  // the command alphabet, the largest one

// A used symbol of a code and its code length.
struct SymbolLength {
  std::uint16_t symbol = 0;
  std::uint8_t length = 0;
};
// The used symbols of one code in increasing order, kept on the stack: codes
// are read often and most use few symbols.
struct CodeLengths {
  std::array<SymbolLength, kMaxAlphabet> items;
  std::size_t size = 0;
  // There is no capacity check. Callers add each symbol at most once, in rising order and below an
  // alphabet size of at most kMaxAlphabet.
  void add(std::uint32_t symbol, std::uint8_t length) {
    items[size++] = {static_cast<std::uint16_t>(symbol), length};
  }
  std::span<const SymbolLength> used() const { return std::span(items).first(size); }
};

struct CodeEntry {
  // The decoded symbol, or, in a root entry with more than kRootBits bits, the offset of the
  // second-level table from the start of this code's table.
  std::uint16_t value = 0;
  std::uint8_t bits = 0;
};

// One peek covers both lookups, as it buffers at least 56 bits and a code has at most 15. If a
// root entry says 11 bits, the next 3 bits index its second-level table. The entry found there
// counts only the bits after the first 8, so a 9-bit code drops 8 and then 1.
inline std::uint32_t read_symbol(BitReader& br, const CodeEntry* table) {
  const std::uint64_t buffered = br.peek();
  CodeEntry e = table[buffered & (kRootSize - 1)];
  if (e.bits > kRootBits) {
    const unsigned sub = e.bits - kRootBits;
    br.drop(kRootBits);
    e = table[e.value + ((buffered >> kRootBits) & ((1u << sub) - 1))];
  }
  br.drop(e.bits);
  return e.value;
}

// Canonical codes are numbered from their most significant bit, while the reader delivers the
// first stream bit lowest. Reversing makes a code usable as a table index: 110 with length 3
// becomes 011.
std::uint32_t reverse_bits(std::uint32_t code, unsigned len) {
  std::uint32_t r = 0;
  for (unsigned i = 0; i < len; ++i) r |= ((code >> i) & 1u) << (len - 1 - i);
  return r;
}

// Appends the table of the one-symbol code: it reads no bits.
void append_single(std::uint32_t symbol, std::vector<CodeEntry>& out) {
  // Fills the whole root table, so whatever bits come next, read_symbol returns this symbol and
  // drops none.
  out.insert(out.end(), kRootSize, CodeEntry{static_cast<std::uint16_t>(symbol), 0});
}

// Appends the table of a complete canonical code given by its used symbols
// in increasing order. Completeness is checked by the callers.
void append_table(std::span<const SymbolLength> used, std::vector<CodeEntry>& out) {
  std::array<std::uint32_t, kMaxCodeLength + 1> count{};
  for (const auto& u : used) ++count[u.length];
  std::array<std::uint32_t, kMaxCodeLength + 1> next{};
  std::uint32_t code = 0;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    // Gives the first code of each length. Lengths 1, 2, 2 yield 0 for length 1 and (0 + 1) << 1 =
    // 2 for length 2, so the codes are 0, 10 and 11. `count[0]` stays zero because only used
    // symbols are passed in.
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  std::array<std::uint16_t, kMaxAlphabet> reversed;
  std::array<std::uint8_t, kRootSize> sub_bits{};
  bool has_long = false;
  for (std::size_t k = 0; k < used.size(); ++k) {
    const unsigned len = used[k].length;
    reversed[k] = static_cast<std::uint16_t>(reverse_bits(next[len]++, len));
    if (len > kRootBits) {
      has_long = true;
      // Codes that share their first 8 stream bits share one second-level table, which must be
      // wide enough for the longest of them.
      auto& sb = sub_bits[reversed[k] & (kRootSize - 1)];
      sb = std::max<std::uint8_t>(sb, static_cast<std::uint8_t>(len - kRootBits));
    }
  }
  const std::size_t base = out.size();
  std::array<std::uint16_t, kRootSize> sub_start{};
  std::size_t size = kRootSize;
  // Lays the second-level tables out one after another behind the root table. The offsets are
  // relative to this code's own start, so they stay valid when `out` grows or already holds other
  // codes.
  for (unsigned p = 0; has_long && p < kRootSize; ++p) {
    if (sub_bits[p] == 0) continue;
    sub_start[p] = static_cast<std::uint16_t>(size);
    size += std::size_t{1} << sub_bits[p];
  }
  out.resize(base + size);
  // Taken only after the resize, which may move the storage.
  CodeEntry* table = out.data() + base;
  for (unsigned p = 0; has_long && p < kRootSize; ++p) {
    if (sub_bits[p] != 0) table[p] = {sub_start[p], static_cast<std::uint8_t>(kRootBits + sub_bits[p])};
  }
  for (std::size_t k = 0; k < used.size(); ++k) {
    const unsigned len = used[k].length;
    const std::uint16_t symbol = used[k].symbol;
    if (len <= kRootBits) {
      // A code of `len` bits owns each index whose low `len` bits equal it. A 2-bit code reversed
      // to 01 fills 1, 5, 9 and so on up to 253. Because the code is complete, no root index is
      // left without an entry.
      for (unsigned i = reversed[k]; i < kRootSize; i += 1u << len) table[i] = {symbol, static_cast<std::uint8_t>(len)};
      continue;
    }
    const unsigned prefix = reversed[k] & (kRootSize - 1);
    CodeEntry* sub = table + sub_start[prefix];
    // The same filling within the second level: in a table of 3 index bits, a 9-bit code has 1 bit
    // left and fills every second entry.
    for (unsigned i = reversed[k] >> kRootBits; i < (1u << sub_bits[prefix]); i += 1u << (len - kRootBits)) {
      sub[i] = {symbol, static_cast<std::uint8_t>(len - kRootBits)};
    }
  }
}

// Several codes of one kind, stored back to back.
struct CodeGroup {
  std::vector<CodeEntry> entries;
  // Offsets and not pointers, because `entries` may reallocate while later codes are appended.
  std::vector<std::size_t> starts;
  const CodeEntry* code(std::size_t i) const { return entries.data() + starts[i]; }
};

// Reads a code that lists its 1 to 4 symbols outright. Each symbol takes just enough bits for the
// largest one: 8 for the 256 literals, 10 for the 704 commands. That width can also express values
// beyond the alphabet, hence the range check.
Result<void> read_simple_code(BitReader& br, std::uint32_t alphabet, std::vector<CodeEntry>& out) {
  const std::uint32_t count = br.bits(2) + 1;
  const auto symbol_bits = static_cast<unsigned>(std::bit_width(alphabet - 1));
  std::array<std::uint32_t, 4> symbols{};
  for (std::uint32_t i = 0; i < count; ++i) {
    symbols[i] = br.bits(symbol_bits);
    if (symbols[i] >= alphabet) return fail("prefix code symbol outside its alphabet");
    for (std::uint32_t k = 0; k < i; ++k) {
      if (symbols[k] == symbols[i]) return fail("prefix code lists a symbol twice");
    }
  }
  if (count == 1) {
    append_single(symbols[0], out);
    return {};
  }
  // Code lengths by position in the list, for 2, 3, 4 symbols and the
  // second shape of 4.
  static constexpr std::array<std::array<std::uint8_t, 4>, 4> kShapes = {{
      {1, 1, 0, 0}, {1, 2, 2, 0}, {2, 2, 2, 2}, {1, 2, 3, 3}}};
  // Two symbols select shape 0, three shape 1 and four shape 2, unless one more bit picks shape 3.
  // The lengths of each shape add up to a complete code, as append_table requires.
  std::size_t shape = count - 2;
  if (count == 4 && br.bits(1) == 1) shape = 3;
  std::array<SymbolLength, 4> used{};
  for (std::uint32_t i = 0; i < count; ++i) used[i] = {static_cast<std::uint16_t>(symbols[i]), kShapes[shape][i]};
  // Lengths belong to the order in the stream, but canonical codes are handed out by symbol value,
  // so sorting may only happen after the lengths are attached.
  std::sort(used.begin(), used.begin() + count, [](auto a, auto b) { return a.symbol < b.symbol; });
  append_table(std::span(used).first(count), out);
  return {};
}

constexpr unsigned kCodeLengthCodes = 18;
constexpr std::array<std::uint8_t, kCodeLengthCodes> kCodeLengthOrder = {1, 2,  3, 4,  0,  5,  17, 6,  16,
                                                                         7, 8, 9, 10, 11, 12, 13, 14, 15};

// The fixed code for code-length-code lengths, indexed by the next 4 bits.
constexpr std::array<std::uint8_t, 16> kClclValue = {0, 4, 3, 2, 0, 4, 3, 1, 0, 4, 3, 2, 0, 4, 3, 5};
constexpr std::array<std::uint8_t, 16> kClclBits = {2, 2, 2, 3, 2, 2, 2, 4, 2, 2, 2, 3, 2, 2, 2, 4};

// Reads the small code that in turn encodes the code lengths of a larger one. The first `skip`
// symbols of kCodeLengthOrder are not in the stream and keep length 0. `space` starts at 32 and
// each length takes 32 >> len of it: lengths 1, 2, 2 take 16 + 8 + 8, which ends the list early.
Result<void> read_code_length_code(BitReader& br, unsigned skip, std::vector<CodeEntry>& table) {
  std::array<std::uint8_t, kCodeLengthCodes> lengths{};
  int space = 32;
  int used = 0;
  std::uint32_t only = 0;
  for (unsigned i = skip; i < kCodeLengthCodes; ++i) {
    const auto ix = static_cast<unsigned>(br.peek() & 15);
    br.drop(kClclBits[ix]);
    const std::uint8_t len = kClclValue[ix];
    lengths[kCodeLengthOrder[i]] = len;
    if (len == 0) continue;
    space -= 32 >> len;
    ++used;
    only = kCodeLengthOrder[i];
    if (space <= 0) break;
  }
  // A lone symbol is accepted whatever its length and reads no bits from then on. This must come
  // before the completeness test, which it could not pass.
  if (used == 1) {
    append_single(only, table);
    return {};
  }
  if (space != 0) return fail("incomplete code length code");
  CodeLengths code_lengths;
  for (std::uint32_t sym = 0; sym < kCodeLengthCodes; ++sym) {
    if (lengths[sym] != 0) code_lengths.add(sym, lengths[sym]);
  }
  append_table(code_lengths.used(), table);
  return {};
}

// Reads the code lengths of an alphabet, themselves prefix coded. `space` counts the unused part
// of the code in units of 1/32768, the share of a 15-bit code. Reading stops when it reaches zero,
// and the symbols not yet reached are unused. For example, 256 symbols of length 8 take 256 * 128
// = 32768.
Result<void> read_complex_code(BitReader& br, unsigned skip, std::uint32_t alphabet, std::vector<CodeEntry>& out) {
  std::vector<CodeEntry> length_code;
  if (auto r = read_code_length_code(br, skip, length_code); !r) return r.error();
  CodeLengths used;
  std::uint32_t symbol = 0;
  std::uint8_t previous = 8;  // the length a first repeat code repeats
  std::uint32_t repeat = 0;
  std::uint8_t repeat_length = 0;
  int space = 32768;
  while (symbol < alphabet && space > 0) {
    const std::uint32_t code = read_symbol(br, length_code.data());
    if (code < 16) {
      repeat = 0;
      if (code != 0) {
        used.add(symbol, static_cast<std::uint8_t>(code));
        previous = static_cast<std::uint8_t>(code);
        space -= 32768 >> code;
      }
      ++symbol;
      continue;
    }
    // 16 repeats the previous non-zero length, 17 repeats zero; consecutive
    // repeat codes of one kind multiply into a longer run.
    const unsigned extra = code == 16 ? 2 : 3;
    const std::uint8_t length = code == 16 ? previous : 0;
    if (repeat_length != length) {
      repeat = 0;
      repeat_length = length;
    }
    const std::uint32_t old = repeat;
    // The longer run replaces the earlier total, so only the difference is added. Two codes 17
    // with extra bits 4 and 2 first give 4 + 3 = 7 zeros, then (7 - 2) << 3 plus 2 + 3 = 45 in
    // all, so the second adds 38.
    if (repeat > 0) repeat = (repeat - 2) << extra;
    repeat += br.bits(extra) + 3;
    const std::uint32_t run = repeat - old;
    // Checked before anything is stored, which keeps `used` within its array and `symbol` within
    // the alphabet.
    if (run > alphabet - symbol) return fail("code length run past the alphabet");
    if (length != 0) {
      for (std::uint32_t k = 0; k < run; ++k) used.add(symbol + k, length);
    }
    symbol += run;
    if (length != 0) space -= static_cast<int>(run) * (32768 >> length);
  }
  // Covers both directions: a positive rest would leave table entries without a symbol, and a
  // negative one means overlapping codes.
  if (space != 0) return fail("prefix code is not complete");
  append_table(used.used(), out);
  return {};
}

// Two bits choose the form: 1 is the listed form, while 0, 2 or 3 is the number of code length
// entries left out at the start of the complex form.
Result<void> read_code(BitReader& br, std::uint32_t alphabet, std::vector<CodeEntry>& out) {
  if (alphabet > kMaxAlphabet) return fail("alphabet too large");
  const std::uint32_t kind = br.bits(2);
  if (kind == 1) return read_simple_code(br, alphabet, out);
  return read_complex_code(br, kind, alphabet, out);
}

Result<CodeGroup> read_code_group(BitReader& br, std::uint32_t count, std::uint32_t alphabet) {
  CodeGroup group;
  group.starts.reserve(count);
  group.entries.reserve(std::size_t{count} * kRootSize * 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    group.starts.push_back(group.entries.size());
    if (auto r = read_code(br, alphabet, group.entries); !r) return r.error();
    // Zeros read past the end can pass for valid codes, so the test after each code stops a
    // truncated stream before many more tables are built.
    if (br.past_end()) return fail("truncated stream");
  }
  return group;
}

// ---- Meta-block header pieces ---------------------------------------------

// A count from 1 to 256.
std::uint32_t read_count_256(BitReader& br) {
  if (br.bits(1) == 0) return 1;
  const unsigned n = br.bits(3);
  // With n = 0 the result is 2. With n = 7 it is 129 plus 7 extra bits, so at most 256.
  return 1 + (1u << n) + br.bits(n);
}

// Each symbol stands for a range, base plus extra bits: symbol 4 means 17 plus 3 bits, so 17 to
// 24, and symbol 5 goes on at 25.
constexpr std::array<std::uint32_t, 26> kBlockCountBase = {1,   5,   9,   13,  17,   25,   33,   41,   49,
                                                           65,  81,  97,  113, 145,  177,  209,  241,  305,
                                                           369, 497, 753, 1265, 2289, 4337, 8433, 16625};
constexpr std::array<std::uint8_t, 26> kBlockCountExtra = {2, 2, 2, 2, 3, 3, 3,  3,  4,  4,  4,  4,  5,
                                                           5, 5, 5, 6, 6, 7, 8, 9, 10, 11, 12, 13, 24};

// Block types and lengths of one category (literals, commands, distances).
struct BlockTypes {
  std::uint32_t types = 1;
  std::uint32_t current = 0;
  std::uint32_t previous = 1;
  std::uint32_t left = 0xFFFFFFFFu;  // symbols left in the current block; never runs out with one type
  std::vector<CodeEntry> type_code = {};
  std::vector<CodeEntry> count_code = {};
};

std::uint32_t read_block_count(BitReader& br, const BlockTypes& b) {
  const std::uint32_t sym = read_symbol(br, b.count_code.data());
  return kBlockCountBase[sym] + br.bits(kBlockCountExtra[sym]);
}

Result<BlockTypes> read_block_types(BitReader& br) {
  BlockTypes b;
  b.types = read_count_256(br);
  // With a single type the stream holds neither codes nor a count, and `left` keeps its huge
  // default, so switch_block is not reached.
  if (b.types < 2) return b;
  if (auto r = read_code(br, b.types + 2, b.type_code); !r) return r.error();
  if (auto r = read_code(br, 26, b.count_code); !r) return r.error();
  b.left = read_block_count(br, b);
  return b;
}

// Symbol 0 returns to the previous type, 1 moves to the following one, and others name type sym -
// 2 directly. With 3 types and current 2, symbol 1 gives 3, which wraps to 0. The new count is at
// least 1, so callers can decrement `left` right away.
void switch_block(BitReader& br, BlockTypes& b) {
  const std::uint32_t sym = read_symbol(br, b.type_code.data());
  std::uint32_t next = sym == 0 ? b.previous : sym == 1 ? b.current + 1 : sym - 2;
  if (next >= b.types) next -= b.types;
  b.previous = b.current;
  b.current = next;
  b.left = read_block_count(br, b);
}

// Builds the table that picks a prefix code for each context; its size is 64 per literal block
// type or 4 per distance block type. A single tree needs no data, as the zeros are already right.
// Otherwise symbols up to `max_run_prefix` stand for runs of zeros, and higher ones are tree
// numbers shifted up by it.
Result<std::vector<std::uint8_t>> read_context_map(BitReader& br, std::uint32_t trees, std::size_t size) {
  std::vector<std::uint8_t> map(size, 0);
  if (trees < 2) return map;
  const std::uint32_t max_run_prefix = br.bits(1) == 1 ? br.bits(4) + 1 : 0;
  std::vector<CodeEntry> code;
  if (auto r = read_code(br, trees + max_run_prefix, code); !r) return r.error();
  for (std::size_t i = 0; i < size;) {
    if (br.past_end()) return fail("truncated stream");
    const std::uint32_t sym = read_symbol(br, code.data());
    if (sym == 0 || sym > max_run_prefix) {
      map[i++] = static_cast<std::uint8_t>(sym == 0 ? 0 : sym - max_run_prefix);
      continue;
    }
    // Symbol 3 means 8 zeros plus a 3-bit number, so 8 to 15 of them.
    const std::size_t run = (std::size_t{1} << sym) + br.bits(sym);
    if (run > size - i) return fail("context map run too long");
    i += run;  // already zero
  }
  if (br.bits(1) == 1) {  // stored move-to-front coded
    std::array<std::uint8_t, 256> order{};
    for (unsigned k = 0; k < 256; ++k) order[k] = static_cast<std::uint8_t>(k);
    for (auto& v : map) {
      const std::uint8_t index = v;
      v = order[index];
      // Moves the used value to the front, so the indices 1, 1, 0 decode to 1, 0, 0. Indices are
      // below `trees` and only reorder that many leading entries, so results stay below it too.
      // The ranges overlap, which rules out memcpy.
      std::memmove(order.data() + 1, order.data(), index);
      order[0] = v;
    }
  }
  return map;
}

// ---- Commands -------------------------------------------------------------

constexpr std::array<std::uint32_t, 24> kInsertBase = {0,  1,  2,  3,  4,   5,   6,   8,   10,  14,   18,   26,
                                                       34, 50, 66, 98, 130, 194, 322, 578, 1090, 2114, 6210, 22594};
constexpr std::array<std::uint8_t, 24> kInsertExtra = {0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3,
                                                       4, 4, 5, 5, 6, 7, 8, 9, 10, 12, 14, 24};
constexpr std::array<std::uint32_t, 24> kCopyBase = {2,  3,  4,  5,  6,   7,   8,   9,   10,  12,   14,   18,
                                                     22, 30, 38, 54, 70, 102, 134, 198, 326, 582, 1094, 2118};
constexpr std::array<std::uint8_t, 24> kCopyExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2,
                                                     3, 3, 4, 4, 5, 5, 6, 7, 8, 9, 10, 24};
// Per group of 64 command symbols: where its insert and copy codes start.
constexpr std::array<std::uint8_t, 11> kInsertCodeStart = {0, 0, 0, 0, 8, 8, 0, 16, 8, 16, 16};
constexpr std::array<std::uint8_t, 11> kCopyCodeStart = {0, 8, 0, 8, 0, 8, 16, 0, 16, 8, 16};

constexpr std::uint32_t kCommandAlphabet = 704;
constexpr std::uint32_t kLiteralAlphabet = 256;

// Condenses the last two output bytes into one of 64 contexts, `p1` being the most recent. Modes 0
// and 1 look at `p1` alone, taking its low or high 6 bits.
std::uint8_t literal_context(std::uint8_t mode, std::uint8_t p1, std::uint8_t p2) {
  switch (mode) {
    case 0:
      return p1 & 0x3F;
    case 1:
      return p1 >> 2;
    case 2:
      return brotli::kUtf8Last[p1] | brotli::kUtf8SecondLast[p2];
    default:
      return static_cast<std::uint8_t>((brotli::kSignedClass[p1] << 3) | brotli::kSignedClass[p2]);
  }
}

// Changes the case of the character at p the way the format defines it;
// returns the character's length. Bytes past `avail` are not touched.
std::size_t uppercase_at(std::uint8_t* p, std::size_t avail) {
  if (p[0] < 0xC0) {
    if (p[0] >= 'a' && p[0] <= 'z') p[0] ^= 32;
    return 1;
  }
  if (p[0] < 0xE0) {
    if (avail > 1) p[1] ^= 32;
    return 2;
  }
  if (avail > 2) p[2] ^= 5;
  // The length follows from the lead byte even if the word ends sooner, so the loop in
  // transform_word may step past its end, where `i < len` stops it.
  return 3;
}

// Writes the transformed dictionary word to dst (room for 40 bytes); returns its length.
std::size_t transform_word(const std::uint8_t* word, std::size_t len, const Transform& t, std::uint8_t* dst) {
  std::size_t n = 0;
  std::memcpy(dst, t.prefix.data(), t.prefix.size());
  n += t.prefix.size();
  if (t.change == WordChange::kOmitFirst) {
    // Clamped, so dropping more bytes than the word has leaves it empty and only prefix and suffix
    // remain.
    const std::size_t skip = std::min<std::size_t>(t.amount, len);
    word += skip;
    len -= skip;
  } else if (t.change == WordChange::kOmitLast) {
    len -= std::min<std::size_t>(t.amount, len);
  }
  std::memcpy(dst + n, word, len);
  // Case changes run on the copy in `dst`, after the omissions, so the shared dictionary is never
  // written to.
  if (t.change == WordChange::kUppercaseFirst && len > 0) {
    uppercase_at(dst + n, len);
  } else if (t.change == WordChange::kUppercaseAll) {
    for (std::size_t i = 0; i < len;) i += uppercase_at(dst + n + i, len - i);
  }
  n += len;
  std::memcpy(dst + n, t.suffix.data(), t.suffix.size());
  return n + t.suffix.size();
}

// ---- The decoder ------------------------------------------------------------

struct DistanceParams {
  std::uint32_t postfix_bits = 0;
  std::uint32_t direct = 0;
};

class Decoder {
 public:
  Decoder(std::string_view in, std::size_t limit) : br_(in), limit_(limit) {}

  // Usable once per Decoder, since it moves the output away. The end checks build on each other:
  // align() makes the byte position meaningful, and past_end() rules out that padding was taken
  // for data.
  Result<std::string> run() {
    if (auto r = read_window_bits(); !r) return r.error();
    for (bool last = false; !last;) {
      auto r = meta_block();
      if (!r) return r.error();
      last = *r;
    }
    if (!br_.align()) return fail("non-zero padding after the last meta-block");
    if (br_.past_end()) return fail("truncated stream");
    if (br_.byte_position() != br_.size()) return fail("bytes after the end of the stream");
    return std::move(out_);
  }

 private:
  Result<void> read_window_bits() {
    unsigned wbits = 16;
    if (br_.bits(1) == 1) {
      const unsigned n = br_.bits(3);
      if (n != 0) {
        wbits = 17 + n;
      } else {
        const unsigned m = br_.bits(3);
        if (m == 1) return fail("unsupported window size");
        wbits = m == 0 ? 17 : 8 + m;
      }
    }
    // A leading 0 bit means 16 window bits and thus a reach of 65536 - 16 = 65520 bytes. The other
    // forms give 10 to 15, 17 and 18 to 24 bits.
    window_ = (std::size_t{1} << wbits) - 16;
    return {};
  }

  // Decodes one meta-block; true when it was the last.
  Result<bool> meta_block() {
    const bool last = br_.bits(1) == 1;
    if (last && br_.bits(1) == 1) return true;  // empty last meta-block
    const std::uint32_t nibbles_code = br_.bits(2);
    if (nibbles_code == 3) {
      if (auto r = skip_metadata(); !r) return r.error();
      return last;
    }
    const unsigned nibbles = nibbles_code + 4;
    std::size_t length = 0;
    for (unsigned i = 0; i < nibbles; ++i) {
      const std::uint32_t nibble = br_.bits(4);
      // The highest nibble comes last. When 5 or 6 are used it must not be zero, so that a length
      // has one spelling only.
      if (i + 1 == nibbles && nibbles > 4 && nibble == 0) return fail("meta-block length has a leading zero nibble");
      length |= std::size_t{nibble} << (4 * i);
    }
    // The stream stores the length minus one, so data blocks hold at least 1 byte and at most 16
    // MiB.
    ++length;
    const bool uncompressed = !last && br_.bits(1) == 1;
    if (br_.past_end()) return fail("truncated stream");
    // `out_` never exceeds the limit, so the subtraction cannot wrap. Testing before decoding also
    // bounds the memory that a short input can claim.
    if (length > limit_ - out_.size()) return fail("output exceeds the size limit");
    auto r = uncompressed ? copy_stored(length) : compressed(length);
    if (!r) return r.error();
    return last;
  }

  Result<void> skip_metadata() {
    if (br_.bits(1) != 0) return fail("reserved bit set");
    const unsigned bytes = br_.bits(2);
    std::size_t length = 0;
    for (unsigned i = 0; i < bytes; ++i) {
      const std::uint32_t byte = br_.bits(8);
      if (i + 1 == bytes && bytes > 1 && byte == 0) return fail("metadata length has a leading zero byte");
      length |= std::size_t{byte} << (8 * i);
    }
    if (bytes > 0) ++length;
    return skip_bytes(length, nullptr);
  }

  // Skips `length` whole bytes after the padding, copying them to dst when given.
  Result<void> skip_bytes(std::size_t length, std::uint8_t* dst) {
    if (!br_.align()) return fail("non-zero padding bits");
    if (br_.past_end()) return fail("truncated stream");
    const std::size_t at = br_.byte_position();
    // `at` is at most the input size because past_end() was ruled out first; otherwise this
    // subtraction could wrap.
    if (length > br_.size() - at) return fail("truncated stream");
    if (dst != nullptr) std::memcpy(dst, br_.data() + at, length);
    // The reader has usually buffered some of these bytes already, so it must restart behind them
    // and not go on from its buffer.
    br_.seek(at + length);
    return {};
  }

  Result<void> copy_stored(std::size_t length) {
    const std::size_t pos = out_.size();
    out_.resize(pos + length);
    return skip_bytes(length, reinterpret_cast<std::uint8_t*>(out_.data()) + pos);
  }

  Result<void> compressed(std::size_t length);

  // Turns a distance symbol into a distance: 0 to 3 repeat a recent one, 4 to 9 adjust the last
  // and 10 to 15 the second last by up to 3, then come the direct values, then ranges with extra
  // bits. Starting from last distance 4, symbol 4 gives 3. An adjustment to zero or less returns
  // 0, which the caller rejects.
  std::uint32_t distance_from_symbol(std::uint32_t sym, const DistanceParams& p) {
    static constexpr std::array<int, 6> kDelta = {-1, 1, -2, 2, -3, 3};
    if (sym < 4) return ring_[(ring_last_ - sym) & 3];
    if (sym < 16) {
      const std::uint32_t base = ring_[(ring_last_ - (sym < 10 ? 0 : 1)) & 3];
      const std::int64_t d = std::int64_t{base} + kDelta[(sym - 4) % 6];
      return d > 0 ? static_cast<std::uint32_t>(d) : 0;  // 0: invalid
    }
    if (sym < 16 + p.direct) return sym - 15;
    const std::uint32_t x = sym - p.direct - 16;
    const std::uint32_t extra_bits = 1 + (x >> (p.postfix_bits + 1));
    const std::uint32_t high = x >> p.postfix_bits;
    const std::uint32_t low = x & ((1u << p.postfix_bits) - 1);
    const std::uint32_t offset = ((2 + (high & 1)) << extra_bits) - 4;
    // The low postfix bits come from the symbol and the rest from extra bits. With no direct
    // values and one postfix bit, symbol 17 has x = 1, low = 1 and offset 0, so its extra bit
    // gives 2 or 4.
    return ((offset + br_.bits(extra_bits)) << p.postfix_bits) + low + p.direct + 1;
  }

  void push_distance(std::uint32_t d) {
    ++ring_last_;
    ring_[ring_last_ & 3] = d;
  }

  BitReader br_;
  std::size_t limit_;
  std::size_t window_ = 0;
  std::string out_;
  // The starting distances, oldest first, so the last is 4, then 11, 15 and 16. Older slots are
  // overwritten as distances are pushed.
  std::array<std::uint32_t, 4> ring_ = {16, 15, 11, 4};
  std::uint32_t ring_last_ = 3;  // index (mod 4) of the last distance
};

// Decodes one compressed meta-block of exactly `length` output bytes. The header reads depend on
// each other and on the stream's order: block type counts size the context maps, and tree counts
// size the code groups.
Result<void> Decoder::compressed(std::size_t length) {
  auto lit = read_block_types(br_);
  if (!lit) return lit.error();
  auto cmd = read_block_types(br_);
  if (!cmd) return cmd.error();
  auto dist = read_block_types(br_);
  if (!dist) return dist.error();
  DistanceParams params;
  params.postfix_bits = br_.bits(2);
  params.direct = br_.bits(4) << params.postfix_bits;
  std::vector<std::uint8_t> modes(lit->types);
  for (auto& m : modes) m = static_cast<std::uint8_t>(br_.bits(2));
  const std::uint32_t literal_trees = read_count_256(br_);
  auto literal_map = read_context_map(br_, literal_trees, std::size_t{64} * lit->types);
  if (!literal_map) return literal_map.error();
  const std::uint32_t distance_trees = read_count_256(br_);
  auto distance_map = read_context_map(br_, distance_trees, std::size_t{4} * dist->types);
  if (!distance_map) return distance_map.error();
  if (br_.past_end()) return fail("truncated stream");
  auto literals = read_code_group(br_, literal_trees, kLiteralAlphabet);
  if (!literals) return literals.error();
  auto commands = read_code_group(br_, cmd->types, kCommandAlphabet);
  if (!commands) return commands.error();
  auto distances = read_code_group(br_, distance_trees, 16 + params.direct + (48u << params.postfix_bits));
  if (!distances) return distances.error();

  std::size_t pos = out_.size();
  const std::size_t end = pos + length;
  // Sized once up front, so `o` stays valid through the loop. Writes are guarded by comparing with
  // `end - pos` beforehand.
  out_.resize(end);
  auto* o = reinterpret_cast<std::uint8_t*>(out_.data());
  const std::uint8_t* lmap = literal_map->data() + 64 * std::size_t{lit->current};
  std::uint8_t mode = modes[lit->current];

  while (pos < end) {
    if (br_.past_end()) return fail("truncated stream");
    if (cmd->left == 0) switch_block(br_, *cmd);
    --cmd->left;
    const std::uint32_t sym = read_symbol(br_, commands->code(cmd->current));
    const std::uint32_t group = sym >> 6;
    const std::uint32_t insert_code = kInsertCodeStart[group] + ((sym >> 3) & 7);
    const std::uint32_t copy_code = kCopyCodeStart[group] + (sym & 7);
    const std::size_t insert = kInsertBase[insert_code] + br_.bits(kInsertExtra[insert_code]);
    const std::size_t copy = kCopyBase[copy_code] + br_.bits(kCopyExtra[copy_code]);
    if (insert > end - pos) return fail("literals run past the meta-block");

    // `pos` counts from the start of the whole output, so the contexts reach back into earlier
    // meta-blocks; before the first byte they are zero.
    std::uint8_t p1 = pos > 0 ? o[pos - 1] : 0;
    std::uint8_t p2 = pos > 1 ? o[pos - 2] : 0;
    for (std::size_t k = 0; k < insert; ++k) {
      if (lit->left == 0) {
        switch_block(br_, *lit);
        // Map slice and context mode belong to the block type, so both must follow each switch,
        // before the next literal is decoded.
        lmap = literal_map->data() + 64 * std::size_t{lit->current};
        mode = modes[lit->current];
      }
      --lit->left;
      const CodeEntry* code = literals->code(lmap[literal_context(mode, p1, p2)]);
      const auto byte = static_cast<std::uint8_t>(read_symbol(br_, code));
      o[pos++] = byte;
      p2 = p1;
      p1 = byte;
    }
    // When the literals complete the meta-block, no distance follows in the stream, so reading one
    // here would eat bits of the next meta-block.
    if (pos == end) break;  // the command's copy part is unused

    std::uint32_t distance = ring_[ring_last_ & 3];
    bool push = false;
    // Symbols below 128 reuse the last distance without reading a distance symbol or counting
    // against the distance block.
    if (sym >= 128) {
      if (dist->left == 0) switch_block(br_, *dist);
      --dist->left;
      // Copy lengths 2, 3 and 4 have contexts 0, 1 and 2, and longer ones share 3.
      const std::size_t context = copy > 4 ? 3 : copy - 2;
      const std::uint32_t dsym =
          read_symbol(br_, distances->code((*distance_map)[4 * std::size_t{dist->current} + context]));
      distance = distance_from_symbol(dsym, params);
      // Distance symbol 0 repeats the last distance, so pushing it again would crowd out an older
      // one.
      push = dsym != 0;
    }
    const std::size_t max_distance = std::min(window_, pos);
    if (distance == 0) return fail("invalid distance");
    if (distance > max_distance) {
      // A reference into the static dictionary.
      if (copy < brotli::kMinWordLength || copy > brotli::kMaxWordLength) return fail("invalid distance");
      // Distances beyond the reachable output number the dictionary words. At pos 100 with a large
      // window, distance 1125 gives word_id 1024; with size_bits 10 that is word 0 under transform
      // 1.
      const std::size_t word_id = distance - max_distance - 1;
      const unsigned size_bits = brotli::kWordSizeBits[copy];
      const std::size_t transform = word_id >> size_bits;
      if (transform >= kTransforms.size()) return fail("invalid dictionary reference");
      const std::size_t index = word_id & ((std::size_t{1} << size_bits) - 1);
      const std::uint8_t* word = brotli::kDictionary + brotli::kWordOffsets[copy] + index * copy;
      std::array<std::uint8_t, 40> buffer;
      const std::size_t n = transform_word(word, copy, kTransforms[transform], buffer.data());
      // The transformed length can differ from `copy`, so this checks `n`. The `continue` below
      // also skips the push: dictionary references do not enter the ring.
      if (n > end - pos) return fail("dictionary word runs past the meta-block");
      std::memcpy(o + pos, buffer.data(), n);
      pos += n;
      continue;
    }
    if (copy > end - pos) return fail("copy runs past the meta-block");
    const std::uint8_t* from = o + pos - distance;
    if (distance >= copy) {
      std::memcpy(o + pos, from, copy);
    } else {
      // Source and target overlap, and the bytes just written must be read again: distance 1 with
      // copy 5 repeats the last byte five times. A block copy would not do that.
      for (std::size_t k = 0; k < copy; ++k) o[pos + k] = from[k];
    }
    pos += copy;
    if (push) push_distance(distance);
  }
  // The last command may itself have been decoded from padding zeros, which the test at the top of
  // the loop would no longer see.
  if (br_.past_end()) return fail("truncated stream");
  return {};
}

}  // namespace

Result<std::string> brotli_decode(std::string_view compressed, std::size_t max_output) {
  return Decoder(compressed, max_output).run();
}

}  // namespace kestrel
