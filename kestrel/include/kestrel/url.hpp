#pragma once
// WHATWG URL: parsing (with an optional base), serialisation and the
// component getters of the URL Standard's API.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/result.hpp"

namespace kestrel {

class Url {
 public:
  // Parses `input` against `base` (may be null). On failure the error text
  // names the parser's failure kind, e.g. "relative URL without a base".
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);
  static Result<Url> parse(std::string_view input, std::string_view base);

  // Serialisation and the API getters, as the URL Standard defines them.
  std::string href() const;
  std::string origin() const;          // "null" for opaque origins
  std::string protocol() const;        // scheme + ":"
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  std::string host() const;            // hostname, plus ":" port when present
  std::string hostname() const;        // serialised host, "" when none
  std::string port() const;            // "" when none
  std::string pathname() const;
  std::string search() const;          // "" or "?" + query
  std::string hash() const;            // "" or "#" + fragment

  // Raw components.
  const std::string& scheme() const { return scheme_; }
  bool has_host() const { return host_.has_value(); }
  std::optional<std::uint16_t> port_number() const { return port_; }
  bool has_opaque_path() const { return opaque_path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool is_special() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

 private:
  friend class UrlParser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialised host
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::vector<std::string> path_;    // segments; one element when opaque
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace kestrel
