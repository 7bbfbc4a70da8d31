// The message loop: tasks from any thread run on the UI thread in order,
// and the first exit status of a run stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/win32/event_loop.hpp"

namespace kestrel::win32 {
namespace {

TEST(EventLoop, TasksFromOtherThreadsRunOnTheLoopInTheOrderEachThreadPosted) {
  EventLoop loop;
  ASSERT_TRUE(loop.init());
  constexpr int kThreads = 4;
  constexpr int kTasks = 2000;
  std::vector<std::vector<int>> seen(kThreads);
  int done = 0;
  bool off_thread = false;
  const auto ui = std::this_thread::get_id();
  std::vector<std::thread> posters;
  const int status = loop.run([&] {
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < kTasks; ++i) {
          loop.post([&, t, i] {
            off_thread |= std::this_thread::get_id() != ui;
            seen[static_cast<std::size_t>(t)].push_back(i);
            if (++done == kThreads * kTasks) loop.exit(7);
          });
        }
      });
    }
  });
  for (auto& poster : posters) poster.join();
  EXPECT_EQ(status, 7);
  EXPECT_FALSE(off_thread);
  for (const auto& one : seen) {
    ASSERT_EQ(one.size(), static_cast<std::size_t>(kTasks));
    EXPECT_TRUE(std::is_sorted(one.begin(), one.end()));
  }
}

// Delayed tasks run once each, in the order their delays end, not before
// their time; one still waiting when the loop goes never runs.
TEST(EventLoop, DelayedTasksRunOnceAfterTheirDelay) {
  std::vector<int> ran;
  bool never = false;
  {
    EventLoop loop;
    ASSERT_TRUE(loop.init());
    const auto start = std::chrono::steady_clock::now();
    std::chrono::milliseconds waited{};
    const int status = loop.run([&] {
      loop.post_delayed(std::chrono::milliseconds(120), [&] {
        ran.push_back(2);
        waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        loop.exit(4);
      });
      loop.post_delayed(std::chrono::milliseconds(30), [&] { ran.push_back(1); });
      loop.post_delayed(std::chrono::hours(1), [&] { never = true; });
    });
    EXPECT_EQ(status, 4);
    EXPECT_GE(waited.count(), 100);
  }
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_FALSE(never);
}

TEST(EventLoop, AnExitBeforeRunEndsItWithoutOnReady) {
  EventLoop loop;
  ASSERT_TRUE(loop.init());
  loop.exit(5);
  bool ready = false;
  EXPECT_EQ(loop.run([&] { ready = true; }), 5);
  EXPECT_FALSE(ready);
}

TEST(EventLoop, TasksRunWhileAModalLoopHasTheThread) {
  EventLoop loop;
  ASSERT_TRUE(loop.init());
  bool ran_inside = false;
  const int status = loop.run([&] {
    loop.post([&] {
      ran_inside = true;
      PostQuitMessage(0);  // ends the inner loop below
    });
    // A stand-in for a dialog's own message loop.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    loop.exit(0);
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(ran_inside);
}

}  // namespace
}  // namespace kestrel::win32
