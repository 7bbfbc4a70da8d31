// Event names and targets as pages send them: names are checked by their
// characters, targets are read from any JSON or refused, and a target read
// once always matches an emit to itself.
#include "core/event_target.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = kestrel::is_valid_event_name(text);
  if (valid) FUZZ_CHECK(!text.empty());

  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return 0;
  auto target = kestrel::event_target_from_json(json);
  if (!target) {
    FUZZ_CHECK(!target.error().message.empty());
    return 0;
  }
  FUZZ_CHECK(kestrel::event_target_matches(*target, *target));
  return 0;
}
