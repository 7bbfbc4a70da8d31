#pragma once
// Running JavaScript in a web view from a test and reading the result.

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/result.hpp"
#include "main_loop.hpp"

namespace kestrel::e2e {

// Runs `body` as the body of an async function in the page world of the
// main frame (so it may `await`, and `return` a value) and gives the
// returned value as JSON text ("undefined" for undefined). A thrown
// exception or a timeout is an error. Spins the main context meanwhile.
Result<std::string> run_js(WebKitWebView* view, std::string_view body,
                           std::chrono::milliseconds timeout = 10s);

// Polls `expression` until it evaluates to true. Fails on timeout, with
// the last answer; and at once when the expression throws, with the
// exception's text, so a mistake in it is not taken for a slow page.
::testing::AssertionResult wait_for_js(WebKitWebView* view, std::string_view expression,
                                       std::chrono::milliseconds timeout = 10s);

// Orders the test after everything the program has already sent to the
// page of `view`: runs what is queued on the main context, then a script
// round trip, which the web process answers only after it has handled all
// that came before. What the page sent before the round trip has arrived
// by then, too. A check that nothing else reached the page (or native
// code) comes after this, not after a fixed wait.
::testing::AssertionResult settle_page(WebKitWebView* view, std::chrono::milliseconds timeout = 10s);

// Watches a web view for the end of a load. Make it right after the load
// starts, before the main context spins again, or it may miss the end.
class LoadWatch {
 public:
  explicit LoadWatch(WebKitWebView* view);
  ~LoadWatch();
  LoadWatch(const LoadWatch&) = delete;
  LoadWatch& operator=(const LoadWatch&) = delete;

  // True once a load has finished (successfully or not) since the watch
  // was made.
  bool wait(std::chrono::milliseconds timeout = 10s);

  // True once a load that started after the watch was made has finished.
  // Unlike wait(), this skips the end of a load already under way, which a
  // new navigation cancels and reports as finished.
  bool wait_for_new_load(std::chrono::milliseconds timeout = 10s);

 private:
  WebKitWebView* view_;
  gulong handler_;
  bool finished_ = false;
  bool started_ = false;
  bool new_load_finished_ = false;
};

// The web view inside a top-level window, or null.
WebKitWebView* web_view_in(GtkWidget* window);

// The web views of all top-level windows of the process.
std::vector<WebKitWebView*> find_web_views();

}  // namespace kestrel::e2e
