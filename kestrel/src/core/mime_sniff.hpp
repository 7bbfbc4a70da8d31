#pragma once
// Content types for served assets: a file-signature table (with the WHATWG
// HTML patterns) and an extension table as the fallback.

#include <optional>
#include <string_view>

namespace kestrel {

// The type that the leading bytes of `body` announce, or nothing.
std::optional<std::string_view> sniff_signature(std::string_view body);

// The type for the extension of `path`: the text after its last "." (all of
// it when there is none), compared exactly; unknown extensions are HTML.
std::string_view mime_for_extension(std::string_view path);

// ".svg" paths take the extension table; other paths take the signature
// unless it is missing or "text/plain", then the extension table.
std::string_view content_type_for(std::string_view body, std::string_view path);

}  // namespace kestrel
