// URLs from pages and configuration: parsing never fails on its own output,
// and a parsed URL serialises to a fixed point.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.hpp"
#include "kestrel/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string base_text = in.ConsumeRandomLengthString(64);
  const std::string input = in.ConsumeRemainingBytesAsString();

  for (auto parsed : {kestrel::Url::parse(input), kestrel::Url::parse(input, base_text)}) {
    if (!parsed) continue;
    const std::string href = parsed->href();
    auto again = kestrel::Url::parse(href);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again->href() == href);
    (void)parsed->origin();
  }
  return 0;
}
