/*
 * Tests the embedded asset store from two free functions up to whole requests. store_key_for turns
 * a path into a table key and decode_brotli unpacks one stored stream, and both are checked alone
 * against tables of cases. The store tests then build a Fixture, which compresses a few plain
 * texts into a table, and compare what resolve_path and lookup return with the texts it kept. The
 * last tests cover the listing, the policy hashes, the debug lines and the error for a table where
 * no fallback can match.
 */
#include "kestrel/embedded_asset_store.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "unit/core/stored_brotli.hpp"

namespace {

using kestrel::AssetEntry;
using kestrel::DocumentHashes;
using kestrel::EmbeddedAssetStore;
using kestrel::EmbeddedAssetTable;
using kestrel::HashKind;
using kestrel::PolicyHash;
using test_support::stored_brotli;

// A store of a few small files; "/broken.css" holds bytes that are no
// Brotli stream, and "/big.bin" spans several decoder steps.
class Fixture {
 public:
  Fixture() {
    std::string big;
    // Yields "0,1,2," and so on. The numbers below 1000 take 3,890 bytes and each later one takes
    // 5, so the loop ends after "2221," at exactly 10,000 bytes. Since the text never repeats
    // itself, a lost or swapped piece shows up in the comparison.
    for (int i = 0; big.size() < 10'000; ++i) big += std::to_string(i) + ',';
    plain_ = {
        {"/index.html", "<!doctype html><p>home</p>"},
        {"/about.html", "<p>about</p>"},
        {"/docs/index.html", "<p>docs</p>"},
        {"/assets/javascript.svg", "<svg/>"},
        {"/50%off.txt", "sale"},
        {"/caf\xC3\xA9.txt", "coffee"},
        {"/big.bin", big},
    };
    // plain_ is a map, so these streams come out in key order. "/broken.css" is appended after
    // them and follows "/index.html", so the table as a whole is not sorted and the listing test
    // can tell table order from key order.
    for (const auto& [key, text] : plain_) streams_.emplace_back(key, stored_brotli(text, 3000));
    // This key is kept out of plain_, as it has no decoded text to compare with.
    streams_.emplace_back("/broken.css", "\x1B\xFF\xFF\xFF\xFF");
    // The entries are made in a second pass, when streams_ has stopped growing. Strings move when
    // their vector reallocates, so an entry made during the first pass could refer to bytes that
    // have since moved.
    for (const auto& [key, stream] : streams_) entries_.push_back({key, stream});
  }

  // Each test that uses a fixture declares it before its store, so the vectors and arrays behind
  // the table outlive the store.
  EmbeddedAssetStore store() const { return EmbeddedAssetStore(table()); }
  EmbeddedAssetTable table() const { return {entries_, global_, documents_}; }
  const std::map<std::string, std::string>& plain() const { return plain_; }

 private:
  std::map<std::string, std::string> plain_;
  std::vector<std::pair<std::string, std::string>> streams_;
  std::vector<AssetEntry> entries_;
  // The single quotes belong to the source text, as a Content-Security-Policy header writes hash
  // sources.
  const PolicyHash global_[1] = {{HashKind::script, "'sha256-global'"}};
  const PolicyHash index_[2] = {{HashKind::script, "'sha256-index'"},
                                {HashKind::style, "'sha256-style'"}};
  // Declared after index_, which its initialiser uses, because members are initialised in
  // declaration order. Only "/index.html" has hashes of its own, so any other key shows the global
  // ones alone.
  const DocumentHashes documents_[1] = {{"/index.html", index_}};
};

// A key starts with "/" and joins the path's components with "/". Both slashes separate, runs of
// them collapse and "." components vanish, but ".." is kept and never climbs. A drive such as "C:"
// becomes a component of its own, even in "C:index.html". A leading server and share pair stays as
// written, with its own separators, while "\\server" without a share is reduced to "/server".
// Letter case is kept.
TEST(StoreKey, FollowsWindowsPathRules) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"", "/"},
      {"/", "/"},
      {"\\", "/"},
      {"assets\\javascript.svg", "/assets/javascript.svg"},
      {"assets//javascript.svg", "/assets/javascript.svg"},
      {"assets/\\/javascript.svg", "/assets/javascript.svg"},
      {"./assets/./javascript.svg", "/assets/javascript.svg"},
      {"index.html/", "/index.html"},
      {"a/../index.html", "/a/../index.html"},
      {"../index.html", "/../index.html"},
      {"...", "/..."},
      {"C:\\Windows\\win.ini", "/C:/Windows/win.ini"},
      {"C:index.html", "/C:/index.html"},
      {"\\\\server\\share\\file.txt", "/\\\\server\\share/file.txt"},
      {"//server/share/file.txt", "///server/share/file.txt"},
      {"\\\\server", "/server"},
      {"\\\\server\\", "/server"},
      {"Index.HTML", "/Index.HTML"},
  };
  for (const auto& [path, key] : cases) {
    EXPECT_EQ(kestrel::store_key_for(path), key) << "path: " << path;
  }
}

