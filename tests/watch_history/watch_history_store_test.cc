// The local store: schema, the six queries, the insert integrity rule and the ordered worker.
#include <gtest/gtest.h>

#include <functional>
#include <sqlite3.h>

#include <thread>

#include "app/database/app_database.h"
#include "app/database/database_provider.h"
#include "platform/core/async.h"
#include "platform/sql/sql_worker.h"
#include "tests/support/temp_dir.h"

using namespace korvel;
using korvel::testing::TempDir;
using std::chrono::seconds;

namespace {

// SQLite's temporary directory is process-wide and set once, so every database here names the same.
const std::string& sqliteTemp() {
  // Built on the first call and kept until the process exits, so the directory is still there when
  // a later test opens its own database.
  static TempDir dir;
  return dir.path();
}

// Gives a time on a whole second. DbTime itself is finer than that: tests add milliseconds to the
// result to get a time inside the second.
DbTime at(int64_t s) { return DbTime(seconds(s)); }

// A save with all its columns present. The original id follows from the id, so "k" is stored with
// "orig-k", and two rows with different ids never share one.
WatchHistoryTableCompanion row(const std::string& id, DbTime updated, int64_t progress = 10) {
  auto c = WatchHistoryTableCompanion::insert(id, "orig-" + id, updated);
  c.progress = progress;
  c.duration = 60.5;
  c.season = std::optional<std::string>("1");
  // An empty optional is a value that is present and null, which is not the same as leaving the
  // column absent: saving this over an existing row writes null to it.
  c.episode = std::optional<std::string>();
  return c;
}

// Sorted so that a comparison does not depend on the order a query returns rows in. Duplicates are
// kept, so a row returned twice would still show up as a mismatch.
std::vector<std::string> ids(const std::vector<WatchHistoryTableData>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.id);
  std::sort(out.begin(), out.end());
  return out;
}

// Reads the file directly, on this thread, the way another tool would see it.
struct RawDb {
  sqlite3* db = nullptr;
  // Read-only and without the create flag, so this never makes the file: the store must have run a
  // query first.
  explicit RawDb(const std::string& path) { sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr); }
  ~RawDb() { sqlite3_close(db); }
  std::vector<std::vector<std::string>> query(const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> r;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        // SQLite converts numbers to text here and gives a null pointer for SQL NULL, which
        // becomes the word "NULL" in the result. The text belongs to the statement and lasts only
        // until the next step, so it is copied at once.
        auto* t = sqlite3_column_text(st, i);
        r.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
      }
      out.push_back(r);
    }
    // Must come before the destructor runs, because sqlite3_close refuses a connection that still
    // has an open statement.
    sqlite3_finalize(st);
    return out;
  }
};

// The order of the members matters: db is built from path, which is built from dir, and q refers
// into db. They are destroyed in reverse, so the database goes before its directory is removed.
// Each test gets a new fixture and so starts with no rows.
class StoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = dir.file("docs/korvel_db.sqlite");
  AppDatabase db{path, sqliteTemp()};
  WatchHistoryQueries& q = db.watchHistoryQueries();
};

}  // namespace

TEST_F(StoreTest, OpensLazilyWithTheDeclaredSchemaAndDurableJournal) {
  EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) << "nothing opens before the first query";
  // This query is what creates the file, so the checks on either side of it cannot change places.
  EXPECT_TRUE(blockOn(q.getUnsyncedRecords()).empty());
  ASSERT_TRUE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS));

  RawDb raw(path);
  // name, type, notnull, default, pk — in declared order.
  auto info = raw.query("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('watch_history_table')");
  std::vector<std::vector<std::string>> expected = {
      {"id", "TEXT", "1", "NULL", "1"},          {"original_id", "TEXT", "1", "NULL", "0"},
      {"season", "TEXT", "0", "NULL", "0"},      {"episode", "TEXT", "0", "NULL", "0"},
      {"progress", "INTEGER", "1", "0", "0"},    {"duration", "REAL", "1", "0.0", "0"},
      {"updated_at", "INTEGER", "1", "NULL", "0"}, {"last_synced_at", "INTEGER", "0", "NULL", "0"}};
  EXPECT_EQ(info, expected);
  EXPECT_EQ(raw.query("PRAGMA user_version"), (std::vector<std::vector<std::string>>{{"2"}}));
  // WAL mode is recorded in the database file itself, so this separate connection can see it.
  EXPECT_EQ(raw.query("PRAGMA journal_mode"), (std::vector<std::vector<std::string>>{{"wal"}}));
  // Only the primary key's own index: no other index or constraint.
  EXPECT_EQ(raw.query("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"),
            (std::vector<std::vector<std::string>>{{"0"}}));
  EXPECT_STREQ(sqlite3_temp_directory, sqliteTemp().c_str());
}

