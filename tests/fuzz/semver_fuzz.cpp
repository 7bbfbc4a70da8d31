// Versions: whatever parses prints back to text that parses to the same.
#include "fuzz_check.hpp"
#include "kestrel/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto version = kestrel::SemVer::parse(text);
  if (!version) return 0;
  FUZZ_CHECK(version->to_string() == text);
  auto again = kestrel::SemVer::parse(version->to_string());
  FUZZ_CHECK(again.ok() && *again == *version);
  return 0;
}
