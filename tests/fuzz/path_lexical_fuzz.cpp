// Path arithmetic on page text, by POSIX and by Windows rules: normalising
// is idempotent, joined and resolved paths are normal, and the three parts
// of a path never fail without their plain text.
#include <fuzzer/FuzzedDataProvider.h>

#include "core/path_lexical.hpp"
#include "fuzz_check.hpp"

using namespace kestrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::string> parts;
  while (in.remaining_bytes() > 0 && parts.size() < 8) parts.push_back(in.ConsumeRandomLengthString(48));
  const std::string path = parts.empty() ? std::string() : parts.front();

  const std::optional<std::string_view> suffix =
      parts.size() > 1 ? std::optional<std::string_view>(parts[1]) : std::nullopt;
  for (const PathStyle style : {PathStyle::posix, PathStyle::windows}) {
    const std::string normal = normalize_path(path, style);
    FUZZ_CHECK(normalize_path(normal, style) == normal);
    FUZZ_CHECK(is_absolute_path(normal, style) == is_absolute_path(path, style));

    const std::string joined = join_paths(parts, style);
    FUZZ_CHECK(normalize_path(joined, style) == joined);

    const std::string resolved = resolve_paths(parts, style == PathStyle::posix ? "/cwd" : "C:\\cwd", style);
    FUZZ_CHECK(is_absolute_path(resolved, style));
    FUZZ_CHECK(normalize_path(resolved, style) == resolved);

    if (auto dir = path_dirname(path, style); !dir) FUZZ_CHECK(dir.error().message == kNoParentText);
    if (auto ext = path_extname(path, style); !ext) {
      FUZZ_CHECK(ext.error().message == kNoExtensionText || ext.error().message == kNoFileNameText);
    }
    if (auto base = path_basename(path, suffix, style); !base) FUZZ_CHECK(base.error().message == kNoFileNameText);
  }
  return 0;
}
