// getStreams over 50 add-on stand-ins whose answers take 10 to 500 ms. The floors are the
// slowest add-on's latency (for the whole call) and the fastest's (for the first callback);
// goals: total ≤ slowest + 50 ms, first callback ≤ fastest + 50 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/features/connection/stremio_connection_service.h"
#include "peers/addon/addon_stand_in.h"
#include "platform/core/async.h"

using namespace korvel;

namespace {

constexpr int kAddons = 50;
constexpr unsigned kFastestMs = 10;
constexpr unsigned kSlowestMs = 500;

struct Fleet {
  std::vector<std::unique_ptr<peers::AddonStandIn>> addons;
  std::vector<std::string> urls;

  Fleet() {
    for (int i = 0; i < kAddons; ++i) {
      auto addon = std::make_unique<peers::AddonStandIn>();
      // Multiplying before dividing keeps the integer steps exact: i = 0 gives 10 ms, i = 1 gives
      // 10 + 490 / 49 = 20 ms, and i = 49 gives 10 + 24010 / 49 = 500 ms, so both floors are
      // really present in the fleet.
      unsigned latency = kFastestMs + (kSlowestMs - kFastestMs) * unsigned(i) / (kAddons - 1);
      addon->setManifest({{"id", "bench." + std::to_string(i)},
                          {"version", "1.0.0"},
                          {"name", "Bench " + std::to_string(i)},
                          {"types", {"movie"}},
                          {"resources", {"stream"}}});
      addon->replyJson("/stream/movie/tt1.json",
                       {{"streams", {{{"name", "B" + std::to_string(i)}, {"title", "1080p"}, {"url", "http://x/" + std::to_string(i)}}}}},
                       200, latency);
      urls.push_back(addon->manifestUrl());
      addons.push_back(std::move(addon));
    }
  }
};

void BM_GetStreamsFanOut(benchmark::State& state) {
  static Fleet fleet;
  bool coldCache = state.range(0) == 1;
  double totalMs = 0, firstMs = 0;
  size_t choices = 0;
  for (auto _ : state) {
    // Done before the clock starts, so a cold run is charged for fetching the manifests but not
    // for emptying the cache.
    if (coldCache) StremioConnectionService::manifestCache().clear();
    StremioConfig config;
    config.addons = fleet.urls;
    StremioConnectionService service("bench", config);
    // Zero in `first` means that no callback has come yet.
    gint64 start = g_get_monotonic_time(), first = 0;
    blockOn(service.getStreams(
        Meta("tt1", "movie", {.name = "Film"}),
        [&](const std::vector<StreamList>* list, std::exception_ptr) {
          // The callback may run many times; the zero test keeps the time of the first call, even
          // one that carries an error and no list.
          if (!first) first = g_get_monotonic_time();
          // Overwritten on each call with a list, so the last such call decides the count.
          if (list) choices = list->size();
        },
        std::nullopt));
    double total = double(g_get_monotonic_time() - start) / 1000.0;
    // Manual time is given in seconds while `total` is in milliseconds, hence the second division
    // by 1000.
    state.SetIterationTime(total / 1000.0);
    totalMs += total;
    firstMs += double(first - start) / 1000.0;
  }
  double n = double(state.iterations());
  state.counters["total_ms"] = totalMs / n;
  state.counters["slowest_ms"] = kSlowestMs;
  // With a mean total of 530 ms this counter is 30 and the next one is 1.06.
  state.counters["total_over_slowest_ms"] = totalMs / n - kSlowestMs;
  state.counters["total_vs_slowest"] = totalMs / n / kSlowestMs;
  state.counters["first_ms"] = firstMs / n;
  state.counters["fastest_ms"] = kFastestMs;
  state.counters["first_over_fastest_ms"] = firstMs / n - kFastestMs;
  state.counters["first_vs_fastest"] = firstMs / n / kFastestMs;
  state.counters["choices"] = double(choices);
}

}  // namespace

// Arg 0: manifests already cached (the usual case within a process); 1: every manifest fetched.
BENCHMARK(BM_GetStreamsFanOut)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
