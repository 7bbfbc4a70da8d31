// The channel sender: what reaches the page, how parts are counted per
// channel and document, and how a command's channel argument is read.
#include "shell/page_channel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrel {
namespace {

using nlohmann::json;

// Sends run through a PageChannels whose callback appends to a vector of Sent, so a test can
// compare the ordered traffic with what it expects. Channels are opened through a ResourceTable,
// which keeps them alive until their web view is dropped. The vector is declared before the
// PageChannels because the callback captures it by reference. Reading a command's channel argument
// needs none of this and works on a bare CommandRequest.
struct Sent {
  std::string webview;
  std::string text;
  friend bool operator==(const Sent&, const Sent&) = default;
};

// GoogleTest picks this up to print both sides of a failed comparison; without it a mismatch would
// show as raw bytes.
std::ostream& operator<<(std::ostream& out, const Sent& s) { return out << s.webview << ": " << s.text; }

TEST(PageChannelTest, TextHandsTheMessageToTheCallbackAsAnIndexedPart) {
  EXPECT_EQ(channel_message_text(7, 0, "save"), "j7\n" R"({"index":0,"message":"save"})");
  // The largest 32-bit id must not print as negative, and the script end tag passes through
  // unescaped. nlohmann::json sorts object keys by default, which puts __proto__ before a.
  EXPECT_EQ(channel_message_text(4294967295u, 12, json{{"a", "</script>"}, {"__proto__", 1}}),
            "j4294967295\n" R"({"index":12,"message":{"__proto__":1,"a":"</script>"}})");
}

TEST(PageChannelTest, EachChannelOfADocumentCountsItsOwnParts) {
  std::vector<Sent> sent;
  PageChannels channels([&](std::string_view webview, std::string text) {
    sent.push_back({std::string(webview), std::move(text)});
  });
  ResourceTable table;
  auto a = channels.open(table, "main", 5);
  auto again = channels.open(table, "main", 5);  // the same channel handed over twice
  auto other_view = channels.open(table, "tool", 5);
  auto b = channels.open(table, "main", 6);
  EXPECT_EQ(a, again);
  EXPECT_NE(a, other_view);
  // Four opens leave three entries, because the repeated main/5 reuses the first.
  EXPECT_EQ(table.size(), 3u) << "one entry per channel, kept with its document";

  // The counter belongs to the pair of web view and id: a and again share one, so "two" gets index
  // 1, while tool with the same id 5 starts at 0.
  a->send("one");
  again->send("two");
  other_view->send("three");
  b->send("four");
  EXPECT_EQ(sent, (std::vector<Sent>{{"main", channel_message_text(5, 0, "one")},
                                     {"main", channel_message_text(5, 1, "two")},
                                     {"tool", channel_message_text(5, 0, "three")},
                                     {"main", channel_message_text(6, 0, "four")}}));
}

TEST(PageChannelTest, ANewDocumentEndsItsChannelsAndTheSameIdStartsAfresh) {
  std::vector<Sent> sent;
  PageChannels channels([&](std::string_view webview, std::string text) {
    sent.push_back({std::string(webview), std::move(text)});
  });
  ResourceTable table;
  // Held weakly so that the table is the only owner; a shared_ptr here would keep the channel
  // alive and expired() could not become true.
  std::weak_ptr<PageChannel> old = channels.open(table, "main", 5);
  old.lock()->send("before");
  table.drop_webview("main");  // what the shell does on a new document
  EXPECT_TRUE(old.expired());

  auto fresh = channels.open(table, "main", 5);
  fresh->send("after");
  // Index 0 rather than 1 shows that the count went with the old channel although label and id are
  // the same.
  EXPECT_EQ(sent.back(), (Sent{"main", channel_message_text(5, 0, "after")}));
}

TEST(PageChannelTest, ChannelArgumentTakesOnlyTheSerialisedChannel) {
  // An empty error marks a case that must succeed; want is compared only then, and nullopt there
  // means that no channel was passed.
  struct Case {
    json args;
    std::optional<std::uint32_t> want;
    std::string error;
  };
  const std::string expected = R"(, expected a channel {"__kestrelChannel__": <u32>})";
  // A missing key and null both read as no channel. Everything else must be an object with exactly
  // the one key and a value in range: -1 and 4294967296, one past the largest 32-bit value, are
  // refused, and so is an extra key.
  const std::vector<Case> cases = {
      {{{"handler", {{"__kestrelChannel__", 42u}}}}, 42u, ""},
      {json::object(), std::nullopt, ""},
      {{{"handler", nullptr}}, std::nullopt, ""},
      {{{"handler", 42}}, std::nullopt, "invalid type: integer `42`" + expected},
      {{{"handler", {{"__kestrelChannel__", -1}}}}, std::nullopt, "invalid type: map" + expected},
      {{{"handler", {{"__kestrelChannel__", 4294967296}}}}, std::nullopt, "invalid type: map" + expected},
      {{{"handler", {{"__kestrelChannel__", 1u}, {"extra", 2}}}}, std::nullopt, "invalid type: map" + expected},
      {{{"handler", {{"id", 1}}}}, std::nullopt, "invalid type: map" + expected},
  };
  for (const auto& c : cases) {
    CommandRequest request;
    request.command = "new";
    request.body = c.args;
    auto got = channel_argument(request, "handler");
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << c.args.dump() << ": " << got.error().message;
      EXPECT_EQ(*got, c.want) << c.args.dump();
    } else {
      ASSERT_FALSE(got.ok()) << c.args.dump();
      EXPECT_EQ(got.error().message, "invalid args `handler` for command `new`: " + c.error) << c.args.dump();
    }
  }
  CommandRequest bytes;
  bytes.command = "new";
  bytes.body = Bytes{1, 2};
  // A bytes payload has no keys to look up, so it is an error even though a missing handler in a
  // JSON body is not.
  EXPECT_EQ(channel_argument(bytes, "handler").error().message,
            "invalid args `handler` for command `new`: command new expected a value for key handler but the IPC "
            "call used a bytes payload");
}

}  // namespace
}  // namespace kestrel
