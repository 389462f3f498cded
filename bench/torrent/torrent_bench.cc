// korvel-torrentd on a loopback swarm against a plain HTTP server serving the same file:
// preparation to the first byte, whole-file throughput, and the first byte after a seek to 80 %
// of a file still downloading. Each reports both sides and their ratio (engine / plain).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/features/doc_viewer/doc_source.h"
#include "peers/addon/addon_stand_in.h"
#include "tests/torrent/swarm_fixture.h"

using namespace korvel;
using namespace korvel::test;

namespace {

double msSince(gint64 startUs) { return double(g_get_monotonic_time() - startUs) / 1000.0; }

std::string fetch(const std::string& url, const std::string& range) {
  HttpRequest r;
  r.url = url;
  if (!range.empty()) r.headers.emplace_back("Range", range);
  return blockOn(HttpClient::shared().send(std::move(r))).body;
}

// The torrent prepared on a fresh engine whose only peer is `seeder`.
std::string prepareFresh(EngineProcess& engine, Seeder& seeder) {
  setenv("KORVEL_TORRENT_ENGINE", engine.url().c_str(), 1);
  setenv("KORVEL_TORRENT_TRACKERS", "", 1);
  auto source = std::make_shared<TorrentSource>("tt1", "Show S1", seededTorrent().hash, "Show S1.mp4");
  bool done = false;
  spawn([](std::shared_ptr<TorrentSource> s, bool* done) -> Task<void> {
    try {
      co_await s->init();
    } catch (...) {
    }
    *done = true;
  }(source, &done));
  pumpUntil([&] {
    try {
      return done || blockOn(HttpClient::shared().get(engine.url() + "/torrents/" + seededTorrent().hash + "/stats/v1"))
                             .status == 200;
    } catch (...) {
      return false;
    }
  }, 10000);
  seeder.connectTo(engine.peerPort());
  pumpUntil([&] { return done; }, 30000);
  return source->url;
}

struct Plain {
  peers::AddonStandIn http;
  Plain() {
    http.setRequestsPerConnection(1000);
    http.serveFile("/video.mp4", seededTorrent().videoPath, "video/mp4");
  }
  std::string url() const { return http.baseUrl() + "/video.mp4"; }
};

// Both sides of each round: the engine's answer timed from `engineStart` (which may include
// preparing the torrent), then the plain server's to the same request.
struct EngineVsPlain {
  double engineTotal = 0, plainTotal = 0;
  int n = 0;

  void round(benchmark::State& state, gint64 engineStart, const std::string& engineUrl, const Plain& plain,
             const std::string& range) {
    std::string a = fetch(engineUrl, range);
    double engineMs = msSince(engineStart);
    gint64 start = g_get_monotonic_time();
    std::string b = fetch(plain.url(), range);
    double plainMs = msSince(start);
    if (a != b) state.SkipWithError("bytes differ");
    state.SetIterationTime(engineMs / 1000);
    engineTotal += engineMs;
    plainTotal += plainMs;
    ++n;
  }
  void report(benchmark::State& state, const char* what) const {
    double engineMs = engineTotal / n, plainMs = plainTotal / n;
    state.counters[std::string(what) + "_engine_ms"] = engineMs;
    state.counters[std::string(what) + "_plain_ms"] = plainMs;
    state.counters["ratio"] = plainMs > 0 ? engineMs / plainMs : 0;
  }
};

void BM_InitToFirstByte(benchmark::State& state) {
  Plain plain;
  EngineVsPlain sides;
  for (auto _ : state) {
    EngineProcess engine;
    Seeder seeder;
    gint64 start = g_get_monotonic_time();
    std::string url = prepareFresh(engine, seeder);
    sides.round(state, start, url, plain, "bytes=0-0");
  }
  sides.report(state, "first_byte");
}

void BM_Throughput(benchmark::State& state) {
  Plain plain;
  EngineProcess engine;
  Seeder seeder;
  std::string url = prepareFresh(engine, seeder);
  fetch(url, "");  // downloaded once; what is measured is serving it
  EngineVsPlain sides;
  for (auto _ : state) sides.round(state, g_get_monotonic_time(), url, plain, "");
  double mb = double(seededTorrent().video.size()) / 1e6;
  state.counters["engine_MBps"] = mb * sides.n / (sides.engineTotal / 1000);
  state.counters["plain_MBps"] = mb * sides.n / (sides.plainTotal / 1000);
  state.counters["ratio"] = state.counters["engine_MBps"] / state.counters["plain_MBps"];
}

void BM_SeekTo80Percent(benchmark::State& state) {
  Plain plain;
  EngineVsPlain sides;
  const int64_t at = int64_t(seededTorrent().video.size()) * 8 / 10;
  const std::string range = "bytes=" + std::to_string(at) + "-" + std::to_string(at);
  for (auto _ : state) {
    EngineProcess engine;
    Seeder seeder(256 * 1024);  // the download is far from 80 % when the seek comes
    std::string url = prepareFresh(engine, seeder);
    sides.round(state, g_get_monotonic_time(), url, plain, range);
  }
  sides.report(state, "seek");
}

}  // namespace

BENCHMARK(BM_InitToFirstByte)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Throughput)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekTo80Percent)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
