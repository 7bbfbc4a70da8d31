// Request paths of the private local origin against Velmora's real front
// end: every text forms a rooted key (a share or drive prefix is kept as
// written, so a key reaches its plain form on the second pass), and every
// request is answered with a status and, for a found asset, a content type.
#include <fuzzer/FuzzedDataProvider.h>

#include "core/asset_serving.hpp"
#include "frontend/frontend.hpp"
#include "fuzz_check.hpp"
#include "kestrel/embedded_asset_store.hpp"

using namespace kestrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto store = velmora::make_frontend_store();
  FuzzedDataProvider in(data, size);
  const std::string path = in.ConsumeRemainingBytesAsString();

  const StoreKey key = store_key_for(path);
  FUZZ_CHECK(!key.empty() && key.front() == '/');
  const StoreKey plain = store_key_for(key);
  FUZZ_CHECK(store_key_for(plain) == plain);

  SecurityPolicy security;
  security.csp = ContentSecurityPolicy{std::string("default-src 'self'")};
  auto response = serve_local_asset(*store, security, "kestrel://localhost" + path, "kestrel://localhost",
                                    "kestrel://localhost", [] { return Result<std::uint64_t>(7); });
  FUZZ_CHECK(response.status == 200 || response.status == 404 || response.status == 500);
  if (response.status == 200) {
    bool typed = false;
    for (const auto& [name, value] : response.headers) typed = typed || (name == "Content-Type" && !value.empty());
    FUZZ_CHECK(typed);
  }
  return 0;
}
