#include <gtest/gtest.h>

#include "platform/core/async.h"
#include "platform/core/timer.h"

using namespace korvel;

namespace {
Task<int> delayed(int v, unsigned ms) {
  co_await korvel::sleep(ms);
  co_return v;
}
Task<int> failing(unsigned ms) {
  co_await korvel::sleep(ms);
  throw std::runtime_error("boom");
}
}  // namespace

TEST(Async, WhenAllKeepsOrderAndRunsConcurrently) {
  gint64 start = g_get_monotonic_time();
  std::vector<Task<int>> tasks;
  tasks.push_back(delayed(1, 150));
  tasks.push_back(delayed(2, 10));
  tasks.push_back(delayed(3, 100));
  auto values = blockOn(whenAll(std::move(tasks)));
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
  // Concurrent: far less than the 260 ms of running them one after another.
  EXPECT_LT((g_get_monotonic_time() - start) / 1000, 250);
}

TEST(Async, FailuresRethrowAtTheAwait) {
  std::vector<Task<int>> tasks;
  tasks.push_back(delayed(1, 5));
  tasks.push_back(failing(1));
  EXPECT_THROW(blockOn(whenAll(std::move(tasks))), std::runtime_error);
  EXPECT_THROW(blockOn(failing(0)), std::runtime_error);
}

TEST(Async, WorkerResultComesBackOnTheMainLoop) {
  GThread* mainThread = g_thread_self();
  auto task = []() -> Task<bool> {
    bool offLoop = co_await runOnWorker([] { return g_thread_self(); }) != g_thread_self();
    co_return offLoop;
  };
  EXPECT_TRUE(blockOn(task()));
  EXPECT_EQ(g_thread_self(), mainThread);
  EXPECT_THROW(blockOn(runOnWorker([]() -> int { throw std::logic_error("x"); })), std::logic_error);
}

TEST(Async, DebouncerRunsOnlyTheLastCall) {
  Debouncer d(30);
  int last = 0, runs = 0;
  for (int i = 1; i <= 5; ++i) d.call([&, i] { last = i; ++runs; });
  ASSERT_TRUE(pumpUntil([&] { return runs > 0; }, 1000));
  blockOn([]() -> Task<void> { co_await korvel::sleep(60); }());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(last, 5);
}

TEST(Async, PeriodicTimerRepeatsUntilCancelled) {
  Timer t;
  int ticks = 0;
  t.startPeriodic(5, [&] { if (++ticks == 3) t.cancel(); });
  ASSERT_TRUE(pumpUntil([&] { return ticks == 3; }, 1000));
  blockOn([]() -> Task<void> { co_await korvel::sleep(40); }());
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(t.active());
}
