/*
 * Checks how serve_local_asset turns a request URL, an asset provider and a security policy into a
 * status, headers and body, and how window_origin_for reduces a URL to an origin. The fixture
 * serves a small front end from an embedded store; the other serving tests use an empty store, a
 * store with one page, or a provider whose page changes, to reach the error, nonce and cache
 * paths. The nonce source is passed in with each request, so a test decides whether a draw is
 * forbidden, fails or gives a known number.
 */
#include "core/asset_serving.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kestrel/embedded_asset_store.hpp"
#include "unit/core/stored_brotli.hpp"

namespace {

using kestrel::AssetResponse;
using kestrel::PrivateOriginForm;
using kestrel::SecurityPolicy;
using test_support::stored_brotli;

// The two origins differ on purpose: assets live under the first, while
// Access-Control-Allow-Origin must name the second, so mixing them up fails the tests.
constexpr std::string_view k_origin = "kestrel://localhost";
constexpr std::string_view k_window_origin = "https://app.example";
const std::string k_page = "<!doctype html><title>start</title>";
const std::string k_css = "body { margin: 0; }";
const std::string k_js = "export {};";
const std::string k_svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";

// Names are matched exactly, case included, and the first match wins. An absent header gives
// nullopt, which keeps it apart from a header with an empty value.
std::optional<std::string> header(const AssetResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return std::nullopt;
}

// For requests that must not draw a nonce: a call fails the test at once, and the error returned
// gives the caller a valid Result to go on with.
kestrel::Result<std::uint64_t> no_nonce() {
  ADD_FAILURE() << "no nonce expected";
  return kestrel::Error{"no nonce expected"};
}

// A small front end: a start page, its style sheet, script and image.
class ServingTest : public ::testing::Test {
 protected:
  ServingTest()
      : streams_{stored_brotli(k_page), stored_brotli(k_css), stored_brotli(k_js),
                 stored_brotli(k_svg)},
        entries_{{"/index.html", streams_[0]},
                 {"/styles.css", streams_[1]},
                 {"/main.js", streams_[2]},
                 {"/logo.svg", streams_[3]}},
        store_(kestrel::EmbeddedAssetTable{entries_, hashes_, {}}) {
    // The closing semicolon is deliberate: the policy sent has none, and the store's script hash
    // is added to script-src, giving `script-src 'self' 'sha256-js'`.
    security_.csp = std::string("default-src 'self'; script-src 'self';");
  }

  // Reads security_ at the time of the call, so a test changes the policy first and then serves.
  AssetResponse serve(std::string_view url) const {
    return kestrel::serve_local_asset(store_, security_, url, k_origin, k_window_origin, no_nonce);
  }

  // Members are initialised in the order declared here, so the streams, entries and hashes must
  // stay above store_, which is built from them.
  std::string streams_[4];
  kestrel::AssetEntry entries_[4];
  const kestrel::PolicyHash hashes_[1] = {{kestrel::HashKind::script, "'sha256-js'"}};
  kestrel::EmbeddedAssetStore store_;
  SecurityPolicy security_;
};

TEST_F(ServingTest, AnswersEveryRequestFromTheStore) {
  const std::string policy = "default-src 'self'; script-src 'self' 'sha256-js'";
  struct Case {
    std::string url;
    std::string content_type;
    std::string body;
    bool has_policy;
  };
  // Query and fragment are cut in either order, so `?v=2#top` and `#a?b` both reach the style
  // sheet. Paths are case-sensitive, hence the fallback for STYLES.CSS. The policy goes with the
  // start page and not with the content type: missing.svg is labelled as an image and still
  // carries it.
  const std::vector<Case> cases = {
      {"kestrel://localhost", "text/html", k_page, true},
      {"kestrel://localhost/", "text/html", k_page, true},
      {"kestrel://localhost/index.html", "text/html", k_page, true},
      {"kestrel://localhost/styles.css?v=2#top", "text/css", k_css, false},
      {"kestrel://localhost/styles.css#a?b", "text/css", k_css, false},
      {"kestrel://localhost/main.js", "text/javascript", k_js, false},
      {"kestrel://localhost/logo.svg", "image/svg+xml", k_svg, false},
      // Fallbacks serve the start page; the signature decides unless the
      // path asked for an .svg.
      {"kestrel://localhost/missing.js", "text/html", k_page, true},
      {"kestrel://localhost/missing.svg", "image/svg+xml", k_page, true},
      {"kestrel://localhost/STYLES.CSS", "text/html", k_page, true},
      {"kestrel://localhost/?page=styles.css", "text/html", k_page, true},
      // Not at the local origin: the empty path.
      {"https://app.example/styles.css", "text/html", k_page, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const AssetResponse r = serve(c.url);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(header(r, "Content-Type"), c.content_type);
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), std::string(k_window_origin));
    // Comparing optionals also checks that the header is absent from the style sheet, script and
    // image.
    EXPECT_EQ(header(r, "Content-Security-Policy"),
              c.has_policy ? std::optional<std::string>(policy) : std::nullopt);
  }
}

