// Pushing 10,000 unsynchronised rows to the PocketBase stand-in on loopback: rows per second, and
// their ratio to the floor of 1,000 rows/s, for one lane and for the shipped lane count.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "bench/bench_main.h"
#include "app/database/app_database.h"
#include "app/features/watch_history/vexa_watch_history.h"
#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/async.h"
#include "platform/storage/preferences_store.h"

namespace korvel {
// Runs one push at once instead of waiting for the timer.
struct WatchHistoryProbe {
  static Task<void> push(VexaWatchHistory& service) { return service.syncWithServer(); }
};
}  // namespace korvel

using namespace korvel;

namespace {

void BM_PushUnsyncedRows(benchmark::State& state) {
  const int rows = int(state.range(0));
  double totalSeconds = 0;
  int64_t pushed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    peers::PocketBaseStandIn server;
    // Kept-alive connections, as a real PocketBase keeps them (the stand-in closes after each
    // answer by default).
    server.setRequestsPerConnection(100000);
    auto user = server.createUser("bench@example.com", "password123");
    auto auth = std::make_shared<AuthStore>();
    auth->save(server.issueToken(user["id"].get<std::string>(), 3600), user);
    PocketBaseClient pb(server.baseUrl(), auth);
    gchar* dir = g_dir_make_tmp("korvel-push-XXXXXX", nullptr);
    auto db = std::make_shared<AppDatabase>(std::string(dir) + "/korvel_db.sqlite", dir);
    auto prefs = blockOn(PreferencesStore::open(std::string(dir) + "/prefs.json"));
    VexaWatchHistory::Options options;
    options.pushLanes = unsigned(state.range(1));
    options.syncPeriodMs = 24 * 3600 * 1000;  // no tick during the run: the push below is the only one
    auto service = VexaWatchHistory::create(pb, db, prefs, options);
    pumpUntil([&] { return service->idle(); }, 20000);
    for (int i = 0; i < rows; ++i)
      blockOn(service->saveWatchHistory(WatchHistory{"tt" + std::to_string(i), {}, {}, i % 101, 1800}));
    state.ResumeTiming();

    auto t0 = std::chrono::steady_clock::now();
    blockOn(WatchHistoryProbe::push(*service));
    totalSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    state.PauseTiming();
    auto left = blockOn(db->watchHistoryQueries().getUnsyncedRecords());
    if (!left.empty() || server.records("watch_history").size() != size_t(rows)) state.SkipWithError("push incomplete");
    pushed += rows;
    service->dispose();
    service.reset();
    db.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    g_free(dir);
    state.ResumeTiming();
  }
  double rate = totalSeconds > 0 ? double(pushed) / totalSeconds : 0;
  state.counters["rows_per_second"] = rate;
  state.counters["ratio_to_floor"] = rate / 1000.0;
}
BENCHMARK(BM_PushUnsyncedRows)
    ->ArgNames({"rows", "lanes"})
    ->Args({10000, 1})
    ->Args({10000, int64_t(VexaWatchHistory::Options{}.pushLanes)})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

KORVEL_BENCHMARK_MAIN()
