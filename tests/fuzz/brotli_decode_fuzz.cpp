// Brotli decoding: for any input and output limit, this decoder and
// libbrotli agree on refusal, and on the bytes when both accept. libbrotli's
// verdict counts as acceptance only when it consumed the whole input.
#include <brotli/decode.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/brotli_decode.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the limit (up to 64 KiB); the rest is the stream.
  const std::size_t limit = (std::size_t{data[0]} << 8 | data[1]) + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);

  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  FUZZ_CHECK(state != nullptr);
  std::string expected(limit, '\0');
  std::size_t avail_in = stream.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t avail_out = limit;
  auto* next_out = reinterpret_cast<std::uint8_t*>(expected.data());
  const auto r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
  const bool reference_ok = r == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0;
  expected.resize(limit - avail_out);

  const auto got = kestrel::brotli_decode(stream, limit);
  FUZZ_CHECK(got.ok() == reference_ok);
  if (got.ok()) FUZZ_CHECK(*got == expected);
  if (!got.ok()) FUZZ_CHECK(!got.error().message.empty());
  return 0;
}
