#include "core/route_replies.hpp"

#include <utility>

namespace kestrel {

struct RouteReplies::State {
  Later later;
  std::uint64_t document = 0;                 // counts committed documents
  struct Batch {
    std::uint64_t document;
    std::vector<std::string> ready;  // the replies made while it is handled
  };
  Batch* batch = nullptr;  // the batch being handled
  Answer standing;                            // the current document's standing request
  std::vector<std::string> late;              // replies waiting for it
  bool flush_planned = false;

  void flush() {
    flush_planned = false;
    if (!standing || late.empty()) return;
    std::exchange(standing, nullptr)(std::exchange(late, {}));
  }

  // A reply or pushed text of document `of`.
  static void carry(const std::shared_ptr<State>& s, std::uint64_t of, std::string text) {
    if (s->document != of) return;  // the document is gone
    // Any batch of this document being handled carries it.
    if (s->batch != nullptr && s->batch->document == of) {
      s->batch->ready.push_back(std::move(text));
      return;
    }
    s->late.push_back(std::move(text));
    s->plan_flush(s);
  }

  void plan_flush(const std::shared_ptr<State>& self) {
    if (flush_planned || !standing) return;
    flush_planned = true;
    later([weak = std::weak_ptr<State>(self)] {
      if (auto state = weak.lock()) state->flush();
    });
  }
};

RouteReplies::RouteReplies(Later later) : state_(std::make_shared<State>()) { state_->later = std::move(later); }

std::uint64_t RouteReplies::new_document() {
  state_->standing = nullptr;
  state_->late.clear();
  return ++state_->document;
}

std::uint64_t RouteReplies::document() const { return state_->document; }

void RouteReplies::receive_batch(std::uint64_t document, std::vector<std::string> bodies, Answer answer,
                                 const Deliver& deliver) {
  State::Batch batch{document, {}};
  const std::shared_ptr<State> state = state_;  // kept while `deliver` runs
  // Restored afterwards: a command may run a nested main loop (a modal
  // dialog) in which further batches arrive.
  State::Batch* outer = std::exchange(state->batch, &batch);
  for (std::string& body : bodies) {
    deliver(std::move(body), [weak = std::weak_ptr<State>(state), document](std::string text) {
      if (auto s = weak.lock()) State::carry(s, document, std::move(text));  // else the web view is gone
    });
  }
  state->batch = outer;
  answer(std::move(batch.ready));
}

void RouteReplies::push(std::string text) { State::carry(state_, state_->document, std::move(text)); }

void RouteReplies::stand(std::uint64_t document, Answer answer) {
  if (document != state_->document) return;  // a document that is gone: answered undefined
  state_->standing = std::move(answer);
  if (!state_->late.empty()) state_->flush();
}

}  // namespace kestrel
