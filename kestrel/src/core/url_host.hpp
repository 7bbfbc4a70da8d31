#pragma once
// The URL host parser: domains (with IPv4 detection), bracketed IPv6
// addresses and the opaque hosts of non-special schemes. Hosts are returned
// in their serialised form.

#include <string>
#include <string_view>

#include "kestrel/result.hpp"

namespace kestrel::url_detail {

Result<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace kestrel::url_detail
