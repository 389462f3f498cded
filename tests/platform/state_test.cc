/*
 * Checks how asynchronous values are shared, refreshed and paged, using loaders that sleep a few
 * milliseconds before they answer. Watching or subscribing sets a load going, and the test then
 * has to run the loop itself, through pumpUntil or blockOn, before a new state can appear.
 * Counters captured by the loaders double as their answers, so a value also tells which run it
 * came from.
 */
#include <gtest/gtest.h>

#include "platform/core/async.h"
#include "platform/state/provider.h"
#include "platform/state/query_client.h"

using namespace korvel;

namespace {
Task<int> after(unsigned ms, int v) {
  co_await korvel::sleep(ms);
  co_return v;
}
}  // namespace

TEST(Provider, SharesOneRunAndDisposesWithTheLastWatcher) {
  int runs = 0;
  auto p = Provider<int>::create([&]() -> Task<int> { return after(5, ++runs); });
  std::vector<AsyncStatus> seen;
  auto a = p->watch([&](const AsyncValue<int>& v) { seen.push_back(v.status); });
  auto b = p->watch([](const AsyncValue<int>&) {});
  ASSERT_TRUE(pumpUntil([&] { return p->value().hasData(); }));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(*p->value().data, 1);
  EXPECT_EQ(seen.front(), AsyncStatus::Loading);
  EXPECT_EQ(seen.back(), AsyncStatus::Data);
  a.reset();
  b.reset();
  EXPECT_TRUE(p->value().loading());  // disposed
  auto c = p->watch([](const AsyncValue<int>&) {});
  ASSERT_TRUE(pumpUntil([&] { return p->value().hasData(); }));
  EXPECT_EQ(runs, 2);
}

TEST(Provider, RefreshDropsTheOlderAnswerAndReportsErrors) {
  int call = 0;
  auto p = Provider<int>::create([&]() -> Task<int> {
    int n = ++call;
    if (n == 1) return after(80, 1);  // slow first answer must not win
    if (n == 2) return after(5, 2);
    // With no co_await or co_return this lambda is a plain function: the exception leaves the
    // loader at the call, before any task exists, and still has to end up as the provider's error.
    return []() -> Task<int> { throw std::runtime_error("down"); }();
  });
  auto s = p->watch([](const AsyncValue<int>&) {});
  p->refresh();
  EXPECT_EQ(blockOn(p->future()), 2);
  // Outlasts the 80 ms of the first run, so its late answer 1 has had its chance to overwrite the
  // 2.
  blockOn([]() -> Task<void> { co_await korvel::sleep(100); }());
  EXPECT_EQ(*p->value().data, 2);
  p->refresh();
  ASSERT_TRUE(pumpUntil([&] { return p->value().hasError(); }));
  EXPECT_EQ(p->value().error, "down");
}

TEST(QueryClient, SharesByKeyAndRefetchesWhenStale) {
  QueryClient client;
  client.configure(QueryConfig{300, 0.05, false});
  int fetches = 0;
  auto fetch = [&]() -> Task<int> { return after(1, ++fetches); };
  auto q1 = client.query<int>("item:1", fetch);
  auto q2 = client.query<int>("item:1", fetch);
  EXPECT_EQ(q1, q2);
  auto s1 = q1->subscribe([](const AsyncValue<int>&) {});
  auto s2 = q2->subscribe([](const AsyncValue<int>&) {});
  ASSERT_TRUE(pumpUntil([&] { return q1->state().hasData(); }));
  EXPECT_EQ(fetches, 1);
  // Long enough for the data to go stale, so the third subscription alone starts the second fetch.
  blockOn([]() -> Task<void> { co_await korvel::sleep(80); }());
  auto s3 = q1->subscribe([](const AsyncValue<int>&) {});
  EXPECT_TRUE(q1->fetching());
  EXPECT_TRUE(q1->state().hasData());  // the old data stays while it loads
  ASSERT_TRUE(pumpUntil([&] { return !q1->fetching(); }));
  EXPECT_EQ(fetches, 2);
  EXPECT_NE(client.query<int>("item:2", fetch), q1);
}

TEST(QueryClient, PagedQueryAppendsUntilTheLastPage) {
  QueryClient client;
  auto q = client.pagedQuery<std::vector<int>, int>(
      "list", [](const int& page) -> Task<std::vector<int>> {
        co_await korvel::sleep(1);
        co_return page < 2 ? std::vector<int>{page * 10, page * 10 + 1} : std::vector<int>{};
      },
      0, [](const std::vector<int>& last, const std::vector<std::vector<int>>& pages) -> std::optional<int> {
        // The next page's number is the count of pages so far: 1 after {0, 1}, 2 after {10, 11}.
        // Page 2 comes back empty and ends the list, but is itself stored, hence three pages
        // below.
        if (last.empty()) return std::nullopt;
        return int(pages.size());
      });
  auto s = q->subscribe([](const PagedState<std::vector<int>>&) {});
  ASSERT_TRUE(pumpUntil([&] { return q->state().pages.size() == 1; }));
  q->fetchNextPage();
  q->fetchNextPage();  // ignored while one is in flight
  ASSERT_TRUE(pumpUntil([&] { return q->state().pages.size() == 2 && !q->state().fetchingNextPage; }));
  q->fetchNextPage();
  ASSERT_TRUE(pumpUntil([&] { return !q->state().hasNextPage; }));
  ASSERT_EQ(q->state().pages.size(), 3u);
  EXPECT_EQ(q->state().pages[1], (std::vector<int>{10, 11}));
}
