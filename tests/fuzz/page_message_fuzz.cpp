// Messages posted by any page: each is a call, a refusal for the page's own
// reject callback, or dropped with a reason; a reply script can always be
// formed for the callbacks a call names.
#include <fuzzer/FuzzedDataProvider.h>

#include "core/ipc_protocol.hpp"
#include "fuzz_check.hpp"

using namespace kestrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  PageMessage message;
  message.page_url = in.ConsumeBool() ? std::string("kestrel://localhost/index.html") : in.ConsumeRandomLengthString(64);
  message.body = in.ConsumeRemainingBytesAsString();

  auto parsed = parse_message(message);
  if (!parsed) {
    FUZZ_CHECK(!parsed.error().message.empty());
    return 0;
  }
  if (auto* refusal = std::get_if<MessageRefusal>(&*parsed)) {
    FUZZ_CHECK(!refusal->text.empty());
    (void)message_reply_script(Reply{false, Reply::Kind::json, nlohmann::json(refusal->text).dump()}, refusal->reject_id);
    return 0;
  }
  const ParsedCall& call = std::get<ParsedCall>(*parsed);
  FUZZ_CHECK(!call.command.empty());
  const std::string script = message_reply_script(Reply{true, Reply::Kind::json, "null"}, call.resolve_id);
  FUZZ_CHECK(script.find(std::to_string(call.resolve_id)) != std::string::npos);
  return 0;
}
