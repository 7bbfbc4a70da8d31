// Requests to the call endpoint come from any page: each is a call or an
// immediate response, and a call's reply can always be formed.
#include <fuzzer/FuzzedDataProvider.h>

#include "core/ipc_protocol.hpp"
#include "fuzz_check.hpp"

using namespace kestrel;

namespace {

// Header names the endpoint reads, so that inputs reach past the first check.
constexpr const char* kNames[] = {"Content-Type", "Kestrel-Resolve-Id", "Kestrel-Reject-Id", "Kestrel-Invoke-Key",
                                  "Origin", "Kestrel-Page-Url", "Access-Control-Request-Method"};
constexpr const char* kMethods[] = {"POST", "OPTIONS", "GET", "PUT"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  SchemeRequest request;
  request.method = in.ConsumeBool() ? in.PickValueInArray(kMethods) : in.ConsumeRandomLengthString(8);
  request.uri = "ipc://localhost/" + in.ConsumeRandomLengthString(64);
  const int headers = in.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < headers; ++i) {
    std::string name = in.ConsumeBool() ? in.PickValueInArray(kNames) : in.ConsumeRandomLengthString(16);
    request.headers.emplace_back(std::move(name), in.ConsumeRandomLengthString(64));
  }
  request.body = in.ConsumeRemainingBytesAsString();

  auto parsed = parse_endpoint_request(request);
  if (auto* response = std::get_if<SchemeResponse>(&parsed)) {
    FUZZ_CHECK(response->status >= 200 && response->status < 600);
    return 0;
  }
  const ParsedCall& call = std::get<ParsedCall>(parsed);
  FUZZ_CHECK(!call.command.empty());
  auto reply = endpoint_reply(Reply{true, Reply::Kind::json, "null"}, "kestrel://localhost");
  FUZZ_CHECK(reply.status == 200);
  return 0;
}
