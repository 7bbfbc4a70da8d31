/*
 * Exercises the content security policy code in three stages: parsing policy text into an ordered
 * list of directives, writing that list back as text, and rewriting an HTML document together with
 * its policy. The main table feeds apply_csp a document, a policy, asset hashes and a scripted
 * list of nonces, then compares the new HTML, the policy text and how many nonces were drawn.
 * Scripted nonces make the output exact, so the order in which placeholders are served is pinned
 * too. The remaining tests cover a failing nonce source and the setting that forbids changes to a
 * directive.
 */
#include "core/csp.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using kestrel::apply_csp;
using kestrel::CspDirectiveMap;
using kestrel::CspDirectives;
using kestrel::HashKind;
using kestrel::PolicyHash;
using kestrel::SecurityPolicy;

const std::string k_script = std::string(kestrel::k_script_nonce_placeholder);
const std::string k_style = std::string(kestrel::k_style_nonce_placeholder);

// Hands out the given values in order and records how many were taken.
struct Nonces {
  std::vector<std::uint64_t> values;
  std::size_t taken = 0;
  // The returned source captures this, so the Nonces object must outlive it and stay in place.
  // Drawing more values than were listed makes at() throw instead of reading past the end.
  kestrel::NonceSource fn() {
    return [this]() -> kestrel::Result<std::uint64_t> { return values.at(taken++); };
  }
};

// The default modification, false, leaves each directive open to change. A csp of nullopt stands
// for having no policy at all, which differs from an empty one.
SecurityPolicy policy_of(std::optional<kestrel::ContentSecurityPolicy> csp,
                         kestrel::AssetPolicyModification modification = false) {
  SecurityPolicy p;
  p.csp = std::move(csp);
  p.asset_policy_modification = std::move(modification);
  return p;
}

TEST(Csp, ParsesPolicyTextIntoDirectives) {
  // Sources are split at each single space, so the two spaces before "a" yield an empty source and
  // then "a". A repeated directive replaces the earlier sources but keeps the first position:
  // script-src ends as c d, still ahead of img-src. Empty pieces between semicolons vanish.
  const std::vector<std::pair<std::string, CspDirectiveMap>> cases = {
      {"default-src 'self'; img-src 'self' data:;",
       {{"default-src", {"'self'"}}, {"img-src", {"'self'", "data:"}}}},
      {"  script-src  a ;  style-src   ", {{"script-src", {"", "a"}}, {"style-src", {}}}},
      {"script-src a; img-src b; script-src c d", {{"script-src", {"c", "d"}}, {"img-src", {"b"}}}},
      {";;", {}},
      {"", {}},
  };
  for (const auto& [text, expected] : cases) {
    const CspDirectiveMap map = kestrel::parse_csp(text);
    // Must stop the test on a mismatch, because the loop below indexes expected with positions
    // taken from map.
    ASSERT_EQ(map.size(), expected.size()) << text;
    for (std::size_t i = 0; i < map.size(); ++i) {
      EXPECT_EQ(map[i].name, expected[i].name) << text;
      EXPECT_EQ(map[i].sources, expected[i].sources) << text;
    }
  }
}

TEST(Csp, SerialisesDirectivesJoinedBySemicolons) {
  EXPECT_EQ(kestrel::serialize_csp({{"default-src", {"'self'"}},
                                    {"upgrade-insecure-requests", {}},
                                    {"img-src", {"'self'", "data:"}}}),
            "default-src 'self'; upgrade-insecure-requests; img-src 'self' data:");
  // The final ";" of a configured text leaves nothing behind.
  EXPECT_EQ(kestrel::serialize_csp(kestrel::parse_csp("default-src 'self'; font-src data:;")),
            "default-src 'self'; font-src data:");
}

