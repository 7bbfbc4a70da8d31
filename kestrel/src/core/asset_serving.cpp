/*
 * Turns a web view's request URL into a complete response: the path is cut out of the URL, the
 * provider resolves it to an asset, and HTML goes through the content security policy step while
 * other bytes are sent as they are. A failure of either step becomes a plain-text 500 response. A
 * mutex-guarded cache, passed in by the caller, lets HTML that drew no nonce skip the policy step
 * on later requests. Two string helpers derive the origin that the responses name.
 */
#include "core/asset_serving.hpp"

#include "core/csp.hpp"
#include "core/mime_sniff.hpp"

namespace kestrel {

namespace {

std::string_view request_path(std::string_view url, std::string_view origin) {
  if (!url.starts_with(origin)) return {};
  std::string_view rest = url.substr(origin.size());
  return rest.substr(0, rest.find_first_of("?#"));
}

void add_configured_headers(const SecurityPolicy& security, AssetResponse& response) {
  if (!security.headers) return;
  const AdditionalResponseHeaders& h = *security.headers;
  const std::pair<const char*, const std::optional<std::string>*> fields[] = {
      {"Access-Control-Allow-Credentials", &h.access_control_allow_credentials},
      {"Access-Control-Allow-Headers", &h.access_control_allow_headers},
      {"Access-Control-Allow-Methods", &h.access_control_allow_methods},
      {"Access-Control-Expose-Headers", &h.access_control_expose_headers},
      {"Access-Control-Max-Age", &h.access_control_max_age},
      {"Cross-Origin-Embedder-Policy", &h.cross_origin_embedder_policy},
      {"Cross-Origin-Opener-Policy", &h.cross_origin_opener_policy},
      {"Cross-Origin-Resource-Policy", &h.cross_origin_resource_policy},
      {"Permissions-Policy", &h.permissions_policy},
      {"Timing-Allow-Origin", &h.timing_allow_origin},
      {"X-Content-Type-Options", &h.x_content_type_options},
  };
  for (const auto& [name, value] : fields) {
    // `value` points to an optional, so `*value` tests whether the header is configured and
    // `**value` is its text. A header set to an empty string is still sent.
    if (*value) response.headers.emplace_back(name, **value);
  }
}

// Names the window's origin here too, because a cross-origin script could otherwise not read the
// status or text of the error.
AssetResponse server_error(std::string text, std::string_view window_origin) {
  AssetResponse response;
  response.status = 500;
  response.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", std::string(window_origin)}};
  response.body = std::move(text);
  return response;
}

// The served document and its policy: from the cache when built before from
// the same bytes, else built, and kept when it drew no nonce.
Result<PolicyDocument> policy_document(const AssetProvider& assets, const SecurityPolicy& security,
                                       const ResolvedAsset& asset, const NonceSource& nonce,
                                       PolicyDocumentCache* cache) {
  if (cache != nullptr) {
    if (auto kept = cache->find(asset.key, asset.bytes)) return std::move(*kept);
  }
  bool drew_nonce = false;
  // Wraps the caller's source to notice a draw. The flag is set before `nonce()` runs, so a failed
  // draw counts as well. The captures are references to locals, so the wrapper must not outlive
  // this call.
  const NonceSource counted = [&] {
    drew_nonce = true;
    return nonce();
  };
  const std::vector<PolicyHash> hashes = assets.csp_hashes_for(asset.key);
  Result<PolicyDocument> doc = apply_csp(asset.bytes, security, hashes, counted);
  // Keeping a document that holds a nonce would hand the same nonce to later requests. `*doc` is
  // passed as a copy because `doc` itself is still returned below.
  if (doc && cache != nullptr && !drew_nonce) cache->keep(asset.key, asset.bytes, *doc);
  return doc;
}

}  // namespace

std::optional<PolicyDocument> PolicyDocumentCache::find(std::string_view key, std::string_view source) const {
  std::lock_guard lock(mutex_);
  const auto found = documents_.find(key);
  if (found == documents_.end() || found->second.source != source) return std::nullopt;
  // The copy is made while the lock is held, so the caller may move from it and another thread may
  // replace the entry.
  return found->second.document;
}

void PolicyDocumentCache::keep(std::string key, std::string source, PolicyDocument document) {
  std::lock_guard lock(mutex_);
  // Replaces the older entry of the same key, so a file that is edited often takes up one entry,
  // not one per version.
  documents_.insert_or_assign(std::move(key), Entry{std::move(source), std::move(document)});
}

AssetResponse serve_local_asset(const AssetProvider& assets, const SecurityPolicy& security,
                                std::string_view request_url, std::string_view local_origin,
                                std::string_view window_origin, const NonceSource& nonce,
                                PolicyDocumentCache* cache) {
  Result<ResolvedAsset> resolved = assets.resolve_path(request_path(request_url, local_origin));
  if (!resolved) return server_error(resolved.error().message, window_origin);

  AssetResponse response;
  ResolvedAsset& asset = resolved.value();
  std::optional<std::string> policy;
  // The key that matched decides, not the path asked for: a fallback to
  // the start page is served as the start page.
  if (asset.key.ends_with(".html")) {
    Result<PolicyDocument> doc = policy_document(assets, security, asset, nonce, cache);
    if (!doc) return server_error(doc.error().message, window_origin);
    response.body = std::move(doc->html);
    policy = std::move(doc->policy);
  } else {
    response.body = std::move(asset.bytes);
  }

  add_configured_headers(security, response);
  response.headers.emplace_back("Access-Control-Allow-Origin", window_origin);
  // The content type is worked out from the final body, so this must follow the moves above.
  response.headers.emplace_back("Content-Type", content_type_for(response.body, asset.path));
  if (policy) response.headers.emplace_back("Content-Security-Policy", std::move(*policy));
  return response;
}

std::string window_origin_for(const Url& url, PrivateOriginForm form, bool https) {
  const std::string& scheme = url.scheme();
  if (scheme == "data") return "null";
  if (scheme == "http" || scheme == "https") {
    const std::string host = url.hostname();
    if (host.empty()) return "null";
    const std::string port = url.port();
    return scheme + "://" + host + (port.empty() ? "" : ":" + port);
  }
  return private_scheme_origin(scheme, form, https);
}

std::string private_scheme_origin(std::string_view scheme, PrivateOriginForm form, bool https) {
  if (form == PrivateOriginForm::custom_scheme) return std::string(scheme) + "://localhost";
  return std::string(https ? "https" : "http") + "://" + std::string(scheme) + ".localhost";
}

}  // namespace kestrel