TEST_F(StoreTest, SavingTheSameKeyTwiceKeepsOneRowAndItsSyncTime) {
  blockOn(q.insertOrUpdateWatchHistory(row("k", at(1000), 10)));
  blockOn(q.updateSyncStatus("k", at(1000)));

  auto second = WatchHistoryTableCompanion::insert("k", "orig-k2", at(2000));
  second.progress = 55;
  second.duration = 120.0;
  second.season = std::optional<std::string>();  // carried as null: overwrites "1"
  second.episode = std::optional<std::string>("3");
  blockOn(q.insertOrUpdateWatchHistory(second));

  auto rows = blockOn(q.getWatchHistoryByIds({"k"}));
  ASSERT_EQ(rows.size(), 1u);
  // The last value, the sync time of 1000, survives because the second save did not carry that
  // column. All the others come from the second save.
  WatchHistoryTableData want{"k", "orig-k2", std::nullopt, "3", 55, 120.0, at(2000), at(1000)};
  EXPECT_EQ(rows[0], want);

  // A companion that leaves columns out leaves them untouched.
  auto partial = WatchHistoryTableCompanion::insert("k", "orig-k2", at(3000));
  blockOn(q.insertOrUpdateWatchHistory(partial));
  auto after = blockOn(q.getWatchHistoryById("k"));
  ASSERT_TRUE(after);
  // Still 55 from the save before. Had the row been deleted and inserted again, progress would
  // have fallen back to the column's default of 0.
  EXPECT_EQ(after->progress, 55);
  EXPECT_EQ(after->episode, std::optional<std::string>("3"));
  EXPECT_EQ(after->updatedAt, at(3000));
}

TEST_F(StoreTest, UnsyncedMeansNeverSyncedOrChangedSince) {
  struct Case {
    const char* id;
    int64_t updated;
    std::optional<int64_t> synced;
    bool unsynced;
  };
  const Case cases[] = {
      {"never", 5, std::nullopt, true},      // null is unsynced whatever updatedAt says
      {"never-old", 0, std::nullopt, true},
      {"same-second", 100, 100, false},      // equal is synced, not greater
      {"changed", 101, 100, true},
      {"synced-later", 100, 200, false},
  };
  for (const auto& c : cases) {
    blockOn(q.insertOrUpdateWatchHistory(row(c.id, at(c.updated))));
    // The mark follows the save, since it can only update a row that is already there.
    if (c.synced) blockOn(q.updateSyncStatus(c.id, at(*c.synced)));
  }
  std::vector<std::string> want;
  for (const auto& c : cases)
    if (c.unsynced) want.push_back(c.id);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ids(blockOn(q.getUnsyncedRecords())), want);
}

