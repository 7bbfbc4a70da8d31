#pragma once
// Running JavaScript in a web view from a test and reading the result.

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

// Polls `expression` until it evaluates to true; false on timeout.
bool wait_for_js(WebKitWebView* view, std::string_view expression,
                 std::chrono::milliseconds timeout = 10s);

// The web view inside a top-level window, or null.
WebKitWebView* web_view_in(GtkWidget* window);

// The web views of all top-level windows of the process.
std::vector<WebKitWebView*> find_web_views();

}  // namespace kestrel::e2e
