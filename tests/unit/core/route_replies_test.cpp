#include "core/route_replies.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using kestrel::RouteReplies;
using Texts = std::vector<std::string>;

// A web view's route with a main loop that runs planned tasks only when
// told to, and a shell that answers each message as the test says.
struct Route {
  std::vector<std::function<void()>> planned;
  std::map<std::string, std::function<void(std::string)>> kept;  // replies held back, by message
  std::unique_ptr<RouteReplies> replies =
      std::make_unique<RouteReplies>([this](std::function<void()> task) { planned.push_back(std::move(task)); });
  std::uint64_t document = replies->new_document();

  // Sends a batch from `from` (the current document unless given);
  // messages starting with "now" are answered while they are delivered,
  // the others are kept for later.
  std::optional<Texts> batch(Texts bodies, std::optional<std::uint64_t> from = std::nullopt) {
    std::optional<Texts> answered;
    replies->receive_batch(
        from.value_or(document), std::move(bodies), [&answered](Texts texts) { answered = std::move(texts); },
        [this](std::string body, std::function<void(std::string)> reply) {
          if (body.starts_with("now")) {
            reply("reply to " + body);
          } else {
            kept[body] = std::move(reply);
          }
        });
    return answered;
  }

  // The standing request of `from` (the current document unless given);
  // its answers are appended to `into`.
  void stand(std::vector<Texts>& into, std::optional<std::uint64_t> from = std::nullopt) {
    replies->stand(from.value_or(document), [&into](Texts texts) { into.push_back(std::move(texts)); });
  }

  void run_loop() {
    for (auto& task : std::exchange(planned, {})) task();
  }
};

TEST(RouteReplies, AnswersABatchWithTheRepliesMadeWhileItWasHandled) {
  Route route;
  EXPECT_EQ(route.batch({"now a", "later b", "now c"}), (Texts{"reply to now a", "reply to now c"}));
  EXPECT_EQ(route.batch({"later d"}), Texts{});  // answered, though with nothing yet
  EXPECT_TRUE(route.planned.empty());
}

TEST(RouteReplies, LateRepliesOfOneLoopIterationAnswerTheStandingRequestTogether) {
  Route route;
  route.batch({"later a", "later b", "later c"});
  std::vector<Texts> standing;

  // Made before the standing request arrives: it is answered at once.
  route.kept["later a"]("A");
  route.stand(standing);
  EXPECT_EQ(standing, (std::vector<Texts>{{"A"}}));

  route.stand(standing);
  route.kept["later b"]("B");
  route.kept["later c"]("C");
  EXPECT_EQ(standing.size(), 1u) << "sent before the loop turned";
  route.run_loop();
  EXPECT_EQ(standing, (std::vector<Texts>{{"A"}, {"B", "C"}}));

  // Answered before, so the next late reply waits for the next request.
  route.kept["later a"]("again");
  route.run_loop();
  EXPECT_EQ(standing.size(), 2u);
}

TEST(RouteReplies, AReplyMadeDuringAnotherBatchTravelsWithIt) {
  Route route;
  route.batch({"later a"});
  std::optional<Texts> answered;
  route.replies->receive_batch(
      route.document, {"x"}, [&answered](Texts texts) { answered = std::move(texts); },
      [&route](std::string, std::function<void(std::string)>) { route.kept["later a"]("A"); });
  EXPECT_EQ(answered, Texts{"A"});
}

TEST(RouteReplies, RepliesOwedToAnOldDocumentNeverReachTheNewOne) {
  Route route;
  const std::uint64_t old = route.document;
  route.batch({"later a", "later b"});
  std::vector<Texts> old_standing;
  route.stand(old_standing);
  route.kept["later a"]("A");  // planned for the old document's request

  route.document = route.replies->new_document();
  std::vector<Texts> standing;
  route.stand(standing);
  // The old document's requests still in transit: its standing request must
  // not take the new one's place, and its batch's replies go nowhere.
  std::vector<Texts> stale_standing;
  route.stand(stale_standing, old);
  EXPECT_EQ(route.batch({"now x", "later y"}, old), Texts{});
  route.kept["later y"]("Y");
  route.kept["later b"]("B");
  route.batch({"later c"});
  route.kept["later c"]("C");
  route.run_loop();
  EXPECT_EQ(old_standing, std::vector<Texts>{});
  EXPECT_EQ(stale_standing, std::vector<Texts>{});
  EXPECT_EQ(standing, (std::vector<Texts>{{"C"}}));
}

TEST(RouteReplies, AReplyAfterTheWebViewIsGoneIsDropped) {
  Route route;
  route.batch({"later a"});
  std::vector<Texts> standing;
  route.stand(standing);
  route.replies.reset();
  route.kept["later a"]("A");
  route.run_loop();
  EXPECT_TRUE(standing.empty());
}

// Texts no message asked for (events, channel messages) are bound to the
// document current when they are pushed, as late replies are.
TEST(RouteReplies, PushedTextsGoToTheCurrentDocumentOnly) {
  Route route;
  std::vector<Texts> standing;
  route.stand(standing);
  route.replies->push("event 1");
  route.replies->push("event 2");
  route.run_loop();
  EXPECT_EQ(standing, (std::vector<Texts>{{"event 1", "event 2"}}));

  // Pushed while one of the document's batches is handled: in its answer.
  std::optional<Texts> answered;
  route.replies->receive_batch(route.document, {"now a"}, [&](Texts texts) { answered = std::move(texts); },
                               [&](std::string body, std::function<void(std::string)> reply) {
                                 route.replies->push("event 3");
                                 reply("reply to " + body);
                               });
  EXPECT_EQ(answered, (Texts{"event 3", "reply to now a"}));

  // Pushed for a document that is then replaced: never reaches the next.
  route.replies->push("event 4");
  route.document = route.replies->new_document();
  standing.clear();
  route.stand(standing);
  route.run_loop();
  EXPECT_TRUE(standing.empty());
}

}  // namespace
