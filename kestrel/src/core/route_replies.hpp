#pragma once
// The way back of one web view's message route. The page sends the
// messages of one task together, as a batch, and the native side answers
// the batch once; a reply made while the batch is being handled goes back
// in that answer. A reply made later waits for the document's standing
// request, and all replies made before the next main-loop iteration answer
// it together. Each reply still names its own callback, so the page sees
// one reply per call.
//
// A reply belongs to the document whose message asked for it: each
// committed document gets a number, which its route sends with every
// request, and a late reply, or a standing request, of another document
// than the current one is dropped rather than handed to the new document.
//
// Platform-free: the backend supplies how an answer reaches the engine and
// how a task runs at the next main-loop iteration. UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrel {

class RouteReplies {
 public:
  // Answers one request of the page, once, with reply texts; dropped
  // unanswered, it tells the page that nothing will come.
  using Answer = std::function<void(std::vector<std::string>)>;
  // Runs a task once, at the next main-loop iteration.
  using Later = std::function<void(std::function<void()>)>;
  // Hands one message to the shell with its reply function.
  using Deliver = std::function<void(std::string body, std::function<void(std::string)> reply)>;

  explicit RouteReplies(Later later);

  // The web view committed a new document: the standing request and every
  // reply still owed to the old one are dropped. Returns the new document's
  // number, for its route.
  std::uint64_t new_document();
  std::uint64_t document() const;

  // Delivers each message of a batch that document `document` sent, in
  // order, then answers the batch with the replies made meanwhile.
  // `deliver` may destroy this object.
  void receive_batch(std::uint64_t document, std::vector<std::string> bodies, Answer answer, const Deliver& deliver);

  // A text for the current document that no message asked for (an event,
  // a channel's message): it goes with a batch of this document being
  // handled, else on the document's standing request, as a late reply
  // does, and is dropped with the document.
  void push(std::string text);

  // The standing request of document `document` for late replies; answered
  // at once when replies are waiting, dropped when that document is gone.
  void stand(std::uint64_t document, Answer answer);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kestrel