// The store still holds its script hash here, so a hash alone must not bring a policy header into
// being.
TEST_F(ServingTest, ServesHtmlWithoutPolicyHeaderWhenNoneIsConfigured) {
  security_.csp.reset();
  const AssetResponse r = serve("kestrel://localhost/");
  EXPECT_EQ(r.body, k_page);
  EXPECT_EQ(header(r, "Content-Security-Policy"), std::nullopt);
}

// The whole list is compared, so order counts and an extra header fails, such as a policy on a
// script.
TEST_F(ServingTest, PutsConfiguredHeadersFirst) {
  security_.headers.emplace();
  security_.headers->x_content_type_options = "nosniff";
  security_.headers->cross_origin_opener_policy = "same-origin";
  const AssetResponse r = serve("kestrel://localhost/main.js");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Cross-Origin-Opener-Policy", "same-origin"},
      {"X-Content-Type-Options", "nosniff"},
      {"Access-Control-Allow-Origin", std::string(k_window_origin)},
      {"Content-Type", "text/javascript"},
  };
  EXPECT_EQ(r.headers, expected);
}

// With no start page to fall back on, the request fails with 500. The message names the path
// without its leading slash and query, and no policy header is sent although one is configured.
TEST(AssetServing, AnswersAMissingAssetWithItsErrorText) {
  const kestrel::EmbeddedAssetStore empty{kestrel::EmbeddedAssetTable{}};
  SecurityPolicy security;
  security.csp = std::string("default-src 'self'");
  const AssetResponse r = kestrel::serve_local_asset(
      empty, security, "kestrel://localhost/styles.css?v=2", k_origin, "null", no_nonce);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "asset not found: styles.css");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "null"}};
  EXPECT_EQ(r.headers, expected);
}

// A page that needs a nonce is not served when the random source fails: a
// fixed fallback value would be one an attacker can write into a script.
TEST(AssetServing, RefusesAPageWhoseNonceCannotBeDrawn) {
  // The placeholder in the page is what makes serving it draw a nonce.
  const std::string page = "<script nonce=\"" + std::string(kestrel::k_script_nonce_placeholder) + "\"></script>";
  const std::string stored = stored_brotli(page);
  const kestrel::AssetEntry entries[] = {{"/index.html", stored}};
  const kestrel::EmbeddedAssetStore store{kestrel::EmbeddedAssetTable{entries, {}, {}}};
  SecurityPolicy security;
  security.csp = std::string("default-src 'self'");
  const kestrel::NonceSource failing = []() -> kestrel::Result<std::uint64_t> {
    return kestrel::Error{"getrandom failed (os error 38)"};
  };
  const AssetResponse r = kestrel::serve_local_asset(store, security, "kestrel://localhost/", k_origin, "null", failing);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "failed to draw a policy nonce: getrandom failed (os error 38)");
  EXPECT_EQ(header(r, "Content-Type"), "text/plain");
  EXPECT_EQ(header(r, "Content-Security-Policy"), std::nullopt);

  // Only the source changes from the failing request, so the 500 above came from the draw. The
  // number replaces the placeholder in decimal.
  const kestrel::NonceSource working = []() -> kestrel::Result<std::uint64_t> { return std::uint64_t{42}; };
  const AssetResponse ok = kestrel::serve_local_asset(store, security, "kestrel://localhost/", k_origin, "null", working);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "<script nonce=\"42\"></script>");
}

// A cached page is served as it would be without the cache; a page that
// draws nonces is never cached, so each response has fresh ones.
// A provider whose one page can change between requests (a development
// folder) and that counts how often a policy is built for it.
class ChangingPageProvider final : public kestrel::AssetProvider {
 public:
  std::string page;
  // Mutable because csp_hashes_for is const; one call there stands for one policy build.
  mutable int policy_builds = 0;

