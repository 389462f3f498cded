// getStreams over 100 add-on stand-ins whose answers take 10 to 500 ms, spread evenly. The floors
// are the slowest add-on's latency (for the whole call) and the fastest's (for the first
// callback); goals: total <= slowest + 30 ms, first callback <= fastest + 30 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/features/connection/stremio_connection_service.h"
#include "peers/addon/addon_stand_in.h"
#include "platform/core/async.h"

using namespace korvel;

namespace {

constexpr int kAddons = 100;
constexpr unsigned kFastestMs = 10;
constexpr unsigned kSlowestMs = 500;

struct Fleet {
  std::vector<std::unique_ptr<peers::AddonStandIn>> addons;
  std::vector<std::string> urls;

  Fleet() {
    for (int i = 0; i < kAddons; ++i) {
      auto addon = std::make_unique<peers::AddonStandIn>();
      addon->setRequestsPerConnection(1000);  // add-ons on the web keep connections alive
      unsigned latency = kFastestMs + (kSlowestMs - kFastestMs) * unsigned(i) / (kAddons - 1);
      // A slow add-on is as slow with its manifest.
      addon->setManifest({{"id", "bench." + std::to_string(i)},
                          {"version", "1.0.0"},
                          {"name", "Bench " + std::to_string(i)},
                          {"types", {"movie"}},
                          {"resources", {"stream"}}},
                         latency);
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
  int mode = int(state.range(0));
  bool coldCache = mode != 0;
  static gchar* keptDir = g_dir_make_tmp("korvel-bench-manifests-XXXXXX", nullptr);
  StremioConnectionService::setManifestCacheDirectory(mode == 2 ? keptDir : "");
  if (mode == 2) {
    // One run to fill the disk copies; each measured run then starts with only those.
    StremioConnectionService::manifestCache().clear();
    StremioConfig config;
    config.addons = fleet.urls;
    StremioConnectionService warm("bench", config);
    blockOn(warm.getStreams(Meta("tt1", "movie"), [](const std::vector<StreamList>*, std::exception_ptr) {},
                            std::nullopt));
  }
  StremioConnectionService::manifestCheckDelayMs() = 60000;  // checks would only add traffic here
  {
    // Not measured: the first run ever also sets up the session and the servers' first sockets.
    if (mode != 2) StremioConnectionService::manifestCache().clear();
    StremioConfig config;
    config.addons = fleet.urls;
    StremioConnectionService warm("bench", config);
    blockOn(warm.getStreams(Meta("tt1", "movie"), [](const std::vector<StreamList>*, std::exception_ptr) {},
                            std::nullopt));
    blockOn(korvel::sleep(200, CancelScope::Token()));
  }
  double totalMs = 0, firstMs = 0, worstTotal = 0, worstFirst = 0, firstAsked = 0, lastAsked = 0;
  size_t choices = 0;
  for (auto _ : state) {
    if (coldCache) StremioConnectionService::manifestCache().clear();
    for (auto& a : fleet.addons) a->clearRequests();
    StremioConfig config;
    config.addons = fleet.urls;
    StremioConnectionService service("bench", config);
    for (auto& a : fleet.addons) a->clearRequests();
    gint64 start = g_get_monotonic_time(), first = 0;
    blockOn(service.getStreams(
        Meta("tt1", "movie", {.name = "Film"}),
        [&](const std::vector<StreamList>* list, std::exception_ptr) {
          if (!first) first = g_get_monotonic_time();
          if (list) choices = list->size();
        },
        std::nullopt));
    double total = double(g_get_monotonic_time() - start) / 1000.0;
    state.SetIterationTime(total / 1000.0);
    totalMs += total;
    firstMs += double(first - start) / 1000.0;
    worstTotal = std::max(worstTotal, total);
    // When the add-ons heard the stream requests: the client's own share of the delay.
    gint64 earliest = G_MAXINT64, latest = 0;
    for (auto& a : fleet.addons)
      for (const auto& r : a->requests())
        if (r.path == "/stream/movie/tt1.json") {
          earliest = std::min(earliest, r.atUs);
          latest = std::max(latest, r.atUs);
        }
    firstAsked += double(earliest - start) / 1000.0;
    lastAsked += double(latest - start) / 1000.0;
    worstFirst = std::max(worstFirst, double(first - start) / 1000.0);
  }
  double n = double(state.iterations());
  // Fetching every manifest first puts two answers of each add-on on the road.
  double rounds = mode == 1 ? 2 : 1, slowest = kSlowestMs * rounds, fastest = kFastestMs * rounds;
  state.counters["total_ms"] = totalMs / n;
  state.counters["slowest_floor_ms"] = slowest;
  state.counters["total_over_slowest_ms"] = totalMs / n - slowest;
  state.counters["total_vs_slowest"] = totalMs / n / slowest;
  state.counters["first_ms"] = firstMs / n;
  state.counters["fastest_floor_ms"] = fastest;
  state.counters["first_over_fastest_ms"] = firstMs / n - fastest;
  state.counters["first_vs_fastest"] = firstMs / n / fastest;
  state.counters["worst_total_over_slowest_ms"] = worstTotal - slowest;
  state.counters["worst_first_over_fastest_ms"] = worstFirst - fastest;
  state.counters["first_asked_ms"] = firstAsked / n;
  state.counters["last_asked_ms"] = lastAsked / n;
  state.counters["choices"] = double(choices);
}

}  // namespace

// Arg 0: manifests already cached (the usual case within a process); 1: every manifest fetched;
// 2: manifests kept on disk by an earlier run (a new process), checked behind the stream requests.
BENCHMARK(BM_GetStreamsFanOut)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
