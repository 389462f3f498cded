// In a zone far from UTC, the import's time bound and the pushed "updated" are in the backend's
// own UTC form, so a change later on the same day as the last import is still imported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/features/watch_history/watch_history_key.h"
#include "app/features/watch_history/watch_history_time.h"
#include "tests/watch_history/history_fixture.h"

using namespace korvel;
using namespace korvel::testing_support;

namespace {
// Before GLib or the C library look at the zone: UTC+9 all year, no zone files needed.
const bool zoneSet = [] {
  setenv("TZ", "JST-9", 1);
  tzset();
  return true;
}();

nlohmann::json record(const std::string& userId, const std::string& id, const std::string& updated) {
  nlohmann::json r;
  r["id"] = watchHistoryKey(id, std::nullopt, std::nullopt);
  r["originalId"] = id;
  r["progress"] = 50;
  r["duration"] = 100;
  r["season"] = nullptr;
  r["episode"] = nullptr;
  r["user"] = userId;
  r["updated"] = updated;
  return r;
}
}  // namespace

TEST(WatchHistoryTimeZone, TimesCompareLikeWithLikeAcrossZones) {
  ASSERT_TRUE(zoneSet);
  // 2024-05-01 04:00:00 UTC is 13:00 here.
  const DbTime fourUtc = at(1714536000);
  ASSERT_EQ(localIsoText(fourUtc), "2024-05-01T13:00:00");
  EXPECT_EQ(serverTimeText(fourUtc), "2024-05-01 04:00:00.000Z");
  EXPECT_EQ(parseIsoTime("2024-05-01T13:00:00"), std::optional<DbTime>(fourUtc));
  EXPECT_EQ(parseIsoTime("2024-05-01 04:00:00.000Z"), std::optional<DbTime>(fourUtc));
  EXPECT_EQ(localIsoText(fourUtc + std::chrono::microseconds(250)), "2024-05-01T13:00:00.000250");

  peers::PocketBaseStandIn server;
  TempDir dir;
  Account account = makeAccount(server, "tz@example.com");
  // Last import at 12:00 local = 03:00 UTC. One change at 02:00 UTC (before it), one at 05:00 UTC
  // (14:00 local: later the same day).
  server.insertRecord("watch_history", record(account.userId, "before", "2024-05-01 02:00:00.000Z"));
  server.insertRecord("watch_history", record(account.userId, "after", "2024-05-01 05:00:00.000Z"));
  Installation app(server.baseUrl(), dir.path(), "tz");
  blockOn(app.prefs->setString(VexaWatchHistory::lastSyncTimeKey, "2024-05-01T12:00:00.500000"));
  app.now = fourUtc + std::chrono::hours(2);
  app.signIn(account);
  app.start();
  ASSERT_TRUE(pumpUntil([&] { return app.service->syncTimerActive(); }));

  auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].queryParam("filter"),
            "user = \"" + account.userId + "\" && updated >= \"2024-05-01 03:00:00.000Z\"");
  EXPECT_TRUE(app.lookup("after")) << "changed later the same day: must be imported";
  EXPECT_FALSE(app.lookup("before"));
  // The stored time keeps its local form.
  EXPECT_EQ(app.prefs->getString(VexaWatchHistory::lastSyncTimeKey), "2024-05-01T15:00:00");

  // A save at 13:00 local goes out as 04:00 UTC.
  app.now = fourUtc;
  app.save("new", 10);
  ASSERT_TRUE(app.waitSynced());
  auto stored = server.record("watch_history", watchHistoryKey("new", std::nullopt, std::nullopt));
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["updated"], "2024-05-01 04:00:00.000Z");
}
