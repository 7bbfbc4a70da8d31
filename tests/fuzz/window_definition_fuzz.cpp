// Window definitions as JSON text: any text is a definition or an error,
// and start URLs of any text are classified.
#include "fuzz_check.hpp"
#include "kestrel/window_definition.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto def = kestrel::window_definition_from_json(text);
  if (!def) FUZZ_CHECK(!def.error().message.empty());
  (void)kestrel::start_url_from_text(text);
  return 0;
}
