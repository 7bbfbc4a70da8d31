#pragma once
// Reading JSON that a page sent. Pages are untrusted: nesting is bounded
// when the text is read, so nothing that later copies, prints or walks the
// value (all recursive) can be driven into a stack overflow by it. The
// reader itself keeps its own stack and never recurses on the input.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace kestrel {

// Arrays and objects may nest this deep; the top-level value is level 1.
inline constexpr std::size_t kMaxJsonDepth = 128;

enum class PageJsonFault {
  invalid,   // not JSON
  too_deep,  // nested deeper than kMaxJsonDepth
};

// "JSON nested deeper than 128 levels"
std::string json_too_deep_text();

// Reads page JSON. Escapes of lone UTF-16 surrogates, which the reader
// refuses, are read as U+FFFD; the copy that takes is made only when the
// first read fails on one.
std::variant<nlohmann::json, PageJsonFault> read_page_json(std::string_view text);

// The unsigned number under `key` of the top-level object in `text`, read
// from its first `window` bytes alone and without building anything: how a
// message too large or too deep to read can still be answered. Nothing when
// the key does not come within the window, is not a u32, or the text is not
// an object.
std::optional<std::uint32_t> peek_top_level_u32(std::string_view text, std::string_view key,
                                                std::size_t window = 64 * 1024);

}  // namespace kestrel
