// A process killed with SIGKILL while it saves progress leaves a sound database holding every
// save that had completed. The test program re-runs itself as the writer.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "app/database/app_database.h"
#include "app/features/watch_history/vexa_watch_history.h"
#include "app/features/watch_history/watch_history_key.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/async.h"
#include "platform/storage/preferences_store.h"
#include "tests/support/temp_dir.h"

using namespace korvel;

namespace {

constexpr const char* kWriterEnv = "KORVEL_CHILD_WRITER";
constexpr const char* kStartEnv = "KORVEL_CHILD_START";

// The writer: saves one new item and one repeated item per step, and reports each finished step
// on standard output. Runs until killed.
[[noreturn]] void runWriter(const std::string& path, long start) {
  auto db = std::make_shared<AppDatabase>(path, g_get_tmp_dir());
  auto prefs = blockOn(PreferencesStore::open(path + ".prefs.json"));
  PocketBaseClient pb("http://127.0.0.1:9", std::make_shared<AuthStore>());
  auto service = VexaWatchHistory::create(pb, db, prefs);
  for (long i = start;; ++i) {
    blockOn(service->saveWatchHistory(WatchHistory{"item" + std::to_string(i), std::nullopt, std::nullopt, i % 101, double(i)}));
    blockOn(service->saveWatchHistory(WatchHistory{"resume", std::string("1"), std::nullopt, i % 101, double(i)}));
    std::string line = std::to_string(i) + "\n";
    if (write(STDOUT_FILENO, line.data(), line.size()) != ssize_t(line.size())) _exit(3);
  }
}

const bool writerHook = [] {
  if (const char* path = std::getenv(kWriterEnv)) {
    const char* start = std::getenv(kStartEnv);
    runWriter(path, start ? std::atol(start) : 0);
  }
  return false;
}();

struct Raw {
  sqlite3* db = nullptr;
  explicit Raw(const std::string& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK); }
  ~Raw() { sqlite3_close(db); }
  std::string text(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string out = "<error>";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return out;
  }
};

// Starts the writer, lets it run `ms` (counted from its first reported step when `midStream`, so
// a slow start on a loaded machine still ends mid-stream), kills it, and returns the last step it
// reported (-1: none).
long runAndKill(const std::string& path, long start, unsigned ms, bool midStream) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    setenv(kWriterEnv, path.c_str(), 1);
    setenv(kStartEnv, std::to_string(start).c_str(), 1);
    execl("/proc/self/exe", "watch_history_crash_test", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string got;
  char buf[4096];
  if (midStream) {
    pollfd fd{out[0], POLLIN, 0};
    while (got.find('\n') == std::string::npos && poll(&fd, 1, 30000) > 0) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
  }
  usleep(ms * 1000);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended on its own: " << status;
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  close(out[0]);
  // Only complete lines count as finished steps.
  size_t end = got.rfind('\n');
  if (end == std::string::npos) return -1;
  size_t begin = got.rfind('\n', end - 1);
  return std::atol(got.substr(begin == std::string::npos ? 0 : begin + 1, end).c_str());
}

}  // namespace

TEST(WatchHistoryCrash, KilledWritersLeaveASoundDatabaseWithEverySaveThatCompleted) {
  korvel::testing::TempDir dir;
  const std::string path = dir.file("korvel_db.sqlite");
  unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  long next = 0;                               // the first step of the next writer
  std::vector<std::pair<long, long>> finished;  // steps each writer reported: first, last
  for (int round = 0; round < 30; ++round) {
    // Some kills land while it starts and creates the file; most mid-stream.
    bool midStream = round % 4 != 0;
    unsigned ms = midStream ? std::uniform_int_distribution<unsigned>(0, 450)(rng)
                            : std::uniform_int_distribution<unsigned>(5, 150)(rng);
    long last = runAndKill(path, next, ms, midStream);
    SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(ms) + " ms");
    if (last >= next) finished.emplace_back(next, last);
    // The next writer starts well past anything this one may have written unreported.
    next = std::max(next, last + 1) + 100000;
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) continue;  // killed before it created the file

    Raw raw(path);
    ASSERT_EQ(raw.text("PRAGMA integrity_check"), "ok");
    // A writer killed between creating the file and its first pragma leaves an empty database;
    // once the table exists, the journal is the write-ahead log.
    if (raw.text("SELECT count(*) FROM sqlite_master WHERE name = 'watch_history_table'") == "1")
      ASSERT_EQ(raw.text("PRAGMA journal_mode"), "wal");
    long total = 0;
    for (const auto& [first, end] : finished) {
      total += end - first + 1;
      // Every reported step is there with its values (a sample of each run, its ends included).
      for (long i = first; i <= end; i = (i == end) ? end + 1 : std::min(end, i + std::max<long>(1, (end - first) / 50))) {
        std::string key = watchHistoryKey("item" + std::to_string(i), std::nullopt, std::nullopt);
        ASSERT_EQ(raw.text("SELECT progress || '/' || CAST(duration AS INTEGER) FROM watch_history_table "
                           "WHERE id = '" + key + "'"),
                  std::to_string(i % 101) + "/" + std::to_string(i))
            << "step " << i;
      }
    }
    EXPECT_GE(std::atol(raw.text("SELECT count(*) FROM watch_history_table WHERE original_id LIKE 'item%'").c_str()),
              total);
    if (last >= 0 && last + 1 >= next - 100000 && !finished.empty() && finished.back().second == last) {
      std::string key = watchHistoryKey("resume", std::string("1"), std::nullopt);
      long resumed = std::atol(
          raw.text("SELECT CAST(duration AS INTEGER) FROM watch_history_table WHERE id = '" + key + "'").c_str());
      // The step reported last, or the one after it that finished just before the kill.
      EXPECT_GE(resumed, last);
      EXPECT_LE(resumed, last + 1);
    }
  }
  ASSERT_GE(finished.size(), 20u) << "at least 20 writers must have been killed mid-stream";
  const long reported = finished.back().second;

  // Our own code reopens it too, and finds the last reported step.
  AppDatabase db(path, g_get_tmp_dir());
  auto rows = blockOn(db.watchHistoryQueries().getWatchHistoryByIds(
      {watchHistoryKey("item" + std::to_string(reported), std::nullopt, std::nullopt)}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].duration, double(reported));
}
