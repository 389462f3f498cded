/*
 * Exercises coroutine tasks, completions, the worker pool, the SQL worker, cancel scopes, timers
 * and queues on one thread that also runs the main loop. Tasks are started with detach() or
 * spawn(), or driven to their end by blockOn(); nothing timed moves on unless blockOn() or
 * pumpUntil() turns the loop. Where order matters, a Completion holds a coroutine, or a Latch
 * holds worker threads, until the test lets go, so the outcome does not hang on timing. Objects
 * captured by reference must outlive the tasks that use them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/core/async.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/completion.h"
#include "platform/core/run_once.h"
#include "platform/core/serial_queue.h"
#include "platform/core/timer.h"
#include "platform/sql/sql_worker.h"

using namespace korvel;

namespace {
Task<int> delayed(int v, unsigned ms) {
  co_await korvel::sleep(ms);
  co_return v;
}
// The co_await alone makes this a coroutine, so the exception is kept in the task and comes out
// where the task is awaited, not where failing() is called.
Task<int> failing(unsigned ms) {
  co_await korvel::sleep(ms);
  throw std::runtime_error("boom");
}
}  // namespace

// Tasks finish in the order their completions are given (2, 3, 1); all have started before any
// finishes, and the values come back in the order the tasks were given.
TEST(Async, WhenAllStartsEveryTaskAndKeepsTheGivenOrder) {
  std::vector<Completion<int>> gates(3);
  std::vector<int> started, finished;
  // `i` is a parameter and so is copied into each task's frame; the rest is captured by reference,
  // and the lambda itself must live until the tasks are done.
  auto waiter = [&](int i) -> Task<int> {
    started.push_back(i);
    int v = co_await awaitCompletion(gates[i]);
    finished.push_back(i);
    co_return v;
  };
  std::vector<Task<int>> tasks;
  for (int i = 0; i < 3; ++i) tasks.push_back(waiter(i));
  std::optional<std::vector<int>> values;
  auto all = [&]() -> Task<void> { values = co_await whenAll(std::move(tasks)); };
  // Runs without the main loop up to the point where all three wait at their gates, which is why
  // `started` is full on the next line.
  all().detach();
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
  gates[1].complete(20);
  gates[2].complete(30);
  EXPECT_FALSE(values);
  // Completing a gate resumes its waiter within the call, and the last one also finishes whenAll,
  // so `values` is set when this returns.
  gates[0].complete(10);
  ASSERT_TRUE(values);
  EXPECT_EQ(finished, (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(*values, (std::vector<int>{10, 20, 30}));
}

TEST(Async, CompletionTakesTheFirstResultOnly) {
  Completion<int> c;
  EXPECT_TRUE(c.complete(1));
  EXPECT_FALSE(c.complete(2));
  EXPECT_FALSE(c.fail(std::make_exception_ptr(std::runtime_error("late"))));
  // Awaiting after the fact still gives the stored result.
  EXPECT_EQ(blockOn(awaitCompletion(c)), 1);
  Completion<> failed;
  failed.fail(std::make_exception_ptr(std::runtime_error("first")));
  // A success that comes after the failure does not replace it.
  failed.complete();
  EXPECT_THROW(blockOn(awaitCompletion(failed)), std::runtime_error);
}

TEST(Async, FailuresRethrowAtTheAwait) {
  std::vector<Task<int>> tasks;
  tasks.push_back(delayed(1, 5));
  tasks.push_back(failing(1));
  // The failing task ends first, after 1 ms against 5, and its exception reaches the one who
  // awaits the whole group.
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
  // An exception thrown on the worker thread arrives at the await with its type kept.
  EXPECT_THROW(blockOn(runOnWorker([]() -> int { throw std::logic_error("x"); })), std::logic_error);
}

namespace {
// Holds pool threads until opened.
struct Latch {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void wait() {
    std::unique_lock lock(m);
    // The condition guards against spurious wake-ups and lets a thread through at once if
    // release() came first.
    cv.wait(lock, [&] { return open; });
  }
  void release() {
    {
      // Set under the lock, so that a thread cannot check `open`, miss the change and then sleep
      // through the notification.
      std::lock_guard lock(m);
      open = true;
    }
    cv.notify_all();
  }
};
}  // namespace

// More jobs than threads: they all finish, but never more than the pool's bound run at once.
TEST(Async, WorkerPoolIsBounded) {
  std::atomic<int> running{0}, peak{0};
  std::vector<Task<int>> jobs;
  for (int i = 0; i < 64; ++i) {
    jobs.push_back(runOnWorker([&running, &peak, i] {
      int now = ++running;
      // Raises `peak` to `now` without a lock. A failed exchange loads the present peak into p:
      // with now 5 and p 3, if another thread has stored 6 meanwhile, p becomes 6 and the loop
      // ends.
      for (int p = peak; now > p && !peak.compare_exchange_weak(p, now);) {
      }
      // Keeps each job busy long enough for others to overlap with it.
      g_usleep(2000);
      --running;
      return i;
    }));
  }
  auto values = blockOn(whenAll(std::move(jobs)));
  ASSERT_EQ(values.size(), 64u);
  EXPECT_EQ(values[63], 63);
  EXPECT_GE(peak.load(), 2);
  EXPECT_LE(peak.load(), 16);
}

// A job still waiting for a thread when its scope is cancelled never runs; its awaiter hears at
// once, while every thread is still busy.
TEST(Async, CancelledWorkerJobsSkipAndTheirAwaitersResume) {
  Latch latch;
  std::vector<Task<void>> blockers;
  // Sixteen is the bound checked in the test above, so these jobs leave no thread free for the
  // next one.
  for (int i = 0; i < 16; ++i) blockers.push_back(runOnWorker([&latch] { latch.wait(); }));
  for (auto& b : blockers) spawn(std::move(b));
  CancelScope scope;
  std::atomic<bool> ran{false};
  bool cancelled = false;
  auto waiting = [&]() -> Task<void> {
    try {
      co_await runOnWorker([&ran] { ran = true; }, scope.token());
    } catch (const OperationCancelled&) {
      cancelled = true;
    }
  };
  spawn(waiting());
  scope.cancel();
  // This has to come before the latch is released: the awaiter must resume while the blockers
  // still hold their threads.
  EXPECT_TRUE(pumpUntil([&] { return cancelled; }));
  latch.release();
  blockOn(runOnWorker([] {}));
  // More jobs pushed through the pool give the skipped one every chance to run before `ran` is
  // read.
  for (int i = 0; i < 16; ++i) blockOn(runOnWorker([] {}));
  EXPECT_FALSE(ran);
  EXPECT_THROW(blockOn(runOnWorker([] { return 1; }, scope.token())), OperationCancelled);
}

TEST(Async, SqlJobsOfACancelledScopeSkip) {
  SqlWorker worker([] { return SqliteConnection::open(":memory:"); });
  Latch latch;
  std::vector<std::string> ran;
  // Jobs run away from the test's thread, hence the lock around the shared list.
  std::mutex ranMutex;
  // Holds the worker at the latch, so the two jobs after it are still queued when the scope is
  // cancelled.
  auto first = worker.run([&](SqliteConnection&) {
    latch.wait();
    std::lock_guard lock(ranMutex);
    ran.push_back("first");
  });
  CancelScope scope;
  auto second = worker.run(
      [&](SqliteConnection&) {
        std::lock_guard lock(ranMutex);
        ran.push_back("second");
      },
      scope.token());
  auto third = worker.run([&](SqliteConnection& db) {
    std::lock_guard lock(ranMutex);
    ran.push_back("third");
    return db.queryText("SELECT 7");
  });
  scope.cancel();
  // Throws while the first job is still blocked, so a cancelled caller does not wait for its turn
  // in the queue.
  EXPECT_THROW(blockOn(std::move(second)), OperationCancelled);
  latch.release();
  blockOn(std::move(first));
  EXPECT_EQ(blockOn(std::move(third)), "7");
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "third"}));
}

TEST(Async, CancellingAScopeEndsItsSleepsAndStopsItsTimers) {
  CancelScope scope;
  Timer timer(scope.token());
  int ticks = 0;
  timer.startPeriodic(1, [&] { ++ticks; });
  ASSERT_TRUE(pumpUntil([&] { return ticks > 0; }));
  bool slept = false, cancelled = false;
  auto sleeper = [&]() -> Task<void> {
    try {
      // A minute is far longer than the test may take; only the cancellation can end this sleep.
      co_await korvel::sleep(60000, scope.token());
      slept = true;
    } catch (const OperationCancelled&) {
      cancelled = true;
    }
  };
  spawn(sleeper());
  scope.cancel();
  // The timer stops within cancel() itself, whereas the sleeper is given turns of the loop to hear
  // of it.
  EXPECT_FALSE(timer.active());
  ASSERT_TRUE(pumpUntil([&] { return cancelled; }));
  int seen = ticks;
  // Long enough for many ticks of a 1 ms timer, had it still been running.
  blockOn([]() -> Task<void> { co_await korvel::sleep(20); }());
  EXPECT_EQ(ticks, seen);
  EXPECT_FALSE(slept);
  timer.start(1, [&] { ++ticks; });  // a cancelled scope's timer never starts again
  EXPECT_FALSE(timer.active());
}

TEST(Async, AChildScopeFollowsItsParentButNotTheOtherWay) {
  CancelScope parent;
  {
    CancelScope child(parent.token());
    child.cancel();
    EXPECT_FALSE(parent.cancelled());
  }
  // A second child is needed because the first was cancelled on its own.
  CancelScope child(parent.token());
  auto token = child.token();
  parent.cancel();
  EXPECT_TRUE(child.cancelled());
  EXPECT_TRUE(token.cancelled());
  // A watch destroyed before the loop runs never fires.
  bool fired = false;
  { auto watch = token.watch([&] { fired = true; }); }
  // The watch was set on a token already cancelled, so its callback would be due during this
  // sleep.
  blockOn([]() -> Task<void> { co_await korvel::sleep(5); }());
  EXPECT_FALSE(fired);
}

TEST(Async, SerialQueueRunsJobsInOrderAndReportsEachOnesFailure) {
  SerialQueue queue;
  std::vector<int> order;
  // Holds the first job open. The second has nothing to wait for, so an empty `order` before the
  // gate opens shows that it did not overtake.
  Completion<> gate;
  auto first = queue.enqueue([&]() -> Task<void> {
    co_await awaitCompletion(gate);
    order.push_back(1);
  });
  auto second = queue.enqueue([&]() -> Task<void> {
    order.push_back(2);
    throw std::runtime_error("second");
    // Never reached, but without a co_return or co_await in its body the lambda would not be a
    // coroutine.
    co_return;
  });
  auto third = queue.enqueue([&]() -> Task<void> {
    order.push_back(3);
    co_return;
  });
  EXPECT_TRUE(order.empty());
  gate.complete();
  blockOn(std::move(first));
  // The failure goes to the second job's own awaiter, and the third job runs regardless.
  EXPECT_THROW(blockOn(std::move(second)), std::runtime_error);
  blockOn(std::move(third));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(queue.idle());
}

TEST(Async, DebouncerRunsOnlyTheLastCall) {
  Debouncer d(30);
  int last = 0, runs = 0;
  // The five calls come with no turn of the loop between them, so each replaces the one before and
  // only i = 5 is left.
  for (int i = 1; i <= 5; ++i) d.call([&, i] { last = i; ++runs; });
  ASSERT_TRUE(pumpUntil([&] { return runs > 0; }, 1000));
  // Twice the delay, to catch a second run.
  blockOn([]() -> Task<void> { co_await korvel::sleep(60); }());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(last, 5);
}

TEST(Async, PeriodicTimerRepeatsUntilCancelled) {
  Timer t;
  int ticks = 0;
  // Cancels the timer from inside its own callback, which must hold for the ticks that would
  // follow.
  t.startPeriodic(5, [&] { if (++ticks == 3) t.cancel(); });
  ASSERT_TRUE(pumpUntil([&] { return ticks == 3; }, 1000));
  blockOn([]() -> Task<void> { co_await korvel::sleep(40); }());
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(t.active());
}

// Callers that come while the work runs share its outcome; a failure reaches all of them and lets
// the next caller run it again; after a success nobody runs it again.
TEST(Async, RunOnceSharesOneRunAndRunsAgainOnlyAfterAFailure) {
  RunOnce once;
  int runs = 0;
  Completion<> gate;
  // Passed as a callable and not as a started task, so that it can be run again after a failure.
  auto work = [&]() -> Task<void> {
    ++runs;
    co_await awaitCompletion(gate);
  };
  std::vector<std::string> outcomes;
  auto caller = [&]() -> Task<void> {
    try {
      co_await once.run(work);
      outcomes.push_back("done");
    } catch (const std::exception& e) {
      outcomes.push_back(e.what());
    }
  };
  // The first caller starts the work, which stops at the gate; the second joins that run.
  caller().detach();
  caller().detach();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(outcomes.empty());
  gate.fail(std::make_exception_ptr(std::runtime_error("boom")));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"boom", "boom"}));
  EXPECT_FALSE(once.done());

  outcomes.clear();
  // A completion keeps its first result, so the new run needs a new gate. `work` holds `gate` by
  // reference and sees the replacement.
  gate = Completion<>();
  caller().detach();
  caller().detach();
  EXPECT_EQ(runs, 2);
  gate.complete();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"done", "done"}));
  EXPECT_TRUE(once.done());

  outcomes.clear();
  // After a success the caller finishes at once and the work is not touched.
  caller().detach();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"done"}));
  EXPECT_EQ(runs, 2);
}
