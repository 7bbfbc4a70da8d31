// Z85: decoding any text is refused or gives bytes that encode back to it;
// encoding any whole-frame bytes decodes back to them.
#include "core/z85.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto bytes = kestrel::z85_decode(text)) {
    auto encoded = kestrel::z85_encode(*bytes);
    FUZZ_CHECK(encoded && *encoded == text);
  }
  const std::span<const std::uint8_t> raw(data, size - size % 4);
  auto encoded = kestrel::z85_encode(raw);
  FUZZ_CHECK(encoded.has_value());
  auto decoded = kestrel::z85_decode(*encoded);
  FUZZ_CHECK(decoded && std::equal(decoded->begin(), decoded->end(), raw.begin(), raw.end()));
  return 0;
}
