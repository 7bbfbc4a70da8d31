/*
 * Compares the embedded frontend store with the source files on disk, then follows it into the
 * served responses. The helpers read a source file, turn bytes into a CSP hash source and pick one
 * directive out of a policy. The hash tests build on each other: line endings are pinned because a
 * changed byte changes the script's hash, the store must report that hash, and the served start
 * page must carry it in its policy.
 */
#include "frontend/frontend.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/asset_serving.hpp"

namespace {

const std::string k_frontend_dir = KESTREL_TEST_DATA_DIR "/../../src";

// Binary mode keeps carriage returns on platforms that would translate them. A file that can't be
// opened yields an empty string, not an error. Keys start with a slash, so they are appended to
// the directory as they are.
std::string read_source(std::string_view key) {
  std::ifstream in(k_frontend_dir + std::string(key), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string sha256_source(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  // A SHA-256 digest of 32 bytes becomes 44 base64 characters plus a terminating NUL, which fits
  // in 64. The returned length leaves the NUL out.
  unsigned char b64[64];
  const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

// Splits the policy at semicolons and returns the words after the first directive whose name
// matches exactly. For "a 'self'; b x y" and the name b this gives x and y. A missing directive
// and one without sources both give an empty list.
std::vector<std::string> directive(const std::string& policy, std::string_view name) {
  std::istringstream in(policy);
  for (std::string part; std::getline(in, part, ';');) {
    std::istringstream words(part);
    std::string first;
    words >> first;
    if (first != name) continue;
    std::vector<std::string> sources;
    for (std::string s; words >> s;) sources.push_back(s);
    return sources;
  }
  return {};
}

TEST(FrontendStore, HoldsTheFiveFilesAsWholeBrotliStreams) {
  const auto store = velmora::make_frontend_store();
  const std::vector<std::string> keys = {"/assets/shell-logo.svg", "/assets/javascript.svg",
                                         "/index.html", "/styles.css", "/main.js"};
  // The entries must come in the same order as the keys, since the loop pairs them by index; the
  // size is asserted first so that no index runs past the end.
  const auto entries = store->list_entries();
  ASSERT_EQ(entries.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i]);
    EXPECT_EQ(entries[i].key, keys[i]);
    ASSERT_FALSE(entries[i].stored.empty());
    EXPECT_EQ(static_cast<unsigned char>(entries[i].stored[0]), 0x1B);  // 22-bit window
    const std::string source = read_source(keys[i]);
    ASSERT_FALSE(source.empty());
    // The entry holds compressed bytes, but lookup has to return the plain source.
    EXPECT_EQ(store->lookup(keys[i]), source);
  }
}

TEST(FrontendStore, KeepsTheLineEndingsTheHashesDependOn) {
  enum class Breaks { lf, crlf, none };
  struct Case {
    std::string key;
    Breaks breaks;
    bool final_newline;
  };
  const std::vector<Case> cases = {
      {"/index.html", Breaks::lf, false},          {"/main.js", Breaks::crlf, true},
      {"/styles.css", Breaks::crlf, true},         {"/assets/shell-logo.svg", Breaks::crlf, true},
      {"/assets/javascript.svg", Breaks::none, false},
  };
  for (const Case& c : cases) {
    const std::string text = read_source(c.key);
    std::size_t lf = 0, cr = 0, crlf = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') ++cr;
      // The increment sits inside the condition: it is never zero, so it counts each line feed and
      // lets the check for a preceding carriage return go on. "a\r\nb\n" gives lf 2, cr 1 and crlf
      // 1.
      if (text[i] == '\n' && ++lf && i > 0 && text[i - 1] == '\r') ++crlf;
    }
    EXPECT_EQ(lf == 0, c.breaks == Breaks::none) << c.key;
    // Together with the next check this rules out mixed endings: in a CRLF file each line feed has
    // its carriage return and no carriage return stands alone.
    EXPECT_EQ(cr, c.breaks == Breaks::crlf ? lf : 0) << c.key;
    EXPECT_EQ(crlf, cr) << c.key;
    EXPECT_EQ(!text.empty() && text.back() == '\n', c.final_newline) << c.key;
  }
}

TEST(FrontendStore, HashesTheScriptAndTheStartPagesEmptyScriptElement) {
  const auto store = velmora::make_frontend_store();
  const std::string script_hash = sha256_source(read_source("/main.js"));
  const std::string empty_hash = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
  // Checks the helper against a fixed value before its results are used as expectations.
  ASSERT_EQ(sha256_source(""), empty_hash);
  const auto sources = [&](std::string_view key) {
    std::vector<std::string> out;
    for (const kestrel::PolicyHash& h : store->csp_hashes_for(key)) {
      EXPECT_EQ(h.kind, kestrel::HashKind::script);
      out.emplace_back(h.source);
    }
    return out;
  };
  // Order counts in this comparison: the script's hash comes first, and the start page adds the
  // empty element's hash after it.
  EXPECT_EQ(sources("/index.html"), (std::vector<std::string>{script_hash, empty_hash}));
  EXPECT_EQ(sources("/styles.css"), (std::vector<std::string>{script_hash}));
}

TEST(FrontendStore, ServesTheStartPageWithItsHashesAddedToScriptSrc) {
  const auto store = velmora::make_frontend_store();
  kestrel::SecurityPolicy security;
  // script-src already has sources and stands between other directives, so the test can tell
  // appending from replacing and from writing into a neighbour.
  security.csp = std::string(
      "default-src 'self'; style-src 'self' 'unsafe-inline'; "
      "script-src 'self' 'unsafe-inline' 'unsafe-eval'; font-src 'self' data:; "
      "img-src 'self' data:; connect-src 'self' https://control.example;");
  const auto serve = [&](std::string_view path) {
    // The callback returns a constant 0, which keeps the responses repeatable.
    return kestrel::serve_local_asset(*store, security, "kestrel://localhost" + std::string(path),
                                      "kestrel://localhost", "kestrel://localhost",
                                      []() -> kestrel::Result<std::uint64_t> { return std::uint64_t{0}; });
  };
  // Returns the first header with exactly this name, or an empty string if there is none.
  const auto header = [](const kestrel::AssetResponse& r, std::string_view name) {
    for (const auto& [n, v] : r.headers) {
      if (n == name) return v;
    }
    return std::string();
  };

  const kestrel::AssetResponse page = serve("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, read_source("/index.html"));
  EXPECT_EQ(header(page, "Content-Type"), "text/html");
  const std::string policy = header(page, "Content-Security-Policy");
  EXPECT_EQ(directive(policy, "script-src"),
            (std::vector<std::string>{"'self'", "'unsafe-inline'", "'unsafe-eval'",
                                      sha256_source(read_source("/main.js")),
                                      sha256_source("")}));
  // The other directives must come through without the hashes.
  EXPECT_EQ(directive(policy, "style-src"),
            (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
  EXPECT_EQ(directive(policy, "connect-src"),
            (std::vector<std::string>{"'self'", "https://control.example"}));

  const std::vector<std::pair<std::string, std::string>> types = {
      {"/main.js", "text/javascript"},
      {"/styles.css", "text/css"},
      {"/assets/shell-logo.svg", "image/svg+xml"},
      {"/assets/javascript.svg", "image/svg+xml"},
  };
  for (const auto& [path, type] : types) {
    const kestrel::AssetResponse r = serve(path);
    EXPECT_EQ(r.body, read_source(path)) << path;
    EXPECT_EQ(header(r, "Content-Type"), type) << path;
    // The policy belongs to the start page alone; for these assets the header must be absent or
    // empty.
    EXPECT_EQ(header(r, "Content-Security-Policy"), "") << path;
  }
}

}  // namespace