  std::optional<std::string> lookup(std::string_view) const override { return page; }
  std::vector<kestrel::AssetEntry> list_entries() const override { return {}; }
  std::vector<kestrel::PolicyHash> csp_hashes_for(std::string_view) const override {
    ++policy_builds;
    return {};
  }
  // Any path resolves to the one page, so only its bytes can tell requests apart.
  kestrel::Result<kestrel::ResolvedAsset> resolve_path(std::string_view) const override {
    return kestrel::ResolvedAsset{"/index.html", "/index.html", page};
  }
  void set_diagnostics(kestrel::DiagnosticsSink) override {}
};

TEST(AssetServing, BuildsADocumentWithoutNonceOnceForTheSameBytes) {
  ChangingPageProvider provider;
  SecurityPolicy security;
  security.csp = std::string("default-src 'self'");
  // Counts draws across the whole test. The first nonce page below gets 1, which also shows that
  // the earlier pages drew none.
  std::uint64_t next = 0;
  const kestrel::NonceSource counting = [&]() -> kestrel::Result<std::uint64_t> { return ++next; };
  kestrel::PolicyDocumentCache cache;
  const auto serve = [&](kestrel::PolicyDocumentCache* with) {
    return kestrel::serve_local_asset(provider, security, "kestrel://localhost/index.html", k_origin, "null",
                                      counting, with);
  };

  provider.page = k_page;
  const AssetResponse plain = serve(nullptr);
  // The uncached baseline built a policy too; resetting here leaves only the cached requests in
  // the count.
  provider.policy_builds = 0;
  for (int i = 0; i < 3; ++i) {
    const AssetResponse cached = serve(&cache);
    EXPECT_EQ(cached.body, plain.body);
    EXPECT_EQ(cached.headers, plain.headers);
  }
  EXPECT_EQ(provider.policy_builds, 1);

  // Changed bytes are built afresh, never answered from the old entry.
  provider.page = "<!doctype html><title>changed</title>";
  EXPECT_NE(serve(&cache).body, plain.body);
  EXPECT_EQ(provider.policy_builds, 2);

  // A page with a nonce is built on every request, each with its own nonce.
  provider.page = "<script nonce=\"" + std::string(kestrel::k_script_nonce_placeholder) + "\"></script>";
  const AssetResponse first = serve(&cache);
  const AssetResponse second = serve(&cache);
  EXPECT_EQ(first.body, "<script nonce=\"1\"></script>");
  EXPECT_EQ(second.body, "<script nonce=\"2\"></script>");
  // The provider gives no hashes, so the policies can differ only through their nonces.
  EXPECT_NE(header(first, "Content-Security-Policy"), header(second, "Content-Security-Policy"));
}

TEST(AssetServing, DerivesTheWindowOriginFromTheCreationUrl) {
  struct Case {
    std::string url;
    PrivateOriginForm form;
    bool https;
    std::string origin;
  };
  const std::vector<Case> cases = {
      {"https://app.example/#/square?lang=en", PrivateOriginForm::custom_scheme, false,
       "https://app.example"},
      {"http://127.0.0.1:8080/page", PrivateOriginForm::custom_scheme, false,
       "http://127.0.0.1:8080"},
      {"https://APP.example:443/", PrivateOriginForm::custom_scheme, false, "https://app.example"},
      {"http://[::1]:81/", PrivateOriginForm::custom_scheme, false, "http://[::1]:81"},
      {"kestrel://localhost/index.html", PrivateOriginForm::custom_scheme, false,
       "kestrel://localhost"},
      {"kestrel://localhost/index.html", PrivateOriginForm::localhost_subdomain, false,
       "http://kestrel.localhost"},
      {"kestrel://localhost/index.html", PrivateOriginForm::localhost_subdomain, true,
       "https://kestrel.localhost"},
      {"about:blank", PrivateOriginForm::custom_scheme, false, "about://localhost"},
      {"data:text/html,hi", PrivateOriginForm::custom_scheme, false, "null"},
      {"data:text/html,hi", PrivateOriginForm::localhost_subdomain, true, "null"},
  };
  for (const Case& c : cases) {
    const auto url = kestrel::Url::parse(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    EXPECT_EQ(kestrel::window_origin_for(*url, c.form, c.https), c.origin) << c.url;
  }
}

}  // namespace
