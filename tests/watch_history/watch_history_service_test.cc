// The watch-history service against a PocketBase stand-in: keys, local reads and writes, the
// import after session changes, the periodic push, and the conflict rule between installations.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "app/features/watch_history/watch_history_key.h"
#include "app/features/watch_history/watch_history_server_record.h"
#include "app/features/watch_history/watch_history_time.h"
#include "platform/json/format_error.h"
#include "tests/watch_history/history_fixture.h"

using namespace korvel;
using namespace korvel::testing_support;
using korvel::peers::Fault;
using korvel::peers::PocketBaseStandIn;
using korvel::peers::RecordedRequest;

namespace {

// Keeps the order in which the server logged the requests, which callers rely on for front(),
// back() and page sequences. The match is anchored at the start of the path, so sign-in traffic is
// left out; without a method, every verb counts.
std::vector<RecordedRequest> historyRequests(const PocketBaseStandIn& server, const std::string& method = "") {
  std::vector<RecordedRequest> out;
  for (const auto& r : server.requests())
    if (r.path.find("/api/collections/watch_history/") == 0 && (method.empty() || r.method == method)) out.push_back(r);
  return out;
}

// The id is derived with the same key function as local rows, always without an episode. A planted
// record and a local save of the same title and season therefore meet under one key.
nlohmann::json serverRecord(const std::string& userId, const std::string& originalId, int64_t progress, DbTime updated,
                            std::optional<std::string> season = std::nullopt) {
  nlohmann::json r;
  r["id"] = watchHistoryKey(originalId, season, std::nullopt);
  r["originalId"] = originalId;
  r["progress"] = progress;
  r["duration"] = 3000;
  // An absent season is written as an explicit null, so the field is present either way. Both
  // branches are wrapped in json because the conditional operator needs a common type.
  r["season"] = season ? nlohmann::json(*season) : nlohmann::json(nullptr);
  r["episode"] = nullptr;
  r["user"] = userId;
  r["updated"] = serverTimeText(updated);
  return r;
}

// Members are built in this order and destroyed in reverse: the account and the installation need
// a running server, and the installation needs the directory. The tests sign in and start the
// service themselves, since the order of those two calls is part of what they check.
class HistoryTest : public ::testing::Test {
 protected:
  PocketBaseStandIn server;
  TempDir dir;
  Account account = makeAccount(server, "viewer@example.com");
  Installation app{server.baseUrl(), dir.path(), "a"};
};

}  // namespace

