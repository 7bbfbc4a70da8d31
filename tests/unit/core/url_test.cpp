/*
 * Tests URL parsing and serialising in two ways: a run over the cases of urltestdata.json, and
 * hand-written tables for base URLs, failure messages, single components and hosts. The file run
 * records a failure and goes on, so one bad case doesn't hide the others, while the tables stop at
 * a row whose result can't be used further. KESTREL_TEST_DATA_DIR has to be a string literal,
 * because it is joined to the file name by literal concatenation.
 */
#include "kestrel/url.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kestrel::Url;

// The optional tells "no base" from "a base that is an empty text": the latter still goes to the
// overload with a base.
kestrel::Result<Url> parse_case(const std::string& input, const std::optional<std::string>& base) {
  if (base) return Url::parse(input, std::string_view(*base));
  return Url::parse(input);
}

// Describes how `url` differs from the expected components of `expected`;
// empty when it matches.
std::string mismatches(const Url& url, const nlohmann::json& expected) {
  std::ostringstream out;
  // A key the entry lacks is skipped rather than compared with an empty string, so an entry that
  // leaves out "origin", say, puts no demand on it. Differences pile up in `out`, and one failure
  // then lists them together.
  auto check = [&](const char* key, const std::string& actual) {
    if (!expected.contains(key)) return;
    const auto want = expected.at(key).get<std::string>();
    if (actual != want) out << "\n  " << key << ": got \"" << actual << "\", want \"" << want << '"';
  };
  check("href", url.href());
  check("origin", url.origin());
  check("protocol", url.protocol());
  check("username", url.username());
  check("password", url.password());
  check("host", url.host());
  check("hostname", url.hostname());
  check("port", url.port());
  check("pathname", url.pathname());
  check("search", url.search());
  check("hash", url.hash());
  return out.str();
}

// The web-platform-tests URL suite, every case.
TEST(Url, PassesWebPlatformUrlTestData) {
  std::ifstream file(KESTREL_TEST_DATA_DIR "/urltestdata.json");
  // Stops here if the file can't be opened, so that the cause is reported instead of a JSON parse
  // error on an empty stream.
  ASSERT_TRUE(file) << "cannot open urltestdata.json";
  const auto data = nlohmann::json::parse(file);

  int total = 0;
  int passed = 0;
  for (const auto& entry : data) {
    if (!entry.is_object()) continue;  // plain strings are comments
    ++total;
    const auto input = entry.at("input").get<std::string>();
    std::optional<std::string> base;
    // A missing "base" and a null one both mean parsing without a base; calling get<std::string>()
    // on null would throw.
    if (entry.contains("base") && !entry.at("base").is_null()) base = entry.at("base").get<std::string>();
    const auto where = "input \"" + input + "\"" + (base ? " base \"" + *base + "\"" : "");

    const auto parsed = parse_case(input, base);
    // Entries without a "failure" key are expected to parse.
    if (entry.value("failure", false)) {
      if (parsed.ok()) {
        ADD_FAILURE() << where << ": expected failure, got " << parsed->href();
        // Each failing branch continues past the increment at the end of the loop, so `passed`
        // counts only the cases that met their whole expectation.
        continue;
      }
    } else {
      if (!parsed.ok()) {
        ADD_FAILURE() << where << ": failed with \"" << parsed.error().message << '"';
        continue;
      }
      const auto diff = mismatches(*parsed, entry);
      if (!diff.empty()) {
        ADD_FAILURE() << where << diff;
        continue;
      }
    }
    ++passed;
  }
  std::cout << "urltestdata.json: " << passed << " of " << total << " cases pass, 0 skipped\n";
  // These properties go into the test report, where the counts stay visible even when the test
  // passes.
  RecordProperty("cases", total);
  RecordProperty("passed", passed);
  RecordProperty("skipped", 0);
  // An empty array would otherwise pass, as the loop would find nothing to complain about.
  EXPECT_GT(total, 800);  // the whole file was read
}

