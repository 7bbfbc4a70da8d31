#pragma once
// Content security policy for documents served from the local origin: the
// working directive map, the nonce and hash rewrite of an HTML document, and
// the header text.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/assets.hpp"
#include "kestrel/configuration.hpp"

namespace kestrel {

// A stored document marks where a fresh nonce belongs with these tokens; the
// rewrite replaces every occurrence, one new nonce each.
inline constexpr std::string_view k_script_nonce_placeholder = "__KESTREL_SCRIPT_NONCE__";
inline constexpr std::string_view k_style_nonce_placeholder = "__KESTREL_STYLE_NONCE__";

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

// Directives in the order they were first named. A policy text is split at
// ";", each piece trimmed and split at single spaces (name, then sources);
// a later piece with the same name replaces the earlier one's sources, and
// empty pieces (such as the one after a final ";") name nothing. A map is
// taken as it is.
using CspDirectiveMap = std::vector<CspDirective>;

CspDirectiveMap parse_csp(const ContentSecurityPolicy& policy);

// "name source source; name source": directives joined by "; ". A directive
// without sources is written as its name alone.
std::string serialize_csp(const CspDirectiveMap& map);

// One fresh random number per nonce; an error when the random source fails,
// so that no guessable nonce is ever served.
using NonceSource = std::function<Result<std::uint64_t>()>;

struct PolicyDocument {
  std::string html;                   // the served text
  std::optional<std::string> policy;  // the Content-Security-Policy value
};

// Reads `html` as lossy UTF-8 and, when `security` configures a policy,
// fills the nonce placeholders with values from `nonce` and adds "'self'",
// the nonces and `hashes` to script-src and style-src, skipping directives
// whose change the configuration forbids. Fails when a nonce cannot be drawn.
Result<PolicyDocument> apply_csp(std::string_view html, const SecurityPolicy& security,
                                 std::span<const PolicyHash> hashes, const NonceSource& nonce);

}  // namespace kestrel
