// Menu accelerators as pages write them: any text parses or is refused with
// a text, and a parsed accelerator prints to text that parses to the same.
#include "core/accelerator.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto accelerator = kestrel::parse_accelerator(text);
  if (!accelerator) {
    FUZZ_CHECK(!accelerator.error().message.empty());
    return 0;
  }
  const std::string printed = kestrel::accelerator_text(*accelerator);
  auto again = kestrel::parse_accelerator(printed);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(kestrel::accelerator_text(*again) == printed);
  return 0;
}
