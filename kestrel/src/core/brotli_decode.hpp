#pragma once
// Brotli decoder (RFC 7932) for the compressed assets compiled into the
// program, for builds that have no system Brotli library to link (the
// Windows cross build). Linux builds decode with libbrotli.

#include <cstddef>
#include <string>
#include <string_view>

#include "kestrel/result.hpp"

namespace kestrel {

// Decodes one complete Brotli stream. Fails with a short message when the
// stream is malformed or truncated, when bytes follow its end, or as soon as
// the output would grow past max_output bytes (memory use stays bounded by
// max_output, whatever the input claims).
Result<std::string> brotli_decode(std::string_view compressed, std::size_t max_output);

}  // namespace kestrel