TEST(DecodeBrotli, AcceptsExactlyOneCompleteStream) {
  std::string big(20'000, '\0');
  // The bytes run through all 251 values from 0 to 250 before repeating, zero bytes included. A
  // dropped or repeated piece would shift the pattern unless its length were a multiple of 251.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  const std::string hello = stored_brotli("hello");
  struct Case {
    const char* name;
    std::string stored;
    // No value means the bytes were refused. That differs from an empty string: a stream of empty
    // content decodes to "", while no bytes at all are no stream.
    std::optional<std::string> decoded;
  };
  const std::vector<Case> cases = {
      {"small", hello, "hello"},
      {"empty content", stored_brotli(""), ""},
      {"many steps in and out", stored_brotli(big, 5000), big},
      {"no bytes", "", std::nullopt},
      {"truncated", hello.substr(0, hello.size() - 1), std::nullopt},
      {"bytes after the end", hello + "x", std::nullopt},
      {"garbage", "\x1B\xFF\xFF\xFF\xFF", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kestrel::decode_brotli(c.stored), c.decoded) << c.name;
  }
}

// One slash is dropped from each end of the request, percent escapes are decoded, and an empty
// result becomes "index.html". The path is then tried as it is, with ".html" added, with
// "/index.html" added, and last as plain "index.html". So "/docs" ends at "/docs/index.html",
// while "/assets", which has no index, ends at "/index.html".
TEST(EmbeddedAssetStore, ResolvesRequestPathsThroughTheFallbacks) {
  const Fixture fixture;
  const EmbeddedAssetStore store = fixture.store();
  struct Case {
    std::string request;
    std::string path;  // the normalised path
    std::string key;   // the key that matched
  };
  // An escape without two hex digits stays as text, as in "50%off.txt", and decoded bytes that are
  // not UTF-8 become U+FFFD. Several rows reach "/index.html" only through the last fallback:
  // "a/../index.html" because ".." is not resolved, and "/broken.css" because its stream does not
  // decode.
  const std::vector<Case> cases = {
      {"/", "index.html", "/index.html"},
      {"", "index.html", "/index.html"},
      {"/index.html", "index.html", "/index.html"},
      {"/index.html/", "index.html", "/index.html"},
      {"/index.html//", "index.html/", "/index.html"},
      {"//index.html", "/index.html", "/index.html"},
      {"/about", "about", "/about.html"},
      {"/docs", "docs", "/docs/index.html"},
      {"/docs/", "docs", "/docs/index.html"},
      {"/assets", "assets", "/index.html"},
      {"/Index.html", "Index.html", "/index.html"},
      {"/assets%2Fjavascript.svg", "assets/javascript.svg", "/assets/javascript.svg"},
      {"/assets%5cjavascript.svg", "assets\\javascript.svg", "/assets/javascript.svg"},
      {"/assets\\javascript.svg", "assets\\javascript.svg", "/assets/javascript.svg"},
      {"/assets//./javascript.svg", "assets//./javascript.svg", "/assets/javascript.svg"},
      {"/50%off.txt", "50%off.txt", "/50%off.txt"},
      {"/50%25off.txt", "50%off.txt", "/50%off.txt"},
      {"/x%4", "x%4", "/index.html"},
      {"/x%", "x%", "/index.html"},
      {"/caf%C3%A9.txt", "caf\xC3\xA9.txt", "/caf\xC3\xA9.txt"},
      {"/caf%c3%a9.txt", "caf\xC3\xA9.txt", "/caf\xC3\xA9.txt"},
      {"/caf%C3.txt", "caf\xEF\xBF\xBD.txt", "/index.html"},
      {"/caf%E9.txt", "caf\xEF\xBF\xBD.txt", "/index.html"},
      {"/a/../index.html", "a/../index.html", "/index.html"},
      {"/broken.css", "broken.css", "/index.html"},
      {"/big.bin", "big.bin", "/big.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("request: " + c.request);
    const auto resolved = store.resolve_path(c.request);
    ASSERT_TRUE(resolved.ok()) << resolved.error().message;
    EXPECT_EQ(resolved->path, c.path);
    EXPECT_EQ(resolved->key, c.key);
    // at() throws for a key missing from plain_, so an expected key must name one of the plain
    // texts.
    EXPECT_EQ(resolved->bytes, fixture.plain().at(c.key));
  }
}

// lookup neither normalises nor falls back, so the caller must pass the exact key: a missing
// leading slash, a trailing slash or another letter case finds nothing. A stream that does not
// decode gives the same answer as an unknown key.
TEST(EmbeddedAssetStore, LookupIsExactAndTreatsUndecodableEntriesAsAbsent) {
  const Fixture fixture;
  const EmbeddedAssetStore store = fixture.store();
  EXPECT_EQ(store.lookup("/about.html"), "<p>about</p>");
  EXPECT_EQ(store.lookup("/big.bin"), fixture.plain().at("/big.bin"));
  for (const char* key : {"/broken.css", "/About.html", "about.html", "/about.html/", "/nothing"}) {
    EXPECT_EQ(store.lookup(key), std::nullopt) << key;
  }
}

TEST(EmbeddedAssetStore, ListsTheStoredBytesInTableOrderWithoutCopying) {
  const Fixture fixture;
  const EmbeddedAssetTable table = fixture.table();
  // The store is a temporary that is gone after this statement, so the pointer checks below rely
  // on the list referring to bytes the fixture holds.
  const auto listed = EmbeddedAssetStore(table).list_entries();
  ASSERT_EQ(listed.size(), table.entries.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].key, table.entries[i].key);
    EXPECT_EQ(listed[i].stored.data(), table.entries[i].stored.data());
    EXPECT_EQ(listed[i].stored.size(), table.entries[i].stored.size());
  }
}