// With the fractions kept, 500.900 would be greater than 500.100 and the row would count as
// changed since its mark. Cut to seconds it is 500 against 500, which is not greater.
TEST_F(StoreTest, SecondsAreTruncatedSoAMarkInTheSameSecondCountsAsSynced) {
  // Saved at .900 of a second and marked at .100 of the same second: both store that second.
  blockOn(q.insertOrUpdateWatchHistory(row("k", at(500) + std::chrono::milliseconds(900))));
  blockOn(q.updateSyncStatus("k", at(500) + std::chrono::milliseconds(100)));
  auto r = blockOn(q.getWatchHistoryById("k"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->updatedAt, at(500));
  EXPECT_EQ(r->lastSyncedAt, std::optional<DbTime>(at(500)));
  EXPECT_TRUE(blockOn(q.getUnsyncedRecords()).empty());
}

TEST_F(StoreTest, ASaveInTheSecondOfASyncMarkStaysUnsyncedWhicheverCameFirst) {
  // Every step lands in second 500, as a save and a push often do.
  const DbTime t = at(500);
  struct Case {
    const char* name;
    std::function<void()> steps;
    bool unsynced;
  } cases[] = {
      {"saved, then marked", [&] {
         blockOn(q.insertOrUpdateWatchHistory(row("k", t, 10)));
         blockOn(q.updateSyncStatus("k", t));
       }, false},
      {"marked, then saved again", [&] {
         blockOn(q.insertOrUpdateWatchHistory(row("k", t, 10)));
         blockOn(q.updateSyncStatus("k", t));
         // 500.300 is cut to 500 and ties with the mark, so comparing the two seconds alone would
         // call the row synced. The later save has to be reported all the same.
         blockOn(q.insertOrUpdateWatchHistory(row("k", t + std::chrono::milliseconds(300), 20)));
       }, true},
      {"read, saved while pushed, marked as read", [&] {
         blockOn(q.insertOrUpdateWatchHistory(row("k", t, 10)));
         auto read = *blockOn(q.getWatchHistoryById("k"));
         blockOn(q.insertOrUpdateWatchHistory(row("k", t, 20)));
         // The copy read earlier has progress 10 and the row now has 20, both in second 500. The
         // mark must be refused even though the times agree, or the second save would never be
         // pushed.
         EXPECT_FALSE(blockOn(q.markSyncedIfUnchanged(read, t)));
       }, true},
      {"read and marked unchanged", [&] {
         blockOn(q.insertOrUpdateWatchHistory(row("k", t, 10)));
         auto read = *blockOn(q.getWatchHistoryById("k"));
         EXPECT_TRUE(blockOn(q.markSyncedIfUnchanged(read, t)));
       }, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All the cases use the key "k", so a row or mark left by one would change the outcome of the
    // next.
    blockOn(q.clearWatchHistory());
    c.steps();
    EXPECT_EQ(blockOn(q.getUnsyncedRecords()).size(), c.unsynced ? 1u : 0u);
  }
}

TEST_F(StoreTest, UpdateSyncStatusTouchesOnlyThatRowsSyncTime) {
  blockOn(q.insertOrUpdateWatchHistory(row("a", at(10), 7)));
  blockOn(q.insertOrUpdateWatchHistory(row("b", at(10), 8)));
  auto before = blockOn(q.getWatchHistoryById("a"));
  blockOn(q.updateSyncStatus("a", at(20)));
  auto a = blockOn(q.getWatchHistoryById("a"));
  auto b = blockOn(q.getWatchHistoryById("b"));
  ASSERT_TRUE(a && b && before);
  // The earlier copy gets the one change that is expected. Comparing whole rows then catches a
  // change to any other column.
  before->lastSyncedAt = at(20);
  EXPECT_EQ(*a, *before);
  EXPECT_EQ(b->lastSyncedAt, std::nullopt);
}

TEST_F(StoreTest, LookupsByIdsReturnOnlyMatchesAndUnknownIdsGiveNothing) {
  for (int i = 0; i < 5; ++i) blockOn(q.insertOrUpdateWatchHistory(row("id" + std::to_string(i), at(10))));
  EXPECT_TRUE(blockOn(q.getWatchHistoryByIds({})).empty());
  EXPECT_TRUE(blockOn(q.getWatchHistoryByIds({"nope", "nada"})).empty());
  // "id3" is asked for twice but must come back once; ids() would keep a second copy.
  EXPECT_EQ(ids(blockOn(q.getWatchHistoryByIds({"id3", "zzz", "id1", "id3"}))),
            (std::vector<std::string>{std::string("id1"), std::string("id3")}));
  EXPECT_FALSE(blockOn(q.getWatchHistoryById("zzz")));
  // Ids are bound, never spliced into the statement.
  EXPECT_TRUE(blockOn(q.getWatchHistoryByIds({"x' OR '1'='1"})).empty());
  // A list far longer than any season.
  std::vector<std::string> many;
  // Only id0 to id4 exist, so 1995 of these match nothing. SQLite limits how many parameters one
  // statement can bind, which makes a long list a case of its own.
  for (int i = 0; i < 2000; ++i) many.push_back("id" + std::to_string(i));
  EXPECT_EQ(blockOn(q.getWatchHistoryByIds(many)).size(), 5u);
}

TEST_F(StoreTest, ClearDeletesEveryRow) {
  for (int i = 0; i < 3; ++i) blockOn(q.insertOrUpdateWatchHistory(row("id" + std::to_string(i), at(10))));
  blockOn(q.clearWatchHistory());
  EXPECT_TRUE(blockOn(q.getUnsyncedRecords()).empty());
  EXPECT_TRUE(blockOn(q.getWatchHistoryByIds({"id0", "id1", "id2"})).empty());
}

TEST(StoreIntegrity, InsertWithoutARequiredColumnIsRejectedBeforeSqlite) {
  TempDir dir;
  // A database that cannot even be opened: only a check made before SQLite can answer.
  AppDatabase broken(dir.path(), sqliteTemp());
  struct Case {
    const char* missing;
    WatchHistoryTableCompanion companion;
  };
  auto full = WatchHistoryTableCompanion::insert("k", "o", DbTime(seconds(1)));
  // Each case starts as a copy of the complete row and then loses one column, so a rejection can
  // only be due to that column.
  Case cases[] = {{"id", full}, {"original_id", full}, {"updated_at", full}};
  cases[0].companion.id = ColumnValue<std::string>::absent();
  cases[1].companion.originalId = ColumnValue<std::string>::absent();
  cases[2].companion.updatedAt = ColumnValue<DbTime>::absent();
  for (auto& c : cases) {
    try {
      blockOn(broken.watchHistoryQueries().insertOrUpdateWatchHistory(c.companion));
      ADD_FAILURE() << "accepted without " << c.missing;
    } catch (const IntegrityError& e) {
      // The message must name the column as the schema spells it, such as original_id, not as the
      // companion's field does.
      EXPECT_NE(std::string(e.what()).find(c.missing), std::string::npos) << e.what();
    }
  }
  // The complete row does reach SQLite, which then fails to open the file: a failed task.
  EXPECT_THROW(blockOn(broken.watchHistoryQueries().insertOrUpdateWatchHistory(full)), SqliteError);
}

TEST_F(StoreTest, StatementsRunInTheOrderIssuedAndAnswerOnTheMainLoop) {
  GThread* mainThread = g_thread_self();
  // Issued without waiting: each later save must land after the earlier ones.
  std::vector<Task<void>> saves;
  // Save number i writes progress i, so the final value shows which save landed last.
  for (int i = 1; i <= 200; ++i) saves.push_back(q.insertOrUpdateWatchHistory(row("k", at(i), i)));
  // Issued after the 200 saves and before any of them is awaited, so it sees progress 200 only if
  // the statements run in the order they were issued.
  auto read = q.getWatchHistoryById("k");
  GThread* answeredOn = nullptr;
  // The task and the pointer are passed as parameters, not captured: parameters are kept in the
  // coroutine's own frame, while captures would live in the temporary lambda object. The thread is
  // noted after the co_await, so it is the one the answer resumes on.
  auto r = blockOn([](Task<std::optional<WatchHistoryTableData>> t, GThread** on) -> Task<std::optional<WatchHistoryTableData>> {
    auto v = co_await std::move(t);
    *on = g_thread_self();
    co_return v;
  }(std::move(read), &answeredOn));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->progress, 200);
  EXPECT_EQ(answeredOn, mainThread);
  // Waiting on each save brings out an error from any of them, which the read alone would not
  // show.
  for (auto& s : saves) blockOn(std::move(s));
}

TEST(StoreProvider, ProviderHoldsOneDatabaseAtTheGivenPath) {
  TempDir dir;
  DatabaseProvider provider(dir.file("korvel_db.sqlite"));
  ASSERT_TRUE(provider.database);
  EXPECT_EQ(provider.database->path(), dir.file("korvel_db.sqlite"));
  // Only the file name of the default path is checked, not its directory. GLib returns a newly
  // allocated string, which the caller has to free.
  gchar* base = g_path_get_basename(AppDatabase::defaultPath().c_str());
  EXPECT_STREQ(base, "korvel_db.sqlite");
  g_free(base);
}
