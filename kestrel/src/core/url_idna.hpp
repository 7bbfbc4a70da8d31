#pragma once
// Domain to ASCII for domains with non-ASCII characters: a compact subset of
// the IDNA compatibility mapping (case folding of the common alphabets,
// full-width forms, ignored format characters, dot variants, disallowed
// characters) followed by Punycode.

#include <string>
#include <string_view>

#include "kestrel/result.hpp"

namespace kestrel::url_detail {

// `utf8` is a percent-decoded domain that holds at least one non-ASCII byte.
// Returns the ASCII domain; forbidden ASCII characters are left for the caller.
Result<std::string> unicode_domain_to_ascii(std::string_view utf8);

// RFC 3492 Punycode, without the "xn--" prefix. Both return false on failure.
bool punycode_encode(std::u32string_view in, std::string& out);
bool punycode_decode(std::string_view in, std::u32string& out);

}  // namespace kestrel::url_detail