TEST(EmbeddedAssetStore, GivesGlobalHashesFirstThenTheDocumentsOwn) {
  const Fixture fixture;
  const EmbeddedAssetStore store = fixture.store();
  // Turns each hash into a pair, which gtest can compare directly. Vector equality also checks the
  // order, global hashes before the document's own.
  const auto sources = [&](std::string_view key) {
    std::vector<std::pair<HashKind, std::string_view>> out;
    for (const PolicyHash& h : store.csp_hashes_for(key)) out.emplace_back(h.kind, h.source);
    return out;
  };
  using Pairs = std::vector<std::pair<HashKind, std::string_view>>;
  EXPECT_EQ(sources("/index.html"), (Pairs{{HashKind::script, "'sha256-global'"},
                                           {HashKind::script, "'sha256-index'"},
                                           {HashKind::style, "'sha256-style'"}}));
  EXPECT_EQ(sources("/about.html"), (Pairs{{HashKind::script, "'sha256-global'"}}));
}

// A line is written before each further try, not after a miss in general, so a direct hit writes
// none. "/docs" misses as "docs" and as "docs.html" and so writes two lines, the second naming the
// try that succeeds.
TEST(EmbeddedAssetStore, WritesADebugLineBeforeEachFallback) {
  const Fixture fixture;
  EmbeddedAssetStore store = fixture.store();
  std::vector<std::string> lines;
  store.set_diagnostics([&](std::string_view line) { lines.emplace_back(line); });
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"/about.html", {}},
      {"/about", {"Asset `about` not found; fallback to about.html"}},
      {"/docs",
       {"Asset `docs` not found; fallback to docs.html",
        "Asset `docs` not found; fallback to docs/index.html"}},
      {"/Index.html",
       {"Asset `Index.html` not found; fallback to Index.html.html",
        "Asset `Index.html` not found; fallback to Index.html/index.html",
        "Asset `Index.html` not found; fallback to index.html"}},
  };
  for (const auto& [request, expected] : cases) {
    lines.clear();
    ASSERT_TRUE(store.resolve_path(request).ok());
    EXPECT_EQ(lines, expected) << request;
  }
}

// With the fixture's table "/index.html" would catch every request, so failure needs a table
// without it. The error names the normalised path, with "%20" decoded and the outer slashes gone,
// not the request or the last name tried.
TEST(EmbeddedAssetStore, FailsOnlyWhenNoTryFindsAnEntry) {
  EmbeddedAssetStore empty{EmbeddedAssetTable{}};
  std::vector<std::string> lines;
  empty.set_diagnostics([&](std::string_view line) { lines.emplace_back(line); });
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/", "asset not found: index.html"},
      {"/a/b%20c/", "asset not found: a/b c"},
  };
  for (const auto& [request, message] : cases) {
    const auto resolved = empty.resolve_path(request);
    ASSERT_FALSE(resolved.ok()) << request;
    EXPECT_EQ(resolved.error().message, message);
  }
  EXPECT_EQ(lines.size(), 6u);  // three fallbacks per request
}

}  // namespace
