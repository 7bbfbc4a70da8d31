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

// Iterates for `duration`.
void spin_for(std::chrono::milliseconds duration);

}  // namespace kestrel::e2e
