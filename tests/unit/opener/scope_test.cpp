// The opener's scope: which URLs and paths a request may open, with which
// application, from the command scopes of its grants and the global scope.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kestrel_opener/scope.hpp"

namespace kestrel::opener {
namespace {

using nlohmann::json;

// Builds one scope's pair of lists; leaving out the second argument means nothing is denied. In
// the calls below the outer braces are the list, the next pair is one entry, and nlohmann::json
// turns an inner `{"key", value}` pair into an object member, so `{{"url", "tel:*"}}` becomes
// `{"url":"tel:*"}`.
ScopeLists lists(std::vector<json> allow, std::vector<json> deny = {}) { return ScopeLists{std::move(allow), std::move(deny)}; }

// The global scope the program ships: web, mail and phone URLs, default
// handler only.
PermissionTable program_table() {
  PermissionTable table;
  // None of these entries has an `app` key, which limits them to requests that name no
  // application. The order matters to a later test: it expects `mailto:*` to be the first allow
  // entry of the global scope.
  table.global_scopes.emplace("opener", lists({{{"url", "mailto:*"}}, {{"url", "tel:*"}},
                                               {{"url", "http://*"}}, {{"url", "https://*"}}}));
  return table;
}

// Only the scope id is set, since that is what links a grant to an entry of `command_scopes`; the
// other members keep their defaults.
CommandGrant grant_with_scope(std::uint64_t id) {
  CommandGrant grant;
  grant.scope_id = id;
  return grant;
}

// "" when allowed, else the refusal (or conversion) text.
std::string url_verdict(const PermissionTable& table, const std::string& url, const std::optional<std::string>& with,
                        const std::vector<CommandGrant>& grants = {}) {
  // Each verdict gets a cache of its own. A cache keeps its first conversion, so sharing one
  // between calls would judge a later table by an earlier table's entries.
  ScopeCache cache;
  auto chain = cache.chain(table, grants);
  // A conversion failure comes back through the same string as a refusal, so the expected text has
  // to tell the two apart.
  if (!chain) return chain.error().message;
  auto result = check_url(*chain, url, with);
  return result ? "" : result.error().message;
}

std::string path_verdict(const PermissionTable& table, const std::string& path, const std::optional<std::string>& with) {
  ScopeCache cache;
  // Passes no grants, so only the table's global scope takes part in path verdicts.
  auto chain = cache.chain(table, {});
  if (!chain) return chain.error().message;
  auto result = check_path(*chain, path, with);
  return result ? "" : result.error().message;
}

struct UrlCase {
  std::string url;
  // Unset asks for the default handler. A set value names an application even when it is empty, so
  // the two must not be folded together.
  std::optional<std::string> with;
  std::string expected;  // "" = allowed
};

TEST(OpenerScope, ProgramTableOpensWebMailAndPhoneUrlsWithTheDefaultHandlerOnly) {
  const std::vector<UrlCase> cases = {
      {"mailto:", {}, ""},
      {"mailto:someone@example.com", {}, ""},
      {"tel:", {}, ""},
      {"tel:+4930123", {}, ""},
      {"http://", {}, ""},
      {"https://", {}, ""},
      {"https://example.com/a?b#c", {}, ""},
      {"https://example.com/a/b/c", {}, ""},  // `*` crosses "/"
      {"file:///etc/passwd", {}, "Not allowed to open url file:///etc/passwd"},
      {"ftp://x", {}, "Not allowed to open url ftp://x"},
      {"javascript:alert(1)", {}, "Not allowed to open url javascript:alert(1)"},
      {"HTTPS://x", {}, "Not allowed to open url HTTPS://x"},
      {"Mailto:x", {}, "Not allowed to open url Mailto:x"},
      {" https://x", {}, "Not allowed to open url  https://x"},
      {"", {}, "Not allowed to open url "},
      {"https:/x", {}, "Not allowed to open url https:/x"},
      {"https://example.com", std::string("firefox"), "Not allowed to open url https://example.com with firefox"},
      {"mailto:a@b", std::string(""), "Not allowed to open url mailto:a@b with "},
      {"https://x", std::string("/usr/bin/sh -c id"), "Not allowed to open url https://x with /usr/bin/sh -c id"},
  };
  const auto table = program_table();
  for (const auto& c : cases) {
    EXPECT_EQ(url_verdict(table, c.url, c.with), c.expected) << c.url << " with " << c.with.value_or("(none)");
  }
}

TEST(OpenerScope, DenyEntriesWinOverAllowEntries) {
  PermissionTable table;
  table.global_scopes.emplace("opener", lists({{{"url", "https://*"}}, {{"url", "https://*"}, {"app", true}}},
                                              {{{"url", "https://evil.example/*"}},
                                               {{"url", "https://*"}, {"app", "badbrowser"}}}));
  const std::vector<UrlCase> cases = {
      {"https://good.example/x", {}, ""},
      {"https://evil.example/x", {}, "Not allowed to open url https://evil.example/x"},
      // The deny entry has no application condition: only default-handler requests.
      {"https://evil.example/x", std::string("firefox"), ""},
      {"https://good.example/x", std::string("firefox"), ""},
      {"https://good.example/x", std::string("badbrowser"),
       "Not allowed to open url https://good.example/x with badbrowser"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_verdict(table, c.url, c.with), c.expected) << c.url << " with " << c.with.value_or("(none)");
  }
}

TEST(OpenerScope, ApplicationConditionDecidesWhichRequestsAnEntryMatches) {
  struct Case {
    // Unset leaves the `app` key out of the entry, which is not the same as `false`: without the
    // key the entry matches default-handler requests, with `false` it matches neither kind of
    // request tried here.
    std::optional<json> app;
    std::optional<std::string> with;
    bool allowed;
  };
  // `true` matches with or without a named application. A text must equal the requested name
  // exactly: another case, a trailing blank or a full path to the same program name does not
  // match, and neither does a request for the default handler.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, true},         {std::nullopt, std::string("firefox"), false},
      {json(true), std::nullopt, true},           {json(true), std::string("anything"), true},
      {json(false), std::nullopt, false},         {json(false), std::string("firefox"), false},
      {json("firefox"), std::string("firefox"), true},
      {json("firefox"), std::nullopt, false},
      {json("firefox"), std::string("Firefox"), false},
      {json("firefox"), std::string("firefox "), false},
      {json("firefox"), std::string("/usr/bin/firefox"), false},
  };
  for (const auto& c : cases) {
    json entry = {{"url", "https://*"}};
    // Added only when the case sets it, so that the entry without the key is really tested rather
    // than one holding a null.
    if (c.app) entry["app"] = *c.app;
    PermissionTable table;
    table.global_scopes.emplace("opener", lists({entry}));
    // Only emptiness is compared, because this test is about the match and the refusal texts are
    // checked elsewhere.
    EXPECT_EQ(url_verdict(table, "https://x", c.with).empty(), c.allowed)
        << entry.dump() << " with " << c.with.value_or("(none)");
  }
}

TEST(OpenerScope, CommandScopesOfTheGrantsComeBeforeTheGlobalScope) {
  auto table = program_table();
  table.command_scopes.emplace(1, lists({{{"url", "ftp://*"}}}, {{{"url", "https://private.example/*"}}}));
  // An id without a table entry must neither fail the chain nor grant anything: the verdicts below
  // come from scope 1 and the global scope alone.
  const std::vector<CommandGrant> grants = {grant_with_scope(1), grant_with_scope(99) /* not in the table */};

  const std::vector<UrlCase> cases = {
      {"ftp://files.example/a", {}, ""},
      {"https://public.example/", {}, ""},
      {"https://private.example/a", {}, "Not allowed to open url https://private.example/a"},
      {"file:///etc/passwd", {}, "Not allowed to open url file:///etc/passwd"},
  };
  for (const auto& c : cases) EXPECT_EQ(url_verdict(table, c.url, c.with, grants), c.expected) << c.url;
  // Without the grant's scope only the global scope counts.
  EXPECT_EQ(url_verdict(table, "ftp://files.example/a", {}), "Not allowed to open url ftp://files.example/a");

  // Verdicts cannot show the order of the chain, since a deny entry wins wherever it stands, so
  // the order is checked on the chain itself.
  ScopeCache cache;
  auto chain = cache.chain(table, grants);
  ASSERT_TRUE(chain.ok()) << chain.error().message;
  ASSERT_FALSE(chain->empty());
  // An ASSERT, not an EXPECT, because the next line indexes the list and must not run when it is
  // empty.
  ASSERT_EQ(chain->front()->allow.size(), 1u);
  EXPECT_EQ(chain->front()->allow[0].pattern.pattern(), "ftp://*");
  ASSERT_FALSE(chain->back()->allow.empty());
  EXPECT_EQ(chain->back()->allow[0].pattern.pattern(), "mailto:*") << "the global scope comes last";
}

TEST(OpenerScope, MalformedEntriesFailConversionWithTheirReason) {
  struct Case {
    json entry;
    std::string expected;
  };
  // The messages quote the entry as dumped JSON. nlohmann::json sorts object keys by default, so
  // an entry written as `url`, `path` appears as `path`, `url` in the expected text.
  // `json::object()` is spelled out because empty braces would give a null instead of an object
  // without keys.
  const std::vector<Case> cases = {
      {{{"url", "[https://*"}},
       "invalid opener scope entry {\"url\":\"[https://*\"}: invalid glob pattern \"[https://*\": unclosed character "
       "class starting at position 0"},
      {json::object(), "invalid opener scope entry {}: expected exactly one of the keys `url` and `path`"},
      {{{"app", true}}, "invalid opener scope entry {\"app\":true}: expected exactly one of the keys `url` and `path`"},
      {{{"url", "https://*"}, {"path", "/tmp"}},
       "invalid opener scope entry {\"path\":\"/tmp\",\"url\":\"https://*\"}: expected exactly one of the keys `url` "
       "and `path`"},
      {{{"url", 5}}, "invalid opener scope entry {\"url\":5}: `url` must be a text"},
      {{{"path", nullptr}}, "invalid opener scope entry {\"path\":null}: `path` must be a text"},
      {{{"url", "https://*"}, {"app", 1}},
       "invalid opener scope entry {\"app\":1,\"url\":\"https://*\"}: `app` must be true, false or a text"},
      {json("https://*"),
       "invalid opener scope entry \"https://*\": expected an object with a `url` or a `path` key"},
  };
  for (const auto& c : cases) {
    auto entry = to_scope_entry(c.entry);
    // Stops the test at the first entry that converts, as there would be no error to read on the
    // next line.
    ASSERT_FALSE(entry.ok()) << c.entry.dump();
    EXPECT_EQ(entry.error().message, c.expected);
  }

  // One bad entry anywhere (here: a deny list) refuses every request.
  auto table = program_table();
  table.global_scopes.at("opener").deny.push_back({{"url", 5}});
  EXPECT_EQ(url_verdict(table, "https://x", {}), "invalid opener scope entry {\"url\":5}: `url` must be a text");
}

TEST(OpenerScope, ConversionHappensOnceAndIsKept) {
  auto table = program_table();
  table.command_scopes.emplace(1, lists({{{"url", "ftp://*"}}}));
  const std::vector<CommandGrant> grants = {grant_with_scope(1)};
  ScopeCache cache;
  ASSERT_TRUE(cache.chain(table, grants).ok());

  // The cache must not read the table again.
  table.global_scopes.clear();
  // The id stays in the table and only its list is emptied. If the cache read either scope again,
  // both checks below would be refused, as no allow entry would be left.
  table.command_scopes.at(1).allow.clear();
  auto chain = cache.chain(table, grants);
  ASSERT_TRUE(chain.ok());
  EXPECT_TRUE(check_url(*chain, "https://x", {}).ok());
  EXPECT_TRUE(check_url(*chain, "ftp://x", {}).ok());

  // A failure is kept as well.
  PermissionTable broken;
  broken.global_scopes.emplace("opener", lists({{{"url", "["}}}));
  ScopeCache failing;
  ASSERT_FALSE(failing.chain(broken, {}).ok());
  // The table is now valid, but the same cache must still report the failure. A changed table
  // therefore takes effect only through a new cache.
  broken.global_scopes.at("opener") = lists({{{"url", "https://*"}}});
  EXPECT_FALSE(failing.chain(broken, {}).ok());
}

TEST(OpenerScope, PathEntriesNameExactPathsOrGlobsAndNeverMatchUrls) {
  PermissionTable table;
  // One entry of each kind: a glob, an exact path, a glob tied to an application, and a URL entry
  // that no path request may use.
  table.global_scopes.emplace("opener", lists({{{"path", "/srv/share/*"}},
                                               {{"path", "/home/u/notes.txt"}},
                                               {{"path", "/home/u/*.pdf"}, {"app", "viewer"}},
                                               {{"url", "https://*"}}}));
  struct Case {
    std::string path;
    std::optional<std::string> with;
    std::string expected;
  };
  // The pattern must cover the whole path, so `notes.txt` does not admit `notes.txt.bak`. `a.pdf`
  // matches its glob both times, but only the request naming `viewer` meets the entry's
  // application condition.
  const std::vector<Case> cases = {
      {"/srv/share/a/b.txt", {}, ""},
      {"/home/u/notes.txt", {}, ""},
      {"/home/u/notes.txt.bak", {}, "Not allowed to open path /home/u/notes.txt.bak"},
      {"/home/u/a.pdf", std::string("viewer"), ""},
      {"/home/u/a.pdf", {}, "Not allowed to open path /home/u/a.pdf"},
      {"/etc/passwd", std::string("vim"), "Not allowed to open path /etc/passwd with vim"},
      {"https://x", {}, "Not allowed to open path https://x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_verdict(table, c.path, c.with), c.expected) << c.path << " with " << c.with.value_or("(none)");
  }
  // The opposite direction: `/srv/share/a` would pass as a path, but a URL request does not
  // consult path entries.
  EXPECT_EQ(url_verdict(table, "/srv/share/a", {}), "Not allowed to open url /srv/share/a");
}

}  // namespace
}  // namespace kestrel::opener