TEST(Csp, RewritesDocumentsAndPolicy) {
  const std::vector<PolicyHash> script_hash = {{HashKind::script, "'sha256-A'"}};
  // The style hash comes first on purpose: hashes have to be sorted out by kind, while those of
  // one kind keep their list order.
  const std::vector<PolicyHash> both_hashes = {{HashKind::style, "'sha256-S'"},
                                               {HashKind::script, "'sha256-A'"},
                                               {HashKind::script, "'sha256-B'"}};
  const std::string base = "default-src 'self'; script-src 'self' 'unsafe-inline';";
  struct Case {
    const char* name;
    SecurityPolicy security;
    std::string html;
    std::vector<PolicyHash> hashes;
    // Also the exact number of draws expected. The largest 64-bit value appears in one case to
    // show that nonces are written as unsigned decimals.
    std::vector<std::uint64_t> nonces;
    std::string expected_html;
    std::optional<std::string> expected_policy;
  };
  // Script placeholders draw before style ones, wherever they stand: style followed by script with
  // nonces 1 and 2 becomes "21". A changed directive gains 'self' if it lacks that exact source,
  // then its nonces, then its hashes.
  const std::vector<Case> cases = {
      {"no policy: text only made valid UTF-8", policy_of(std::nullopt), "a\xFF" + k_script,
       script_hash, {}, "a\xEF\xBF\xBD" + k_script, std::nullopt},
      {"hashes only", policy_of(base), "<p>", script_hash, {}, "<p>",
       "default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-A'"},
      {"two script nonces, after 'self', then hashes", policy_of(base),
       "<script nonce=\"" + k_script + "\"></script><script nonce=\"" + k_script + "\">",
       script_hash, {7, 18446744073709551615u},
       "<script nonce=\"7\"></script><script nonce=\"18446744073709551615\">",
       "default-src 'self'; script-src 'self' 'unsafe-inline' 'nonce-7' "
       "'nonce-18446744073709551615' 'sha256-A'"},
      {"missing directive is created with 'self'", policy_of("default-src 'none'"),
       k_style + k_script, both_hashes, {1, 2}, "21",
       "default-src 'none'; script-src 'self' 'nonce-1' 'sha256-A' 'sha256-B'; "
       "style-src 'self' 'nonce-2' 'sha256-S'"},
      {"'self' only counts as an exact source", policy_of("script-src 'self'x"), "",
       script_hash, {}, "", "script-src 'self'x 'self' 'sha256-A'"},
      {"no style nonces or hashes: no style-src", policy_of("default-src 'self'"), "<p>", {}, {},
       "<p>", "default-src 'self'"},
      {"flag true: nothing changes", policy_of(base, true), k_script, script_hash, {}, k_script,
       "default-src 'self'; script-src 'self' 'unsafe-inline'"},
      {"list: only named directives are kept", policy_of(base, std::vector<std::string>{"script-src"}),
       k_script + k_style, script_hash, {5}, k_script + "5",
       "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'nonce-5'"},
      {"map form taken as it is", policy_of(CspDirectives{{"script-src", {"https:"}}, {"a", {}}}),
       "", script_hash, {}, "", "a; script-src https: 'self' 'sha256-A'"},
  };
  for (const Case& c : cases) {
    Nonces nonces{c.nonces};
    const auto doc = apply_csp(c.html, c.security, c.hashes, nonces.fn());
    ASSERT_TRUE(doc.ok()) << c.name;
    EXPECT_EQ(doc->html, c.expected_html) << c.name;
    EXPECT_EQ(doc->policy, c.expected_policy) << c.name;
    // Each placeholder occurrence takes its own nonce, so two script placeholders consume two
    // values. A forbidden directive takes none and its placeholder stays in the HTML.
    EXPECT_EQ(nonces.taken, c.nonces.size()) << c.name;
  }
}

// A random source that fails must not leave a guessable nonce behind: the
// document is refused, whichever placeholder needed the nonce.
TEST(Csp, FailsClosedWhenNoNonceCanBeDrawn) {
  const std::string base = "default-src 'self'";
  for (const std::string& html : {k_script, "<p>" + k_style, k_script + k_style}) {
    int calls = 0;
    const kestrel::NonceSource failing = [&calls]() -> kestrel::Result<std::uint64_t> {
      ++calls;
      return kestrel::Error{"random source unavailable"};
    };
    const auto doc = apply_csp(html, policy_of(base), {}, failing);
    ASSERT_FALSE(doc.ok()) << html;
    EXPECT_EQ(doc.error().message, "failed to draw a policy nonce: random source unavailable");
    // With both placeholders in the document the count is still one: the first failed draw ends
    // the work.
    EXPECT_EQ(calls, 1) << html;
  }
  // A document without placeholders needs no nonce and is served.
  int calls = 0;
  // This source counts and also fails, so a needless draw would show up both in the count and as a
  // refused document.
  const kestrel::NonceSource counting = [&calls]() -> kestrel::Result<std::uint64_t> {
    ++calls;
    return kestrel::Error{"unused"};
  };
  EXPECT_TRUE(apply_csp("<p>", policy_of(base), {}, counting).ok());
  EXPECT_EQ(calls, 0);
}

TEST(Csp, ForbidsChangesByFlagOrByName) {
  // A true flag forbids a change whatever the name, while a list forbids just the names in it,
  // compared with case. An empty list therefore forbids nothing, like false.
  const std::vector<std::tuple<kestrel::AssetPolicyModification, std::string, bool>> cases = {
      {false, "script-src", false},
      {true, "script-src", true},
      {true, "style-src", true},
      {std::vector<std::string>{"style-src"}, "style-src", true},
      {std::vector<std::string>{"style-src"}, "script-src", false},
      {std::vector<std::string>{"Script-Src"}, "script-src", false},
      {std::vector<std::string>{}, "script-src", false},
  };
  for (const auto& [modification, directive, forbidden] : cases) {
    EXPECT_EQ(policy_of(std::nullopt, modification).forbids_policy_change(directive), forbidden)
        << directive;
  }
}

}  // namespace
