// Path arithmetic on page text: normalising is idempotent, joined and
// resolved paths are normal, and the three parts of a path never fail
// without their plain text.
#include <fuzzer/FuzzedDataProvider.h>

#include "core/path_lexical.hpp"
#include "fuzz_check.hpp"

using namespace kestrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::string> parts;
  while (in.remaining_bytes() > 0 && parts.size() < 8) parts.push_back(in.ConsumeRandomLengthString(48));
  const std::string path = parts.empty() ? std::string() : parts.front();

  const std::string normal = normalize_path(path);
  FUZZ_CHECK(normalize_path(normal) == normal);
  FUZZ_CHECK(is_absolute_path(normal) == is_absolute_path(path));

  const std::string joined = join_paths(parts);
  FUZZ_CHECK(normalize_path(joined) == joined);

  const std::string resolved = resolve_paths(parts, "/cwd");
  FUZZ_CHECK(is_absolute_path(resolved));
  FUZZ_CHECK(normalize_path(resolved) == resolved);

  if (auto dir = path_dirname(path); !dir) FUZZ_CHECK(dir.error().message == kNoParentText);
  if (auto ext = path_extname(path); !ext) {
    FUZZ_CHECK(ext.error().message == kNoExtensionText || ext.error().message == kNoFileNameText);
  }
  const std::optional<std::string_view> suffix =
      parts.size() > 1 ? std::optional<std::string_view>(parts[1]) : std::nullopt;
  if (auto base = path_basename(path, suffix); !base) FUZZ_CHECK(base.error().message == kNoFileNameText);
  return 0;
}
