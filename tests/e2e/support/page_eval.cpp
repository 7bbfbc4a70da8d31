/*
 * Evaluates scripts in a web view and waits for page loads by spinning the main context. Each
 * script goes through evaluate(), which sends it with a shared Outcome, spins until on_finished
 * fills that in, and cancels the call on timeout; run_js, wait_for_js and settle_page differ in
 * how they read the Outcome. LoadWatch turns load-changed signals into flags that its waits check.
 * The last two functions find web views in the process's own windows.
 */
#include "page_eval.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "late_callback.hpp"

namespace kestrel::e2e {
namespace {

// `done` false means no answer came in time; `done` with an empty `json` means a failure,
// described by `error`.
struct Outcome {
  bool done = false;
  std::optional<std::string> json;
  std::string error;
  bool threw = false;  // the script raised an exception: `error` is its text
};

void on_finished(GObject* view, GAsyncResult* result, gpointer data) {
  const auto outcome = take_share<Outcome>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    outcome->error = error != nullptr ? error->message : "no result";
    // Only an exception in the script counts as thrown. Other failures, such as a cancelled call,
    // leave `threw` false, so wait_for_js goes on polling.
    outcome->threw = error != nullptr && g_error_matches(error, WEBKIT_JAVASCRIPT_ERROR,
                                                         WEBKIT_JAVASCRIPT_ERROR_SCRIPT_FAILED);
    if (error != nullptr) g_error_free(error);
  } else {
    if (jsc_value_is_undefined(value)) {
      outcome->json = "undefined";
    } else {
      char* json = jsc_value_to_json(value, 0);
      outcome->json = json != nullptr ? json : "undefined";
      g_free(json);
    }
    g_object_unref(value);
  }
  outcome->done = true;
}

// Runs `body` and waits for its outcome; a copy of it, `done` false on
// timeout.
Outcome evaluate(WebKitWebView* view, const std::string& body, std::chrono::milliseconds timeout) {
  const auto outcome = std::make_shared<Outcome>();
  GCancellable* cancel = g_cancellable_new();
  webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), nullptr,
                                                 nullptr, nullptr, cancel, on_finished, share_with_callback(outcome));
  const bool done = spin_until([&] { return outcome->done; }, timeout);
  // on_finished still runs after the cancel; it then fills in its own share, which nobody reads.
  if (!done) g_cancellable_cancel(cancel);
  g_object_unref(cancel);
  return done ? *outcome : Outcome{};
}

}  // namespace

Result<std::string> run_js(WebKitWebView* view, std::string_view body, std::chrono::milliseconds timeout) {
  const std::string text(body);
  Outcome outcome = evaluate(view, text, timeout);
  if (!outcome.done) return make_error("script timed out: " + text);
  if (!outcome.json) return make_error(outcome.error);
  return *outcome.json;
}

::testing::AssertionResult wait_for_js(WebKitWebView* view, std::string_view expression,
                                       std::chrono::milliseconds timeout) {
  // Boolean() makes the answer exactly "true" or "false", so a non-empty string or an object
  // counts as true. The text must be an expression: a trailing semicolon would break the call.
  const std::string body = "return Boolean(" + std::string(expression) + ");";
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string last = "no answer";
  while (std::chrono::steady_clock::now() < deadline) {
    // One poll waits briefly: an evaluation sent while the document is being
    // replaced may never be answered, and must not use up the whole wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // With 1500 ms left a poll gets 1000, with 300 left it gets 300; the 1 ms floor covers a
    // deadline that passes just after the loop's check.
    const Outcome outcome = evaluate(view, body, std::clamp(left, 1ms, 1000ms));
    if (outcome.threw) {
      return ::testing::AssertionFailure() << "`" << expression << "` threw: " << outcome.error;
    }
    if (outcome.json == "true") return ::testing::AssertionSuccess();
    // A poll that timed out leaves `last` alone, so the failure message shows the latest real
    // answer.
    if (outcome.done) last = outcome.json ? *outcome.json : outcome.error;
    spin_for(20ms);
  }
  return ::testing::AssertionFailure() << "`" << expression << "` not true within " << timeout.count()
                                       << " ms; last answer: " << last;
}

::testing::AssertionResult settle_page(WebKitWebView* view, std::chrono::milliseconds timeout) {
  // Each of the two steps gets the full `timeout`, so the whole call can take about twice that.
  if (!run_queued_tasks(timeout)) return ::testing::AssertionFailure() << "queued tasks did not run";
  const Outcome outcome = evaluate(view, "return true;", timeout);
  if (outcome.json != "true") {
    return ::testing::AssertionFailure() << "no round trip with the page: "
                                         << (outcome.done ? outcome.error : "timed out");
  }
  return ::testing::AssertionSuccess();
}

// The reference keeps the view alive, so the destructor can still disconnect from it after its
// window has closed.
LoadWatch::LoadWatch(WebKitWebView* view) : view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {
  handler_ = g_signal_connect(view_, "load-changed",
                              G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                auto* self = static_cast<LoadWatch*>(data);
                                if (event == WEBKIT_LOAD_STARTED) self->started_ = true;
                                if (event != WEBKIT_LOAD_FINISHED) return;
                                self->finished_ = true;
                                // Say load A is under way when the watch is made and B then
                                // replaces it: A's end sets only finished_, as started_ is still
                                // false, and B's end sets this flag. No flag is ever reset, so a
                                // later load needs a new watch.
                                if (self->started_) self->new_load_finished_ = true;
                              }),
                              this);
}

LoadWatch::~LoadWatch() {
  g_signal_handler_disconnect(view_, handler_);
  g_object_unref(view_);
}

bool LoadWatch::wait(std::chrono::milliseconds timeout) {
  return spin_until([&] { return finished_; }, timeout);
}

bool LoadWatch::wait_for_new_load(std::chrono::milliseconds timeout) {
  return spin_until([&] { return new_load_finished_; }, timeout);
}

WebKitWebView* web_view_in(GtkWidget* window) {
  if (!GTK_IS_BIN(window)) return nullptr;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  // A shell window holds its web view in a box, below any menu bar.
  if (child != nullptr && GTK_IS_BOX(child)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(child));
    child = nullptr;
    for (GList* item = children; item != nullptr; item = item->next) {
      // With several web views in the box the last one wins; views nested deeper are not found.
      if (WEBKIT_IS_WEB_VIEW(item->data)) child = GTK_WIDGET(item->data);
    }
    g_list_free(children);
  }
  return child != nullptr && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

std::vector<WebKitWebView*> find_web_views() {
  std::vector<WebKitWebView*> views;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    // The views are borrowed: no reference is taken, so a pointer is good only while something
    // else keeps its view alive.
    if (WebKitWebView* view = web_view_in(GTK_WIDGET(item->data))) views.push_back(view);
  }
  g_list_free(windows);
  return views;
}

}  // namespace kestrel::e2e
