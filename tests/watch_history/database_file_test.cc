// The database file as the program finds it: new, random bytes, another program's schema,
// read-only. The user's file is never deleted or rewritten, and a problem is reported once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "app/database/app_database.h"
#include "platform/core/async.h"
#include "platform/sql/sqlite.h"
#include "tests/support/temp_dir.h"

using namespace korvel;
using korvel::testing::TempDir;

namespace {

// Opens AppDatabase on files in various conditions and compares their bytes, permissions and
// problem reports before and after. Each case makes its file first, takes a copy of the bytes,
// then lets the database try to write and read. The bytes are compared again only after the
// database has been closed, so changes made on closing would show too.
std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Keeps the nine permission bits. A missing file gives -1, which matches no mode, so the check
// fails for it as well.
int modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

WatchHistoryTableCompanion saved(const std::string& id, int64_t progress) {
  auto row = WatchHistoryTableCompanion::insert(id, "tt-" + id, DbTime(std::chrono::seconds(1'700'000'000)));
  row.progress = progress;
  return row;
}

// Our own database with one row, closed cleanly.
void makeOurs(const std::string& path, const std::string& tmp) {
  AppDatabase db(path, tmp);
  blockOn(db.watchHistoryQueries().insertOrUpdateWatchHistory(saved("k", 40)));
}

// The connection goes out of scope here, so the file is finished before a test reads its bytes.
void makeSqlite(const std::string& path, const std::string& sql) {
  auto db = SqliteConnection::open(path);
  db->exec(sql);
}

}  // namespace

TEST(DatabaseFile, ANewDatabaseAndItsLogAreTheUsersAlone) {
  TempDir dir;
  const std::string path = dir.file("korvel_db.sqlite");
  ::umask(022);
  // Under umask 022 a file created with the usual 0666 would end up as 0644, so the 0600 below
  // must come from the database code.
  AppDatabase db(path, dir.path());
  blockOn(db.watchHistoryQueries().insertOrUpdateWatchHistory(saved("k", 10)));
  // Checked while the database is open, because SQLite normally removes the -wal and -shm files
  // when the last connection closes.
  for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(modeOf(path + suffix), 0600) << suffix;
  EXPECT_FALSE(db.problem());
}

TEST(DatabaseFile, ADamagedForeignOrReadOnlyFileIsReportedOnceAndLeftAsItWas) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, const std::string& tmp)> make;
    bool readable;  // lookups still answer from it
    const char* says;
  } cases[] = {
      {"random bytes", [](const std::string& p, const std::string&) {
         std::ofstream(p, std::ios::binary) << std::string(4096, '\x5a') << "not a database";
       }, false, "is damaged or not a database"},
      {"another program's table", [](const std::string& p, const std::string&) {
         makeSqlite(p, "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes VALUES (1, 'mine')");
       }, false, "belongs to another program"},
      {"our table name with other columns", [](const std::string& p, const std::string&) {
         makeSqlite(p, "CREATE TABLE watch_history_table (id TEXT, note TEXT)");
       }, false, "belongs to another program"},
      {"read-only", [](const std::string& p, const std::string& tmp) {
         makeOurs(p, tmp);
         ::chmod(p.c_str(), 0400);
       }, true, "is read-only"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("korvel_db.sqlite");
    c.make(path, dir.path());
    const std::string before = bytesOf(path);
    std::vector<std::string> reports;
    {
      AppDatabase db(path, dir.path());
      db.onProblem([&](const std::string& message) { reports.push_back(message); });
      auto& q = db.watchHistoryQueries();
      EXPECT_ANY_THROW(blockOn(q.insertOrUpdateWatchHistory(saved("new", 10))));
      // A second failing write, to show that the problem is still reported only once.
      EXPECT_ANY_THROW(blockOn(q.insertOrUpdateWatchHistory(saved("new", 20))));
      if (c.readable) {
        auto row = blockOn(q.getWatchHistoryById("k"));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->progress, 40);
      } else {
        EXPECT_ANY_THROW(blockOn(q.getWatchHistoryById("k")));
      }
      // The condition is never true, so this just runs the event loop for 20 ms and gives any
      // pending report, a second one included, time to arrive.
      pumpUntil([] { return false; }, 20);
    }
    ASSERT_EQ(reports.size(), 1u);
    // Only the start of the message is compared, so the text after the reason is free to change.
    EXPECT_EQ(reports[0].rfind("Progress cannot be saved: korvel_db.sqlite " + std::string(c.says), 0), 0u) << reports[0];
    EXPECT_EQ(bytesOf(path), before);
    // The read-only file is left out because it is our own database.
    if (!c.readable) {
      // Nothing of ours was stamped on it.
      try {
        auto db = SqliteConnection::openReadOnly(path);
        // SQLite's default for a file in which no version was ever set is 0.
        EXPECT_EQ(db->queryText("PRAGMA user_version"), "0");
      } catch (const SqliteError&) {
        // random bytes: not a database at all, as before
      }
    }
  }
}
