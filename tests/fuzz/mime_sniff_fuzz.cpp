// Content types of served files: any body and path give a type.
#include <fuzzer/FuzzedDataProvider.h>

#include "core/mime_sniff.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string path = in.ConsumeRandomLengthString(64);
  const std::string body = in.ConsumeRemainingBytesAsString();
  FUZZ_CHECK(!kestrel::content_type_for(body, path).empty());
  (void)kestrel::sniff_signature(body);
  return 0;
}