// Parses each input against the base twice, once as text and once as an already parsed Url, and
// requires equal results from both overloads.
TEST(Url, ParsesAgainstABaseGivenAsText) {
  struct Case {
    const char* input;
    const char* base;
    const char* href;
  };
  const std::vector<Case> cases = {
      {"../c?q#f", "https://h.example/a/b/", "https://h.example/a/c?q#f"},
      {"//other:8080/x", "wss://h.example/a", "wss://other:8080/x"},
      {"#frag", "mailto:someone", "mailto:someone#frag"},
      {"/D:/dir", "file:///C:/base/file", "file:///D:/dir"},
      {"D:/dir", "file:///C:/base/file", "d:/dir"},  // a one-letter scheme
      {"..", "file:///C:/", "file:///C:/"},
      {"http://absolute/", "not a url", "http://absolute/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " against " + c.base);
    const auto with_text = Url::parse(c.input, std::string_view(c.base));
    // The base is parsed on its own to decide which outcome the row expects; "not a url" is the
    // row that takes the failure branch.
    const auto base = Url::parse(c.base);
    if (!base.ok()) {
      // An unparsable base text fails even when the input would not need it.
      ASSERT_FALSE(with_text.ok());
      // The message speaks of the base as a whole and doesn't pass on why it failed to parse.
      EXPECT_EQ(with_text.error().message, "invalid base URL");
      continue;
    }
    ASSERT_TRUE(with_text.ok()) << with_text.error().message;
    EXPECT_EQ(with_text->href(), c.href);
    const auto with_url = Url::parse(c.input, &base.value());
    ASSERT_TRUE(with_url.ok());
    EXPECT_EQ(*with_url, *with_text);
  }
}

TEST(Url, NamesTheFailureKind) {
  struct Case {
    const char* input;
    const char* base;  // nullptr: no base
    const char* message;
  };
  const std::vector<Case> cases = {
      {"path/only", nullptr, "relative URL without a base"},
      {"", nullptr, "relative URL without a base"},
      {"x", "about:blank", "relative URL with an opaque base"},
      {"http://h:65536/", nullptr, "invalid port number"},
      {"http://h:99999999999999999999/", nullptr, "invalid port number"},
      {"http://h:8o/", nullptr, "invalid port number"},
      {"http://1.2.3.256/", nullptr, "invalid IPv4 address"},
      {"http://4294967296/", nullptr, "invalid IPv4 address"},
      {"http://18446744073709551617/", nullptr, "invalid IPv4 address"},  // 2^64 + 1
      {"http://[1::2::3]/", nullptr, "invalid IPv6 address"},
      {"http://[::1/", nullptr, "invalid IPv6 address"},
      {"http://", nullptr, "empty host"},
      {"http://user@/x", nullptr, "empty host"},
      {"http://:80/", nullptr, "empty host"},
      {"http://a%20b/", nullptr, "invalid domain character"},
      {"http://a<b/", nullptr, "invalid domain character"},
      {"sc://a b/", nullptr, "invalid host character"},
      {"http://xn--a.\xC3\x9F/", nullptr, "invalid punycode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // The overload is chosen here because a string_view must not be built from a null pointer.
    const auto parsed = c.base ? Url::parse(c.input, std::string_view(c.base)) : Url::parse(c.input);
    ASSERT_FALSE(parsed.ok()) << parsed->href();
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

TEST(Url, KeepsRawComponentsApart) {
  // Scheme and host are written in mixed case to show that both are lower-cased. Port 8443
  // survives because it isn't the https default, and the origin leaves out the user name and
  // password.
  const auto full = Url::parse("HTTPS://u:p@Host.Example:8443/a/b?q=1#top");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->scheme(), "https");
  EXPECT_TRUE(full->is_special());
  EXPECT_TRUE(full->has_host());
  EXPECT_EQ(full->port_number(), std::optional<std::uint16_t>(8443));
  EXPECT_EQ(full->query(), std::optional<std::string>("q=1"));
  EXPECT_EQ(full->fragment(), std::optional<std::string>("top"));
  EXPECT_EQ(full->origin(), "https://host.example:8443");

  // An empty query or fragment is present but empty; the getters hide it.
  const auto empty_parts = Url::parse("http://h/?#");
  ASSERT_TRUE(empty_parts.ok());
  EXPECT_EQ(empty_parts->query(), std::optional<std::string>(""));
  EXPECT_EQ(empty_parts->fragment(), std::optional<std::string>(""));
  EXPECT_EQ(empty_parts->search(), "");
  EXPECT_EQ(empty_parts->hash(), "");
  EXPECT_EQ(empty_parts->href(), "http://h/?#");

  // The scheme's default port is dropped, even written with leading zeros.
  const auto default_port = Url::parse("wss://h:00000443/");
  ASSERT_TRUE(default_port.ok());
  EXPECT_EQ(default_port->port_number(), std::nullopt);
  EXPECT_EQ(default_port->href(), "wss://h/");

  // With an opaque path, "Example.com" is part of the path and not a host, so its capitals are
  // kept.
  const auto opaque = Url::parse("mailto:Someone@Example.com");
  ASSERT_TRUE(opaque.ok());
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_FALSE(opaque->has_host());
  EXPECT_FALSE(opaque->is_special());
  EXPECT_EQ(opaque->pathname(), "Someone@Example.com");
  EXPECT_EQ(opaque->query(), std::nullopt);
  // This is the four-letter text "null", the serialised form of an opaque origin, not a missing
  // value.
  EXPECT_EQ(opaque->origin(), "null");
}

// Hosts the web-platform suite covers thinly: Unicode case mapping and
// Punycode, labels already in ASCII-compatible form, IPv4 number limits.
TEST(Url, SerialisesHosts) {
  struct Case {
    const char* input;
    const char* hostname;  // nullptr: the parse fails
  };
  // The literal in the first row is split because "\xBC" followed by "c" would be read as one
  // longer hex escape. In 0377.0x1.1 the parts are octal 255, hex 1 and a last part that fills the
  // remaining two bytes, giving 255.1.0.1. In the last row the run of three zeros is shortened to
  // "::", not the run of two.
  const std::vector<Case> cases = {
      {"http://B\xC3\xBC" "cher.de/", "xn--bcher-kva.de"},
      {"http://\xC3\x80\xC3\x89.fr/", "xn--0cas.fr"},                      // Latin-1 upper case
      {"http://\xD0\x9F\xD0\xA0\xD0\x98\xD0\x9C\xD0\x95\xD0\xA0.\xD1\x80\xD1\x84/",
       "xn--e1afmkfd.xn--p1ai"},                                            // Cyrillic upper case
      {"http://\xCE\xB2\xCF\x8C\xCE\xBB\xCE\xBF\xCF\x82.com/", "xn--nxasmm1c.com"},  // final sigma kept
      {"http://\xE1\xBA\x9E.com/", "xn--zca.com"},                          // capital sharp s
      {"http://www.loo\xC4\xB8out.net/", "www.xn--looout-5bb.net"},
      {"http://\xD3\x80.com/", "xn--s5a.com"},
      {"http://\xE2\x99\xA5.net/", "xn--g6h.net"},
      {"http://x01234567890123456789012345678901234567890123456789012345678901\xE2\x80\xA0/",
       "xn--x01234567890123456789012345678901234567890123456789012345678901-6963b"},
      {"http://xn--zca.\xC3\x9F/", "xn--zca.xn--zca"},
      {"http://XN--ZCA.example/", "xn--zca.example"},  // ASCII: lower-cased, not decoded
      {"http://look\xE2\x81\xA0out.net/", "lookout.net"},                   // ignored U+2060
      {"http://look\xE1\xA0\x8Eout.net/", "lookout.net"},                   // ignored U+180E
      {"http://\xE2\x80\x8D.example/", nullptr},                            // joiner
      {"http://look\xE2\x80\xAEout.net/", nullptr},                         // bidi override
      {"http://www\xC2\xA0.lookout.net/", nullptr},                         // no-break space
      {"http://look\xF0\x9F\xBF\xBEout.net/", nullptr},                     // noncharacter
      {"http://bad\xC3(utf8).com/", nullptr},
      {"http://0x000000000000000000000000000000000001/", "0.0.0.1"},
      {"http://4294967295/", "255.255.255.255"},
      {"http://0377.0x1.1/", "255.1.0.1"},
      {"http://1.2.3.4.5/", nullptr},
      {"http://[0:0:0:0:0:ffff:1.2.3.4]/", "[::ffff:102:304]"},
      {"http://[1:0:0:2:0:0:0:3]/", "[1:0:0:2::3]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto parsed = Url::parse(c.input);
    // Rows without a hostname must fail, and the loop moves on, since there is no host to read.
    if (!c.hostname) {
      EXPECT_FALSE(parsed.ok()) << parsed->href();
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->hostname(), c.hostname);
  }
}

}  // namespace
