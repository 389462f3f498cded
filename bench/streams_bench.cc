// getStreams over 100 and 200 add-on stand-ins whose answers take 10 to 500 ms, spread evenly,
// served from a process of their own (bench_addon_fleet) so that their sockets are not polled on
// the client's loop. The floors are the slowest add-on's latency (for the whole call) and the
// fastest's (for the first callback); goals: total <= slowest + 30 ms, first callback <= fastest
// + 30 ms.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "bench/bench_main.h"
#include "app/features/connection/stremio_connection_service.h"
#include "platform/core/async.h"

using namespace korvel;

namespace {

constexpr unsigned kFastestMs = 10;
constexpr unsigned kSlowestMs = 500;

// The stand-ins in their own process, spoken to over its standard input and output.
class Fleet {
 public:
  explicit Fleet(int count) {
    std::string n = std::to_string(count), fast = std::to_string(kFastestMs), slow = std::to_string(kSlowestMs);
    char* argv[] = {const_cast<char*>(ADDON_FLEET), n.data(), fast.data(), slow.data(), nullptr};
    gint in = -1, out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &_pid, &in, &out,
                                  nullptr, &error)) {
      std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error(message);
    }
    _in = fdopen(in, "w");
    _out = fdopen(out, "r");
    for (std::string line; (line = readLine()) != "ready";) {
      if (line.rfind("url ", 0) != 0) throw std::runtime_error("the add-on fleet did not start: " + line);
      urls.push_back(line.substr(4));
    }
  }
  ~Fleet() {
    std::fclose(_in);  // it ends when its input closes
    std::fclose(_out);
    int status = 0;
    waitpid(_pid, &status, 0);
    g_spawn_close_pid(_pid);
  }
  void clearRequests() { ask("clear"); }
  // Monotonic microseconds at which the first and the last add-on heard a request for `path`.
  std::pair<gint64, gint64> asked(const std::string& path) {
    long long first = 0, last = 0;
    std::sscanf(ask("asked " + path).c_str(), "asked %lld %lld", &first, &last);
    return {first, last};
  }

  std::vector<std::string> urls;

 private:
  std::string readLine() {
    char buf[4096];
    if (!std::fgets(buf, sizeof buf, _out)) throw std::runtime_error("the add-on fleet ended");
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }
  std::string ask(const std::string& command) {
    std::fprintf(_in, "%s\n", command.c_str());
    std::fflush(_in);
    return readLine();
  }

  GPid _pid = 0;
  FILE* _in = nullptr;
  FILE* _out = nullptr;
};

Fleet& fleetOf(int count) {
  static std::map<int, std::unique_ptr<Fleet>> fleets;
  auto& fleet = fleets[count];
  if (!fleet) fleet = std::make_unique<Fleet>(count);
  return *fleet;
}

void BM_GetStreamsFanOut(benchmark::State& state) {
  int mode = int(state.range(0));
  Fleet& fleet = fleetOf(int(state.range(1)));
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
    StremioConfig config;
    config.addons = fleet.urls;
    StremioConnectionService service("bench", config);
    fleet.clearRequests();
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
    auto [earliest, latest] = fleet.asked("/stream/movie/tt1.json");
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

// First argument 0: manifests already cached (the usual case within a process); 1: every manifest
// fetched; 2: manifests kept on disk by an earlier run (a new process), checked behind the stream
// requests. Second: the number of add-ons.
BENCHMARK(BM_GetStreamsFanOut)
    ->ArgsProduct({{0, 1, 2}, {100, 200}})
    ->ArgNames({"mode", "addons"})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

KORVEL_BENCHMARK_MAIN()
