/*
 * Turns a configured security policy into header text that matches one particular HTML document.
 * The policy is parsed into an ordered directive list, the document's placeholders are replaced by
 * fresh nonces, and the same nonces go into the list together with the asset hashes. Serialising
 * comes last, so that the header includes those additions. Without a policy the document only gets
 * its UTF-8 conversion.
 */
#include "core/csp.hpp"

#include <algorithm>
#include <variant>

#include "core/utf8_lossy.hpp"

namespace kestrel {

bool SecurityPolicy::forbids_policy_change(std::string_view directive) const {
  // A bool answers for every directive at once; otherwise only the listed names are protected.
  if (const bool* all = std::get_if<bool>(&asset_policy_modification)) return *all;
  const auto& names = std::get<std::vector<std::string>>(asset_policy_modification);
  return std::find(names.begin(), names.end(), directive) != names.end();
}

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t at = s.find(sep);
    // When no separator is left, at is npos and substr takes the whole rest. The result therefore
    // has at least one part, even for empty text, and neighbouring separators give empty parts.
    parts.emplace_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

CspDirective& directive(CspDirectiveMap& map, std::string_view name) {
  auto it = std::find_if(map.begin(), map.end(), [&](const CspDirective& d) { return d.name == name; });
  if (it != map.end()) return *it;
  // The returned reference points into the vector, so adding another directive may invalidate it.
  return map.emplace_back(CspDirective{std::string(name), {}});
}

// Replaces each placeholder occurrence, left to right, with a new nonce and
// returns the nonces in that order.
Result<std::vector<std::string>> fill_nonces(std::string& html, std::string_view placeholder,
                                             const NonceSource& nonce) {
  std::vector<std::string> nonces;
  std::size_t at = 0;
  while ((at = html.find(placeholder, at)) != std::string::npos) {
    auto value = nonce();
    if (!value) return Error{"failed to draw a policy nonce: " + value.error().message};
    nonces.push_back(std::to_string(*value));
    html.replace(at, placeholder.size(), nonces.back());
    // The search resumes behind the inserted digits: a placeholder at 10 replaced by "42"
    // continues at 12. A failed draw leaves html partly filled, and apply_csp then discards the
    // document.
    at += nonces.back().size();
  }
  return nonces;
}

void add_sources(CspDirectiveMap& map, std::string_view name, const std::vector<std::string>& nonces,
                 const std::vector<std::string_view>& hashes) {
  // With nothing to add, the directive is neither created nor given 'self'.
  if (nonces.empty() && hashes.empty()) return;
  CspDirective& d = directive(map, name);
  if (std::find(d.sources.begin(), d.sources.end(), "'self'") == d.sources.end()) {
    d.sources.emplace_back("'self'");
  }
  for (const std::string& n : nonces) d.sources.push_back("'nonce-" + n + "'");
  for (std::string_view h : hashes) d.sources.emplace_back(h);
}

}  // namespace

CspDirectiveMap parse_csp(const ContentSecurityPolicy& policy) {
  if (const auto* map = std::get_if<CspDirectives>(&policy)) {
    CspDirectiveMap out;
    for (const auto& [name, sources] : *map) out.push_back({name, sources});
    return out;
  }
  CspDirectiveMap out;
  for (const std::string& piece : split(std::get<std::string>(policy), ';')) {
    const std::string_view text = trim(piece);
    if (text.empty()) continue;
    std::vector<std::string> tokens = split(text, ' ');
    // The text is trimmed and not empty, so the first token is a real name. A double space between
    // sources yields an empty source, which serialising writes back as a double space.
    directive(out, tokens.front()).sources.assign(tokens.begin() + 1, tokens.end());
  }
  return out;
}

std::string serialize_csp(const CspDirectiveMap& map) {
  std::string out;
  for (const CspDirective& d : map) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const std::string& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

Result<PolicyDocument> apply_csp(std::string_view html, const SecurityPolicy& security,
                                 std::span<const PolicyHash> hashes, const NonceSource& nonce) {
  PolicyDocument doc{utf8_lossy(html), std::nullopt};
  if (!security.csp) return doc;

  CspDirectiveMap map = parse_csp(*security.csp);
  // These views refer to the caller's hashes; add_sources copies the text into the map.
  std::vector<std::string_view> script_hashes;
  std::vector<std::string_view> style_hashes;
  for (const PolicyHash& h : hashes) {
    (h.kind == HashKind::script ? script_hashes : style_hashes).push_back(h.source);
  }
  // If the configuration forbids the change, the placeholders stay in the document and the hashes
  // are left out too.
  if (!security.forbids_policy_change("script-src")) {
    auto nonces = fill_nonces(doc.html, k_script_nonce_placeholder, nonce);
    if (!nonces) return nonces.error();
    add_sources(map, "script-src", *nonces, script_hashes);
  }
  if (!security.forbids_policy_change("style-src")) {
    auto nonces = fill_nonces(doc.html, k_style_nonce_placeholder, nonce);
    if (!nonces) return nonces.error();
    add_sources(map, "style-src", *nonces, style_hashes);
  }
  doc.policy = serialize_csp(map);
  return doc;
}

}  // namespace kestrel
