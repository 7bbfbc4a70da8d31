#pragma once
// Driving the thread's default GLib main context from a test, which lets
// GTK, WebKit, the loopback server and child-process watches do their work
// while the test waits.

#include <chrono>
#include <functional>

namespace kestrel::e2e {

using namespace std::chrono_literals;

// Iterates until `done()` holds (true) or `timeout` has passed (false).
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Iterates for `duration`. Only for what nothing else can order (a timer of
// the code under test, another program's output): a check that "nothing
// else came" waits for an ordered round trip instead (run_queued_tasks,
// settle_page in page_eval.hpp).
void spin_for(std::chrono::milliseconds duration);

// Iterates until every task already queued on the main context, at any
// priority (what the backend posts from other threads, GTK's idle work,
// idle tasks), has run, with a task queued behind them at the lowest
// priority; false if that takes over `timeout`.
bool run_queued_tasks(std::chrono::milliseconds timeout = 10s);

}  // namespace kestrel::e2e
