// getItemWatchHistory for a season of 100 episodes, against the same query run directly on
// SQLite in the same run. Reports the service's median, the direct median and their ratio.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "bench/bench_main.h"
#include "app/database/app_database.h"
#include "app/features/watch_history/vexa_watch_history.h"
#include "app/features/watch_history/watch_history_key.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/async.h"
#include "platform/storage/preferences_store.h"

using namespace korvel;

namespace {

// Takes a copy, so sorting leaves the caller's samples in order. An even count gives the upper
// middle value without averaging: 2,000 samples pick v[1000]. No samples give 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Fills the database through the service, then opens a second connection to the same file. Each
// iteration times both paths back to back, so the two medians come from the same data and
// conditions.
void BM_SeasonLookup(benchmark::State& state) {
  gchar* dir = g_dir_make_tmp("korvel-bench-XXXXXX", nullptr);
  std::string path = std::string(dir) + "/korvel_db.sqlite";
  auto db = std::make_shared<AppDatabase>(path, dir);
  auto prefs = blockOn(PreferencesStore::open(std::string(dir) + "/prefs.json"));
  PocketBaseClient pb("http://127.0.0.1:9", std::make_shared<AuthStore>());
  auto service = VexaWatchHistory::create(pb, db, prefs);

  // A history of a few thousand items, one season of 100 episodes among them.
  for (int i = 0; i < 3000; ++i) blockOn(service->saveWatchHistory(WatchHistory{"other" + std::to_string(i), {}, {}, i % 100, 60}));
  std::vector<WatchHistoryGetRequest> requests;
  std::vector<std::string> keys;
  for (int e = 1; e <= 100; ++e) {
    std::string id = "tt0944947:1:" + std::to_string(e);
    blockOn(service->saveWatchHistory(WatchHistory{id, {}, {}, e % 101, 3600}));
    requests.push_back({id, std::nullopt});
    // The raw query looks rows up by stored id, so it needs the key form of each request.
    keys.push_back(watchHistoryKey(id, std::nullopt, std::nullopt));
  }

  sqlite3* raw = nullptr;
  sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::string sql =
      "SELECT id, original_id, season, episode, progress, duration, updated_at, last_synced_at "
      "FROM watch_history_table WHERE id IN (";
  // One placeholder per key: three keys would give "?,?,?".
  for (size_t i = 0; i < keys.size(); ++i) sql += i ? ",?" : "?";
  sql += ")";
  sqlite3_stmt* st = nullptr;
  // Prepared once outside the loop, so the direct time covers binding, stepping and reset but no
  // SQL parsing.
  sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr);

  std::vector<double> viaService, direct;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto found = blockOn(service->getItemWatchHistory(requests));
    auto t1 = std::chrono::steady_clock::now();
    // Parameters count from 1. SQLITE_STATIC makes SQLite keep the pointers without copying, so
    // `keys` must stay unchanged while the statement uses them.
    for (size_t i = 0; i < keys.size(); ++i) sqlite3_bind_text(st, int(i + 1), keys[i].c_str(), -1, SQLITE_STATIC);
    size_t rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
      benchmark::DoNotOptimize(sqlite3_column_int64(st, 4));
      ++rows;
    }
    // Without the reset, the next iteration's binds would fail with SQLITE_MISUSE.
    sqlite3_reset(st);
    auto t2 = std::chrono::steady_clock::now();
    if (found.size() != 100 || rows != 100) state.SkipWithError("wrong row count");
    viaService.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    direct.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  double m = median(viaService), d = median(direct);
  state.counters["service_median_us"] = m;
  state.counters["direct_median_us"] = d;
  // Medians of 600 and 300 us give 2; a direct median of 0 gives 0 instead of a division by zero.
  state.counters["ratio_to_direct"] = d > 0 ? m / d : 0;
  state.counters["goal_median_us"] = 2000;

  // The statement goes first, since sqlite3_close refuses a connection that still has one.
  sqlite3_finalize(st);
  sqlite3_close(raw);
  service->dispose();
  service.reset();
  db.reset();
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing past g_free.
  std::filesystem::remove_all(dir, ignored);
  g_free(dir);
}
BENCHMARK(BM_SeasonLookup)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

KORVEL_BENCHMARK_MAIN()
