// Scope patterns: any pattern compiles or is refused, and matching any text
// against a compiled one terminates.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.hpp"
#include "kestrel/glob.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string pattern = in.ConsumeRandomLengthString(128);
  const std::string text = in.ConsumeRemainingBytesAsString();
  auto glob = kestrel::Glob::compile(pattern);
  if (!glob) return 0;
  (void)glob->matches(text);
  // A pattern without wildcards or escapes matches exactly itself.
  if (pattern.find_first_of("*?[]{}\\") == std::string::npos) FUZZ_CHECK(glob->matches(pattern));
  return 0;
}
