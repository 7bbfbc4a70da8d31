// Policy text and the documents it is applied to: parsing is stable under
// serialising, and applying a policy to any document keeps every nonce
// placeholder out of the served text.
#include <fuzzer/FuzzedDataProvider.h>

#include "core/csp.hpp"
#include "fuzz_check.hpp"

using namespace kestrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string policy_text = in.ConsumeRandomLengthString(256);
  const std::string html = in.ConsumeRemainingBytesAsString();

  const CspDirectiveMap map = parse_csp(ContentSecurityPolicy{policy_text});
  const std::string serialized = serialize_csp(map);
  FUZZ_CHECK(serialize_csp(parse_csp(ContentSecurityPolicy{serialized})) == serialized);

  SecurityPolicy security;
  security.csp = ContentSecurityPolicy{policy_text};
  static constexpr PolicyHash kHashes[] = {{HashKind::script, "'sha256-AAAA'"}, {HashKind::style, "'sha256-BBBB'"}};
  std::uint64_t counter = 0;
  auto document = apply_csp(html, security, kHashes, [&]() -> Result<std::uint64_t> { return ++counter; });
  FUZZ_CHECK(document.ok());
  FUZZ_CHECK(document->html.find(k_script_nonce_placeholder) == std::string::npos);
  FUZZ_CHECK(document->html.find(k_style_nonce_placeholder) == std::string::npos);
  FUZZ_CHECK(document->policy.has_value());
  return 0;
}
