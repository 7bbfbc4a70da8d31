#pragma once
// Answers a web view's request for the private local origin from an asset
// provider: status, headers and body, with the configured content security
// policy on HTML documents. Platform-free; the backend's scheme handler
// turns the result into its own response object.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/csp.hpp"
#include "kestrel/assets.hpp"
#include "kestrel/configuration.hpp"
#include "kestrel/platform.hpp"
#include "kestrel/url.hpp"

namespace kestrel {

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The policy documents of HTML assets that drew no nonce: those are the
// same for every request, so each is built once. An entry serves only the
// bytes it was built from, so a provider whose files change (a development
// folder) is never answered with a stale page. One per shell; safe to share
// between threads.
class PolicyDocumentCache {
 public:
  std::optional<PolicyDocument> find(std::string_view key, std::string_view source) const;
  void keep(std::string key, std::string source, PolicyDocument document);

 private:
  struct Entry {
    std::string source;  // the decoded asset the document was built from
    PolicyDocument document;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> documents_;
};

// `request_url` is the full URL; its path is the text after `local_origin`
// up to the first "?" or "#" (empty when the URL is not at that origin).
// `window_origin` goes into Access-Control-Allow-Origin; `nonce` yields
// one fresh random number per nonce placeholder of an HTML document; when it
// fails the document is not served (status 500) rather than served with a
// guessable nonce. With a `cache`, a document that drew no nonce is built
// once and served from it afterwards.
AssetResponse serve_local_asset(const AssetProvider& assets, const SecurityPolicy& security,
                                std::string_view request_url, std::string_view local_origin,
                                std::string_view window_origin, const NonceSource& nonce,
                                PolicyDocumentCache* cache = nullptr);

// How a private scheme appears as an origin: "<scheme>://localhost" where
// the web view registers custom schemes (WebKitGTK), or
// "http(s)://<scheme>.localhost" where it serves them under http (WebView2).
std::string private_scheme_origin(std::string_view scheme, PrivateOriginForm form, bool https);

// The origin a web view's local responses name in Access-Control-Allow-
// Origin, from the URL the web view was created with: "null" for data: and
// for http(s) without a host; scheme://host[:port] for http(s); any other
// scheme is a private one.
std::string window_origin_for(const Url& url, PrivateOriginForm form, bool https);

}  // namespace kestrel
