// Tasks, timers and the main thread, on GLib's default main loop (no display needed).
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/tasks.h"

namespace {

using namespace olto::shell;
using namespace std::chrono_literals;

// Turns the default loop until `done` holds (or a generous guard passes).
bool pump_until(const std::function<bool()>& done) {
  // A 30 s guard turns a hang into a false return, which the callers assert on, instead of a stuck
  // run.
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // With FALSE the call does not block; it dispatches whatever is ready, and the 1 ms sleep
    // keeps the loop from spinning.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class Tasks : public ::testing::Test {
 protected:
  // Each test first makes the test thread the main thread, so is_main_thread and the run_on_main
  // calls refer to it.
  void SetUp() override { adopt_main_thread(); }
};

TEST_F(Tasks, RunOnMainSyncRunsAtOnceOnTheMainThread) {
  EXPECT_TRUE(is_main_thread());
  // Nothing turns the loop here: this would hang if it queued the work.
  EXPECT_EQ(run_on_main_sync([] { return 41 + 1; }), 42);
}

TEST_F(Tasks, WorkFromOtherThreadsRunsOnTheMainThreadInOrder) {
  std::vector<int> order;
  std::atomic<bool> done{false};
  std::atomic<bool> worker_was_main{true};
  int answer = 0;
  std::thread worker([&] {
    worker_was_main = is_main_thread();
    // Five posts and then a synchronous call from the same worker: 99 must land after 0 to 4, and
    // run_on_main_sync holds the worker until the loop, pumped below, has run it.
    for (int i = 0; i < 5; ++i) run_on_main([&order, i] { order.push_back(i); });
    answer = run_on_main_sync([&] {
      order.push_back(99);
      return is_main_thread() ? 1 : 2;
    });
    // This is set only after the sync call returns, so pump_until cannot stop while posted work is
    // still waiting.
    done = true;
  });
  ASSERT_TRUE(pump_until([&] { return done.load(); }));
  worker.join();
  EXPECT_FALSE(worker_was_main);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 99}));
}

TEST_F(Tasks, SpawnedWorkRunsOffTheMainThreadWithoutTheLoop) {
  std::mutex mutex;
  int ran = 0, on_main = 0;
  std::atomic<int> finished{0};
  for (int i = 0; i < 20; ++i) {
    auto body = [&] {
      runtime_sleep(5ms);
      std::lock_guard lock(mutex);
      ++ran;
      on_main += is_main_thread() ? 1 : 0;
      ++finished;
    };
    // Odd i uses runtime_spawn and even i uses runtime_spawn_blocking, ten each; neither may run
    // the body on the main thread.
    i % 2 ? runtime_spawn(body) : runtime_spawn_blocking(body);
  }
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (finished < 20 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  std::lock_guard lock(mutex);
  EXPECT_EQ(ran, 20);
  EXPECT_EQ(on_main, 0);
}

TEST_F(Tasks, SleepOnTheMainThreadDoesNotBlock) {
  // Were it to sleep, this test would never end (the suite's time limit catches that).
  ::testing::internal::CaptureStderr();
  // On the main thread runtime_sleep only prints the warning captured below and returns.
  runtime_sleep(std::chrono::hours(24));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[Olto] runtime_sleep called on the main thread; not sleeping there\n");
}

TEST_F(Tasks, MainLoopTimersFireAfterTheirDelayOnTheMainThread) {
  bool main_fired = false, main_on_main = false;
  auto start = std::chrono::steady_clock::now();
  long long after_ms = 0;
  run_on_main_after(50ms, [&] {
    after_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    main_on_main = is_main_thread();
    main_fired = true;
  });
  ASSERT_TRUE(pump_until([&] { return main_fired; }));
  // The timer must not fire before its 50 ms delay; only this lower bound is checked, not an upper
  // one.
  EXPECT_GE(after_ms, 50);
  EXPECT_TRUE(main_on_main);
}

}  // namespace