// The key is built in three layers: each part is percent-encoded, the parts are joined with
// colons, and the result is hashed. Encoding a colon inside a part as %3A keeps it apart from the
// separators, so "x", "S 1", "e:2" gives x:S%201:e%3A2. Any change here would orphan rows and
// records stored under the old keys.
TEST(WatchHistoryKey, PercentEncodingAndSha1FormTheKey) {
  struct Case {
    std::string text, encoded;
  };
  // Encoding works on UTF-8 bytes, not characters: é becomes two escapes and € three. The second
  // case lists characters that must pass through unchanged.
  const Case cases[] = {
      {"tt0903747:1:2", "tt0903747%3A1%3A2"},
      {"AZaz09-_.!~*'()", "AZaz09-_.!~*'()"},
      {"a b/c?d#e&f=g+h,i;j@k$", "a%20b%2Fc%3Fd%23e%26f%3Dg%2Bh%2Ci%3Bj%40k%24"},
      {"é€", "%C3%A9%E2%82%AC"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percentEncodeComponent(c.text), c.encoded) << c.text;
  EXPECT_EQ(watchHistoryKeyText("tt0903747:1:2", std::nullopt, std::nullopt), "tt0903747%3A1%3A2::");
  EXPECT_EQ(watchHistoryKeyText("x", std::string("S 1"), std::string("e:2")), "x:S%201:e%3A2");
  // SHA-1 of "tt1%3A1%3A1::", lower-case hex.
  EXPECT_EQ(watchHistoryKey("tt1:1:1", std::nullopt, std::nullopt), "cdaa5430b24870638fa91e2d6aa71862fe35d4e0");
  EXPECT_EQ(calculateSha1(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(WatchHistoryRecord, JsonHasExactlyTheFiveKeysNullsIncluded) {
  WatchHistory h{"tt1", std::nullopt, std::string("2"), 40, 61.5};
  // Comparing the dumped text, not parsed values, pins the order of the keys as well as their
  // names.
  EXPECT_EQ(h.toJson().dump(), R"({"id":"tt1","season":null,"episode":"2","progress":40,"duration":61.5})");
  EXPECT_EQ(WatchHistory::fromJson(nlohmann::json::parse(h.toJson().dump())), h);
  // Text that looks like a number is refused, not converted.
  EXPECT_THROW(WatchHistory::fromJson(nlohmann::json::parse(R"({"id":"a","progress":"5","duration":1})")),
               FormatError);
}

TEST_F(HistoryTest, SavesAndLookupsStayLocal) {
  app.start();
  app.save("tt1:1:1", 10, 100.0);
  // The second save gets its own time, so the updatedAt check below can tell that it replaced the
  // first one's.
  app.now += std::chrono::seconds(30);
  app.save("tt1:1:1", 25, 110.0);
  auto row = app.row("cdaa5430b24870638fa91e2d6aa71862fe35d4e0");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->originalId, "tt1:1:1");
  EXPECT_EQ(row->progress, 25);
  EXPECT_EQ(row->updatedAt, app.now);
  EXPECT_EQ(row->lastSyncedAt, std::nullopt);
  // Two saves under one key leave one row waiting, not two.
  EXPECT_EQ(app.unsynced().size(), 1u);

  // The lookup answers with the caller's id, not the key.
  EXPECT_EQ(app.lookup("tt1:1:1"), (WatchHistory{"tt1:1:1", std::nullopt, std::nullopt, 25, 110.0}));

  // Season: found with the same season only. Episode: never found, the lookup's episode is empty.
  app.save("movie", 50, 5000.0, std::string("2"));
  app.save("show", 70, 1500.0, std::nullopt, std::string("4"));
  EXPECT_TRUE(app.lookup("movie", std::string("2")));
  EXPECT_FALSE(app.lookup("movie"));
  EXPECT_FALSE(app.lookup("movie", std::string("3")));
  EXPECT_FALSE(app.lookup("show"));

  // A season selector: one request per episode, one answer per saved episode.
  for (int e = 1; e <= 10; e += 2) app.save("tt5:1:" + std::to_string(e), e * 10);
  // Ten episodes are asked for but only the odd ones were saved, so the answer must hold five
  // entries. They are gathered in a map because the order of the answers is not part of the check.
  std::vector<WatchHistoryGetRequest> requests;
  for (int e = 1; e <= 10; ++e) requests.push_back({"tt5:1:" + std::to_string(e), std::nullopt});
  auto found = blockOn(app.service->getItemWatchHistory(requests));
  std::map<std::string, int64_t> byId;
  for (const auto& h : found) byId[h.id] = h.progress;
  EXPECT_EQ(byId, (std::map<std::string, int64_t>{
                      {"tt5:1:1", 10}, {"tt5:1:3", 30}, {"tt5:1:5", 50}, {"tt5:1:7", 70}, {"tt5:1:9", 90}}));

  // Signed out all along: not one request reached the backend.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(app.service->syncTimerActive());
}

TEST_F(HistoryTest, SignInImportsEverythingThenStartsThePush) {
  server.insertRecord("watch_history", serverRecord(account.userId, "tt7", 33, at(1'690'000'000)));
  app.start();
  EXPECT_FALSE(app.service->syncTimerActive());
  app.auth->clear();  // an event with no valid session does nothing
  EXPECT_TRUE(server.requests().empty());

  app.signIn(account);
  // The push timer starts only after the import has ended, so an active timer is the signal, here
  // and in the tests below, that the import is over.
  ASSERT_TRUE(pumpUntil([&] { return app.service->syncTimerActive(); }));
  auto lists = historyRequests(server, "GET");
  ASSERT_GE(lists.size(), 1u);
  // With no sync time stored yet, the filter holds the user clause alone; a later import adds a
  // lower bound on "updated".
  EXPECT_EQ(lists[0].queryParam("filter"), "user = \"" + account.userId + "\"");
  EXPECT_EQ(lists[0].queryParam("perPage"), "50");
  EXPECT_EQ(lists[0].queryParam("page"), "1");
  EXPECT_EQ(lists[0].queryParam("sort"), "-updated");

  auto row = app.row(watchHistoryKey("tt7", std::nullopt, std::nullopt));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->progress, 33);
  // An imported row keeps the server's time of change, while lastSyncedAt takes the local clock.
  // Stamping updatedAt with the local time would make old progress look like a fresh change and
  // win over newer ones.
  EXPECT_EQ(row->updatedAt, at(1'690'000'000));
  EXPECT_EQ(row->lastSyncedAt, std::optional<DbTime>(app.now));
  EXPECT_EQ(app.prefs->getString(VexaWatchHistory::lastSyncTimeKey), localIsoText(app.now));
}

TEST_F(HistoryTest, ASessionRestoredBeforeStartStillImportsAndPushes) {
  server.insertRecord("watch_history", serverRecord(account.userId, "tt8", 12, at(1'690'000'000)));
  app.signIn(account);  // restored at start-up: no event reaches the service
  app.start();
  ASSERT_TRUE(pumpUntil([&] { return app.service->syncTimerActive(); }));
  EXPECT_TRUE(app.lookup("tt8"));
  // Moves the clock past the import, so the save below is clearly a later change.
  app.now += std::chrono::seconds(5);
  app.save("tt9", 40);
  ASSERT_TRUE(app.waitSynced());
  EXPECT_TRUE(server.record("watch_history", watchHistoryKey("tt9", std::nullopt, std::nullopt)));
}

TEST_F(HistoryTest, ImportPagesByFiftyUntilAShortPage) {
  struct Case {
    int records;
    std::vector<std::string> pages;
  };
  // A full page cannot show whether more follow, so exactly 50 records cost a second, empty page,
  // while 49 end after the first. 120 records come as 50, 50 and 20.
  const Case cases[] = {{0, {"1"}}, {49, {"1"}}, {50, {"1", "2"}}, {51, {"1", "2"}}, {120, {"1", "2", "3"}}};
  for (const auto& c : cases) {
    // Each case gets its own server and directory, so request logs and rows from one case do not
    // count in the next.
    PocketBaseStandIn own;
    Account user = makeAccount(own, "pager@example.com");
    for (int i = 0; i < c.records; ++i)
      own.insertRecord("watch_history", serverRecord(user.userId, "item" + std::to_string(i), i % 100, at(1'600'000'000 + i)));
    TempDir d;
    Installation inst(own.baseUrl(), d.path(), "pager");
    inst.signIn(user);
    inst.start();
    ASSERT_TRUE(pumpUntil([&] { return inst.service->syncTimerActive(); }));
    std::vector<std::string> pages;
    for (const auto& r : historyRequests(own, "GET")) pages.push_back(r.queryParam("page"));
    EXPECT_EQ(pages, c.pages) << c.records << " records";
    std::vector<std::string> keys;
    for (int i = 0; i < c.records; ++i) keys.push_back(watchHistoryKey("item" + std::to_string(i), std::nullopt, std::nullopt));
    // One row per record shows that nothing was lost where one page ends and the next begins.
    EXPECT_EQ(blockOn(inst.db->watchHistoryQueries().getWatchHistoryByIds(keys)).size(), size_t(c.records));
  }
}

TEST_F(HistoryTest, ARefreshedTokenKeepsTheImportAndAnotherUsersSessionEndsIt) {
  struct Case {
    const char* what;
    bool otherUser;
  } cases[] = {{"token refreshed", false}, {"another user signed in", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PocketBaseStandIn own;
    Account user = makeAccount(own, "importer@example.com");
    Account other = makeAccount(own, "other@example.com");
    // 120 records make three pages, so there is still a page to ask for after the session changes
    // during the second.
    for (int i = 0; i < 120; ++i)
      own.insertRecord("watch_history", serverRecord(user.userId, "item" + std::to_string(i), 1, at(1'600'000'000 + i)));
    own.addRule({"GET", "watch_history", 2, 0, false, 300});  // the second page takes a while
    TempDir d;
    Installation inst(own.baseUrl(), d.path(), "importer");
    inst.signIn(user);
    ::testing::internal::CaptureStdout();
    inst.start();
    // The second list request means the first page has been handled and the second is still held
    // back by the rule above. The session is thus changed in the middle of the import.
    ASSERT_TRUE(pumpUntil([&] { return historyRequests(own, "GET").size() >= 2; }));
    if (c.otherUser) inst.signIn(other);
    else inst.auth->save(own.issueToken(user.userId, 7200), user.record);  // what a refresh does
    // Waiting for idle as well as for the timer lets outstanding work finish before the output and
    // the rows are read.
    ASSERT_TRUE(pumpUntil([&] { return inst.service->idle() && inst.service->syncTimerActive(); }, 20000));
    std::string out = ::testing::internal::GetCapturedStdout();
    std::vector<std::string> keys;
    // Keys do not contain the user, so these count the first user's items whoever is signed in by
    // now.
    for (int i = 0; i < 120; ++i) keys.push_back(watchHistoryKey("item" + std::to_string(i), std::nullopt, std::nullopt));
    size_t imported = blockOn(inst.db->watchHistoryQueries().getWatchHistoryByIds(keys)).size();
    if (c.otherUser) {
      EXPECT_NE(out.find("the session changed during the import"), std::string::npos) << out;
      // Only an upper bound is checked, since the number of rows written before the change is
      // noticed is not fixed.
      EXPECT_LT(imported, 120u) << "the rest belongs to the user who asked";
    } else {
      EXPECT_EQ(out.find("the session changed during the import"), std::string::npos) << out;
      EXPECT_EQ(imported, 120u);
    }
  }
}

TEST_F(HistoryTest, AnImportThatPagesOnPastItsCapFailsAndKeepsTheSyncTime) {
  for (int i = 0; i < 120; ++i)
    server.insertRecord("watch_history", serverRecord(account.userId, "item" + std::to_string(i), 1, at(1'600'000'000 + i)));
  // Two pages of 50 cover 100 of the 120 records, so the import hits the cap with full pages still
  // coming. It is set before start() so that the first import already runs under it.
  app.tuned.maxImportPages = 2;  // as if the backend answered full pages for ever
  app.signIn(account);
  ::testing::internal::CaptureStdout();
  app.start();
  // A failed import must still start the timer, or local changes would not be pushed.
  ASSERT_TRUE(pumpUntil([&] { return app.service->syncTimerActive(); }));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Failed to initialize watch history from server: "), std::string::npos) << out;
  EXPECT_EQ(historyRequests(server, "GET").size(), 2u);
  // A stored time would make the next import ask only for later changes, and the 20 records beyond
  // the cap would be passed over.
  EXPECT_FALSE(app.prefs->getString(VexaWatchHistory::lastSyncTimeKey));
}

TEST_F(HistoryTest, ImportSkipsLocalRowsThatAreAtLeastAsNew) {
  const DbTime serverTime = at(1'650'000'000);
  struct Case {
    const char* id;
    std::optional<int64_t> localUpdated;  // no local row when absent
    std::optional<int64_t> localSynced;
    bool imported;
  };
  const int64_t s = 1'650'000'000;
  // A row is imported only if both local times, where present, are earlier than the server's. With
  // the server at s, a row changed at s - 10 and synced at s - 5 is replaced, but the same row
  // synced at s is kept. Equal times count as new enough.
  const Case cases[] = {
      {"no-local-row", std::nullopt, std::nullopt, true},
      {"local-older", s - 10, std::nullopt, true},
      {"local-older-synced-earlier", s - 10, s - 5, true},
      {"local-same-time", s, std::nullopt, false},
      {"local-newer", s + 10, std::nullopt, false},
      {"local-older-but-synced-at", s - 10, s, false},
      {"local-older-but-synced-after", s - 10, s + 1, false},
  };
  for (const auto& c : cases) {
    server.insertRecord("watch_history", serverRecord(account.userId, c.id, 99, serverTime));
    if (!c.localUpdated) continue;
    auto row = WatchHistoryTableCompanion::insert(watchHistoryKey(c.id, std::nullopt, std::nullopt), c.id,
                                                  at(*c.localUpdated));
    // Local rows carry 1 and server records 99, so the progress alone shows which side won.
    row.progress = 1;
    if (c.localSynced) row.lastSyncedAt = std::optional<DbTime>(at(*c.localSynced));
    blockOn(app.db->watchHistoryQueries().insertOrUpdateWatchHistory(row));
  }
  // A one-hour period keeps timer ticks out of the test, so a push does not disturb the rows being
  // compared.
  app.start(3'600'000);
  app.signIn(account);
  ASSERT_TRUE(pumpUntil([&] { return app.service->syncTimerActive(); }));
  for (const auto& c : cases) {
    auto row = app.row(watchHistoryKey(c.id, std::nullopt, std::nullopt));
    ASSERT_TRUE(row) << c.id;
    EXPECT_EQ(row->progress, c.imported ? 99 : 1) << c.id;
    if (c.imported) {
      EXPECT_EQ(row->updatedAt, serverTime) << c.id;
      EXPECT_EQ(row->lastSyncedAt, std::optional<DbTime>(app.now)) << c.id;
    }
  }
}

TEST_F(HistoryTest, ABadRecordEndsTheImportKeepingWhatWasWritten) {
  app.start(3'600'000);
  app.signIn(account);
  ASSERT_TRUE(pumpUntil([&] { return app.service->syncTimerActive(); }));
  const auto firstSync = app.prefs->getString(VexaWatchHistory::lastSyncTimeKey);
  ASSERT_TRUE(firstSync);

  // Newest first: "good" is handled before the bad record, "later" would come after it.
  const int64_t t = 1'800'000'000;
  server.insertRecord("watch_history", serverRecord(account.userId, "good", 5, at(t + 3)));
  server.insertRecord("watch_history", serverRecord(account.userId, "bad", 5, at(t + 2)));
  server.insertRecord("watch_history", serverRecord(account.userId, "later", 5, at(t + 1)));
  // A number the backend accepts, but not a whole percent.
  auto bad = *server.record("watch_history", watchHistoryKey("bad", std::nullopt, std::nullopt));
  // The valid record goes first because its replacement has the same id. The replacement also
  // keeps the time t + 2, so it still sorts between "good" and "later".
  server.deleteRecord("watch_history", bad["id"].get<std::string>());
  auto planted = serverRecord(account.userId, "bad", 0, at(t + 2));
  planted["progress"] = 7.5;
  server.insertRecord("watch_history", planted);

  // Without this step a rewritten sync time could equal firstSync, and the last check would prove
  // nothing.
  app.now += std::chrono::seconds(60);
  ::testing::internal::CaptureStdout();
  app.resaveSessionAndImport();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Failed to initialize watch history from server: \"progress\""), std::string::npos) << out;
  EXPECT_TRUE(app.lookup("good"));
  EXPECT_FALSE(app.lookup("bad"));
  EXPECT_FALSE(app.lookup("later"));
  // Keeping the old time means the next import starts from the same point again, so "later" is not
  // skipped for good.
  EXPECT_EQ(app.prefs->getString(VexaWatchHistory::lastSyncTimeKey), firstSync);
}

TEST(WatchHistoryServerRecordRead, ValuesThatDoNotFitTheStoreFailTheRecord) {
  // Builds a fresh valid record per call, so a field replaced for one case does not carry over to
  // the next.
  auto good = [] {
    return nlohmann::json{{"id", "k"}, {"originalId", "tt1"}, {"progress", 40}, {"duration", 3000},
                          {"season", nullptr}, {"episode", nullptr}, {"updated", "2024-01-02 03:04:05.123Z"}};
  };
  // Each case replaces one field of a valid record. What counts for progress is the value, not its
  // JSON type: 40.0 reads as a whole percent and 7.5 does not. 4.4e35 is whole but far above the
  // 64-bit limit of about 9.2e18, so it must be refused before it is converted.
  struct Case {
    const char* name;
    const char* key;
    nlohmann::json value;
    const char* failure;  // nullptr: reads
  } cases[] = {
      {"whole real progress", "progress", 40.0, nullptr},
      {"integer duration", "duration", 3000, nullptr},
      {"fraction of a percent", "progress", 7.5, "\"progress\""},
      {"progress beyond 64 bits", "progress", 4.4e35, "\"progress\""},
      {"progress as text", "progress", "40", "\"progress\""},
      {"updated in year 9999", "updated", "9999-12-31 23:59:59.000Z", "\"updated\""},
      {"updated in year 1", "updated", "0001-01-01 00:00:00.000Z", "\"updated\""},
      {"updated not a date", "updated", "yesterday", "\"updated\""},
      {"season a number", "season", 1, "\"season\""},
      {"duration as text", "duration", "long", "\"duration\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = good();
    record[c.key] = c.value;
    if (!c.failure) {
      EXPECT_NO_THROW(WatchHistoryServerRecord::fromJson(record));
      continue;
    }
    try {
      WatchHistoryServerRecord::fromJson(record);
      ADD_FAILURE() << "read";
    } catch (const FormatError& e) {
      // rfind with position 0 tests for a prefix: the message must begin with the quoted name of
      // the field at fault.
      EXPECT_EQ(std::string(e.what()).rfind(c.failure, 0), 0u) << e.what();
    }
  }
  auto read = WatchHistoryServerRecord::fromJson(good());
  // The server's form with a space and the ISO form with a T must give the same instant,
  // milliseconds included.
  EXPECT_EQ(read.updated, *parseIsoTime("2024-01-02T03:04:05.123Z"));
}

TEST_F(HistoryTest, SavesInTheSameSecondAsAPushAllReachTheBackend) {
  // The clock stands still: every save, push and mark below falls in one second.
  app.signIn(account);
  app.start(20);
  ASSERT_TRUE(pumpUntil([&] { return app.service->syncTimerActive(); }));
  const std::string key = watchHistoryKey("tt7", std::nullopt, std::nullopt);
  // Dereferences the record without a check, so it may be called only once a push has created it.
  auto serverProgress = [&] { return (*server.record("watch_history", key))["progress"].get<int64_t>(); };

  app.save("tt7", 10);  // before a push
  ASSERT_TRUE(app.waitSynced());
  EXPECT_EQ(serverProgress(), 10);

  server.setDelayMs(80);  // a push slow enough to save into
  app.save("tt7", 20);
  // A push begins by asking for the server's copy, so one more GET than counted here shows that
  // the push carrying 20 is under way. The 80 ms delay leaves time to save 30 before it ends.
  size_t checks = historyRequests(server, "GET").size();
  ASSERT_TRUE(pumpUntil([&] { return historyRequests(server, "GET").size() > checks; }));
  // This save has the same timestamp as the one being pushed. If the finishing push marked the row
  // as synced by time alone, 30 would count as sent and stay local.
  app.save("tt7", 30);  // during it
  ASSERT_TRUE(app.waitSynced());
  EXPECT_EQ(serverProgress(), 30);

  server.setDelayMs(0);
  app.save("tt7", 40);  // after it
  ASSERT_TRUE(app.waitSynced());
  EXPECT_EQ(serverProgress(), 40);
}

TEST_F(HistoryTest, ATickWhileAPushIsOutIsSkipped) {
  app.signIn(account);
  app.start(10);
  ASSERT_TRUE(pumpUntil([&] { return app.service->syncTimerActive(); }));
  // With a tick every 10 ms and 150 ms per reply, a check and a create together span about 30
  // ticks.
  server.setDelayMs(150);  // each push spans many ticks
  app.save("tt8", 10);
  ASSERT_TRUE(app.waitSynced());
  const std::string path = "/api/collections/watch_history/records/" + watchHistoryKey("tt8", std::nullopt, std::nullopt);
  // Counts only requests for this one record; the import's list requests have no record id in
  // their path.
  size_t checks = 0;
  for (const auto& r : historyRequests(server, "GET")) checks += r.path == path;
  // One check and one create: stacked pushes would each have checked and sent the row again.
  EXPECT_EQ(checks, 1u);
  EXPECT_EQ(historyRequests(server, "POST").size(), 1u);
}

TEST_F(HistoryTest, ClearForgetsTheSyncTimeSoTheNextImportTakesEverything) {
  server.insertRecord("watch_history", serverRecord(account.userId, "old", 20, at(1'600'000'000)));
  app.start(3'600'000);
  app.signIn(account);
  ASSERT_TRUE(pumpUntil([&] { return app.service->syncTimerActive(); }));
  // Gives the second import a later time than the first; it must then ask only for changes since
  // the stored sync time.
  app.now += std::chrono::seconds(100);
  app.resaveSessionAndImport();
  auto lists = historyRequests(server, "GET");
  ASSERT_FALSE(lists.empty());
  EXPECT_NE(lists.back().queryParam("filter").find("updated >= "), std::string::npos);

  blockOn(app.service->clear());
  // If the time survived, the next import would ask only for changes after it, and "old", dated
  // long before, would not come back.
  EXPECT_FALSE(app.prefs->getString(VexaWatchHistory::lastSyncTimeKey));
  EXPECT_FALSE(app.lookup("old"));
  EXPECT_TRUE(server.record("watch_history", watchHistoryKey("old", std::nullopt, std::nullopt)))
      << "backend records are untouched";

  // Empties the log so that front() below is the first request of the new import.
  server.clearRequests();
  app.resaveSessionAndImport();
  lists = historyRequests(server, "GET");
  ASSERT_FALSE(lists.empty());
  EXPECT_EQ(lists.front().queryParam("filter"), "user = \"" + account.userId + "\"");
  EXPECT_TRUE(app.lookup("old"));
}

TEST_F(HistoryTest, PushCreatesFirstThenUpdatesOnlyTheChangingFields) {
  app.signIn(account);
  app.start();
  ASSERT_TRUE(pumpUntil([&] { return app.service->syncTimerActive(); }));
  app.now += std::chrono::seconds(10);
  app.save("tt1:1:1", 10, 100.0, std::string("1"), std::string("1"));
  ASSERT_TRUE(app.waitSynced());
  const std::string key = watchHistoryKey("tt1:1:1", std::string("1"), std::string("1"));
  auto creates = historyRequests(server, "POST");
  ASSERT_EQ(creates.size(), 1u);
  auto body = nlohmann::json::parse(creates[0].body);
  std::set<std::string> fields;
  // Gathered in a set, so the check covers exactly which fields are sent, not their order.
  for (auto& [k, v] : body.items()) fields.insert(k);
  EXPECT_EQ(fields, (std::set<std::string>{"id", "originalId", "progress", "duration", "season", "episode", "user",
                                           "updated"}));
  EXPECT_EQ(body["id"], key);
  EXPECT_EQ(body["user"], account.userId);
  EXPECT_EQ(body["season"], "1");
  EXPECT_EQ(body["updated"], serverTimeText(app.now));
  auto row = app.row(key);
  ASSERT_TRUE(row && row->lastSyncedAt);

  app.now += std::chrono::seconds(60);
  app.save("tt1:1:1", 55, 100.0, std::string("1"), std::string("1"));
  ASSERT_TRUE(app.waitSynced());
  auto updates = historyRequests(server, "PATCH");
  ASSERT_EQ(updates.size(), 1u);
  // An update carries just these three fields; the id, user, season and episode are fixed when the
  // record is created. Both sides are parsed, so key order and the spelling of 100.0 do not
  // matter.
  EXPECT_EQ(nlohmann::json::parse(updates[0].body),
            nlohmann::json::parse(R"({"progress":55,"duration":100.0,"updated":")" + serverTimeText(app.now) + "\"}"));
  // The log was not cleared, so this is still the create from above: the second push did not add
  // another.
  EXPECT_EQ(historyRequests(server, "POST").size(), 1u);
  auto stored = server.record("watch_history", key);
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["progress"], 55);
}

TEST_F(HistoryTest, ANewerServerCopyIsNotOverwrittenAndTheNextImportBringsItIn) {
  app.signIn(account);
  app.start();
  ASSERT_TRUE(pumpUntil([&] { return app.service->syncTimerActive(); }));
  // Changed here at T+10, but another installation pushed at T+20 after this one's last import.
  app.now += std::chrono::seconds(10);
  app.save("tt3", 15);
  server.insertRecord("watch_history", serverRecord(account.userId, "tt3", 80, app.now + std::chrono::seconds(10)));
  app.now += std::chrono::seconds(30);
  server.clearRequests();
  // The row counts as settled although nothing was sent. Finding a newer copy on the server ends
  // the push for this row, otherwise it would be checked again at every tick.
  ASSERT_TRUE(app.waitSynced());
  EXPECT_TRUE(historyRequests(server, "POST").empty());
  EXPECT_TRUE(historyRequests(server, "PATCH").empty());
  EXPECT_EQ((*server.record("watch_history", watchHistoryKey("tt3", std::nullopt, std::nullopt)))["progress"], 80);

  app.now += std::chrono::seconds(30);
  app.resaveSessionAndImport();
  // Import skips a row whose lastSyncedAt is at or after the server's time. The copy here dates
  // from T+20 and the push ran at T+40, so the skipped push must not leave T+40 as the row's mark,
  // or 80 would be kept out.
  EXPECT_EQ(app.lookup("tt3")->progress, 80) << "the newer server change must win here too";
}

TEST_F(HistoryTest, ARecordAlreadyOnTheServerIsUpdatedEvenIfThisRowNeverSynced) {
  // As after a create whose reply was lost: the server holds the record, the row looks unsynced.
  app.signIn(account);
  app.start();
  ASSERT_TRUE(pumpUntil([&] { return app.service->syncTimerActive(); }));
  server.insertRecord("watch_history", serverRecord(account.userId, "tt4", 5, app.now));
  app.now += std::chrono::seconds(20);
  app.save("tt4", 45);
  ASSERT_TRUE(app.waitSynced());
  // The push has to ask the server instead of trusting the row's empty lastSyncedAt: a create
  // would be refused because the id is taken.
  EXPECT_TRUE(historyRequests(server, "POST").empty());
  EXPECT_EQ(historyRequests(server, "PATCH").size(), 1u);
  EXPECT_EQ((*server.record("watch_history", watchHistoryKey("tt4", std::nullopt, std::nullopt)))["progress"], 45);
}

TEST_F(HistoryTest, ARefusedPushIsLoggedAndRetriedAtEveryTick) {
  // The key is taken by another user's record: invisible to this user, so the create is refused.
  Account other = makeAccount(server, "other@example.com");
  // The key does not include the user, so both users' "shared" items compete for one record id.
  server.insertRecord("watch_history", serverRecord(other.userId, "shared", 1, at(1'600'000'000)));
  app.signIn(account);
  app.start(20);
  ASSERT_TRUE(pumpUntil([&] { return app.service->syncTimerActive(); }));
  app.now += std::chrono::seconds(5);
  app.save("shared", 60);
  app.save("fine", 30);
  const std::string key = watchHistoryKey("shared", std::nullopt, std::nullopt);
  ::testing::internal::CaptureStdout();
  // "fine" needs a single create, so at least five of six are attempts at "shared". The result is
  // not checked here because the log lines below are.
  pumpUntil([&] { return historyRequests(server, "POST").size() >= 6; }, 10000);
  // Lets the running push finish first, so that its messages still land in the captured output.
  EXPECT_TRUE(pumpUntil([&] { return app.service->idle(); }));
  std::string out = ::testing::internal::GetCapturedStdout();
  size_t lines = 0;
  for (size_t p = out.find("Failed to sync record " + key + ": ClientException: "); p != std::string::npos;
       p = out.find("Failed to sync record " + key + ": ", p + 1))
    ++lines;
  EXPECT_GE(lines, 2u) << out;
  auto unsynced = app.unsynced();
  // The refused row stays in the queue and does not hold up the others: "fine" has left it.
  ASSERT_EQ(unsynced.size(), 1u);
  EXPECT_EQ(unsynced[0].id, key);
  EXPECT_EQ((*server.record("watch_history", key))["progress"], 1);
  EXPECT_TRUE(server.record("watch_history", watchHistoryKey("fine", std::nullopt, std::nullopt)));
}

TEST_F(HistoryTest, DisposeAndSignOutStopTheBackendTraffic) {
  app.signIn(account);
  app.start(20);
  ASSERT_TRUE(pumpUntil([&] { return app.service->syncTimerActive(); }));
  app.auth->clear();  // sign-out: the timer keeps firing but each tick stops at once
  app.save("tt6", 10);
  server.clearRequests();
  // The condition is never true, so this simply runs the main loop for 150 ms, about seven ticks
  // of 20 ms.
  pumpUntil([] { return false; }, 150);
  EXPECT_TRUE(server.requests().empty());
  // Signing out does not drop the change; the row still waits for a push.
  EXPECT_EQ(app.unsynced().size(), 1u);

  app.service->dispose();
  EXPECT_FALSE(app.service->syncTimerActive());
  app.signIn(account);  // no longer listening
  pumpUntil([] { return false; }, 150);
  EXPECT_TRUE(server.requests().empty());
}

// A flaky backend: 30 % of requests fail with a 500 or a dropped connection.
TEST_F(HistoryTest, PushConvergesThroughAFlakyBackendWithoutLossOrDuplicates) {
  app.signIn(account);
  app.start(15);
  ASSERT_TRUE(pumpUntil([&] { return app.service->syncTimerActive(); }));
  // Faults begin only after the first import, so the test starts from a running timer and
  // exercises the push alone.
  server.setFailureRate(0.3, {Fault::Status500, Fault::DropConnection});
  ::testing::internal::CaptureStdout();  // every failure is logged per row; keep the output short
  // A fixed seed makes the sequence of saves the same in each run.
  std::mt19937 rng(7);
  std::map<std::string, int64_t> expected;
  // Rows are created, then changed again while pushes are failing and succeeding around them.
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 40; ++i) {
      // The first round creates all 40 rows; each later round changes about half of them again.
      if (round > 0 && rng() % 2) continue;
      // Each save gets its own second, so a later change always has a later time than the copy
      // already pushed.
      app.now += std::chrono::seconds(1);
      std::string id = "tt" + std::to_string(i);
      int64_t progress = int64_t(rng() % 101);
      app.save(id, progress, 100.0 + i);
      expected[id] = progress;
    }
    pumpUntil([] { return false; }, 100);
  }
  // Kept in a variable so the capture ends before the assertion, which would leave the test at
  // once on failure.
  bool synced = app.waitSynced(60000);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(synced);
  server.setFailureRate(0);

  auto records = server.records("watch_history");
  // A create repeated after a lost reply must not add a record, so the count equals the number of
  // distinct ids.
  EXPECT_EQ(records.size(), expected.size());
  std::set<std::string> seen;
  for (const auto& r : records) EXPECT_TRUE(seen.insert(r["id"].get<std::string>()).second);
  for (const auto& [id, progress] : expected) {
    std::string key = watchHistoryKey(id, std::nullopt, std::nullopt);
    auto stored = server.record("watch_history", key);
    auto local = app.row(key);
    ASSERT_TRUE(stored && local) << id;
    EXPECT_EQ(local->progress, progress) << id;
    EXPECT_EQ((*stored)["progress"], progress) << id;
    EXPECT_EQ((*stored)["duration"].get<double>(), local->duration) << id;
    EXPECT_EQ((*stored)["originalId"], id);
    // The server holds the time of the change, not of the push that got through; comparing
    // installations depends on that.
    EXPECT_EQ((*stored)["updated"], serverTimeText(local->updatedAt)) << id;
  }
}

// Two installations signed in to one account: each change travels, and the newer one wins.
TEST_F(HistoryTest, TwoInstallationsExchangeProgressAndTheNewerChangeWins) {
  Installation other{server.baseUrl(), dir.path(), "b"};
  app.signIn(account);
  other.signIn(account);
  app.start();
  other.start();
  ASSERT_TRUE(pumpUntil([&] { return app.service->syncTimerActive() && other.service->syncTimerActive(); }));
  // Moves both clocks together, so the times compared below differ only by when each change was
  // made.
  auto tick = [&](int64_t s) {
    app.now += std::chrono::seconds(s);
    other.now = app.now;
  };
  tick(10);
  app.save("film", 30);
  ASSERT_TRUE(app.waitSynced());
  tick(10);
  other.resaveSessionAndImport();
  EXPECT_EQ(other.lookup("film")->progress, 30) << "a to b";

  tick(10);
  other.save("film", 70);
  ASSERT_TRUE(other.waitSynced());
  tick(10);
  app.resaveSessionAndImport();
  EXPECT_EQ(app.lookup("film")->progress, 70) << "b to a";

  // Both change it while a is offline: a's change is older, so b's newer one wins on both sides.
  tick(10);
  // Disposing stops the timer and the session listener, but saves still reach the local database.
  app.service->dispose();  // a is offline for a while
  app.save("film", 40);
  tick(10);
  other.save("film", 90);
  ASSERT_TRUE(other.waitSynced());
  tick(10);
  app.stop();
  // Counting ticks from T, a's 40 dates from T+50 and b's 90 from T+60. The import therefore
  // replaces a's row before its push could send the older value.
  app.start();  // a comes back: restored session, import, then its push
  ASSERT_TRUE(pumpUntil([&] { return app.service->syncTimerActive(); }));
  ASSERT_TRUE(app.waitSynced());
  tick(10);
  app.resaveSessionAndImport();
  other.resaveSessionAndImport();
  EXPECT_EQ(app.lookup("film")->progress, 90);
  EXPECT_EQ(other.lookup("film")->progress, 90);
  EXPECT_EQ((*server.record("watch_history", watchHistoryKey("film", std::nullopt, std::nullopt)))["progress"], 90);

  // And the other way round: a's newer change overrides b's older unpushed one.
  tick(10);
  // Stops b's push so that 10, saved at T+90, stays local. When b returns, the import must bring
  // in a's 95 from T+100 instead of letting the older value go out.
  other.service->dispose();
  other.save("film", 10);
  tick(10);
  app.save("film", 95);
  ASSERT_TRUE(app.waitSynced());
  tick(10);
  other.stop();
  other.start();
  ASSERT_TRUE(pumpUntil([&] { return other.service->syncTimerActive(); }));
  ASSERT_TRUE(other.waitSynced());
  tick(10);
  other.resaveSessionAndImport();
  app.resaveSessionAndImport();
  EXPECT_EQ(other.lookup("film")->progress, 95);
  EXPECT_EQ(app.lookup("film")->progress, 95);
  other.stop();
}
