// korvel-torrentd on a loopback swarm, one seeder (korvel-torrent-seeder, 256 MiB, 256 KiB
// pieces), every side starting from the magnet on a fresh engine:
//   stream   - a reader of /stream/0 from byte 0 while the torrent downloads
//   alone    - the same engine downloading with no reader (the floor the stream is held to)
//   aria2c   - Debian's aria2c downloading the same magnet from the same seeder
// run A B C three times over in one go (medians reported), plus the first byte after the magnet and after a seek to 80 % while
// the download runs. Goals: stream <= 1.1x alone, first byte <= 1.5 s. The files of all sides
// live under /dev/shm when it has room.
#include <benchmark/benchmark.h>
#include <glib/gstdio.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "platform/http/uri_component.h"
#include "tests/support/free_port.h"
#include "tests/torrent/raw_http.h"
#include "tests/torrent/seeder_process.h"
#include "tests/torrent/swarm_fixture.h"

using namespace korvel;
using namespace korvel::test;

namespace {

constexpr int64_t kSize = int64_t(256) << 20;
constexpr double kStreamGoal = 1.1;
constexpr double kFirstByteGoalS = 1.5;
constexpr int kRounds = 3;
// The download alone is seen to end at the first statistics poll after it did.
constexpr int kPollMs = 50;

double secondsSince(gint64 startUs) { return double(g_get_monotonic_time() - startUs) / 1e6; }

struct Fixture {
  std::string dir, path;
  GMappedFile* mapped = nullptr;  // what every reader's bytes are compared with, at memory speed
  std::unique_ptr<SeederProcess> seeder;
  std::string magnet;

  Fixture() {
    // Every side's files in memory when there is room: the disk is shared with whatever else the
    // machine does, and its write-back stalls would be measured instead of the swarm.
    struct statvfs shm {};
    if (statvfs("/dev/shm", &shm) == 0 && uint64_t(shm.f_bavail) * shm.f_frsize > (uint64_t(2) << 30))
      setenv("TMPDIR", "/dev/shm", 1);
    gchar* d = g_dir_make_tmp("korvel-torrent-bench-XXXXXX", nullptr);
    dir = d;
    g_free(d);
    path = dir + "/bench.mkv";
    // Bytes that no two pieces share, made fast.
    std::ofstream out(path, std::ios::binary);
    std::vector<uint64_t> block(1 << 17);
    uint64_t x = 0x9e3779b97f4a7c15ull;
    for (int64_t done = 0; done < kSize; done += int64_t(block.size() * 8)) {
      for (auto& v : block) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        v = x;
      }
      out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 8));
    }
    out.close();
    mapped = g_mapped_file_new(path.c_str(), FALSE, nullptr);
    seeder = std::make_unique<SeederProcess>(std::vector<std::string>{"--file", path, "--piece-kib", "256"});
    magnet = "magnet:?xt=urn:btih:" + seeder->hash + "&tr=" + encodeUriComponent(seeder->tracker);
  }
  ~Fixture() {
    if (mapped) g_mapped_file_unref(mapped);
    seeder.reset();
    runTool({"rm", "-rf", dir});
  }
};

void removeEngine(std::unique_ptr<EngineProcess>& engine) {
  std::string home = engine->home();
  engine.reset();
  runTool({"rm", "-rf", home});
}

std::unique_ptr<EngineProcess> freshEngine(const Fixture& f) {
  auto engine = std::make_unique<EngineProcess>(std::vector<std::string>{}, true);
  if (engine->post("/torrents", HttpBody::text(f.magnet)).status != 200) return nullptr;
  return engine;
}

unsigned portOf(const std::string& url) { return unsigned(std::stoi(url.substr(url.rfind(':') + 1))); }

struct Read {
  double firstByteS = -1, allS = -1;
  int64_t bytes = 0;
  bool same = true;  // every byte as in the file
};

// The body of GET `path` (with `range`, whose body starts at `offset`), timed from `startUs`;
// stops after `limit` bytes.
Read readStream(const Fixture& f, const EngineProcess& engine, const std::string& path, const std::string& range,
                int64_t offset, gint64 startUs, int64_t limit = INT64_MAX) {
  Read r;
  const char* file = g_mapped_file_get_contents(f.mapped);
  auto take = [&](const char* data, size_t len) {
    if (r.firstByteS < 0) r.firstByteS = secondsSince(startUs);
    if (offset + r.bytes + int64_t(len) > kSize || memcmp(file + offset + r.bytes, data, len) != 0) r.same = false;
    r.bytes += int64_t(len);
  };
  RawConnection c(portOf(engine.url()));
  if (!c.send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (range.empty() ? "" : "Range: " + range + "\r\n") +
              "\r\n"))
    return r;
  std::vector<char> buf(1 << 20);
  std::string head;
  bool inBody = false;
  while (r.bytes < limit) {
    ssize_t n = c.receive(buf.data(), buf.size());
    if (n <= 0) break;
    const char* data = buf.data();
    size_t len = size_t(n);
    if (!inBody) {
      head.append(data, len);
      size_t end = head.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      inBody = true;
      std::string rest = head.substr(end + 4);
      if (!rest.empty()) take(rest.data(), rest.size());
      continue;
    }
    take(data, len);
  }
  r.allS = secondsSince(startUs);
  return r;
}

bool detailsIn(const EngineProcess& engine, const std::string& hash) {
  return engine.get("/torrents/" + hash).status == 200;
}

struct Sides {
  std::vector<double> stream, alone, aria2c, firstByte, seek;
  std::string failure;
};

void streamSide(const Fixture& f, Sides& out) {
  gint64 start = g_get_monotonic_time();
  auto engine = freshEngine(f);
  if (!engine || !detailsIn(*engine, f.seeder->hash)) {
    out.failure = "the engine did not get the torrent";
    return;
  }
  Read r = readStream(f, *engine, "/torrents/" + f.seeder->hash + "/stream/0", "", 0, start);
  if (r.bytes != kSize || !r.same) out.failure = "the stream's bytes differ from the file";
  out.stream.push_back(r.allS);
  std::fprintf(stderr, "stream: %.2f s, first byte %.3f s\n", r.allS, r.firstByteS);
  out.firstByte.push_back(r.firstByteS);
  removeEngine(engine);
}

void aloneSide(const Fixture& f, Sides& out) {
  gint64 start = g_get_monotonic_time();
  auto engine = freshEngine(f);
  if (!engine) {
    out.failure = "the engine did not take the magnet";
    return;
  }
  for (;;) {
    auto doc = nlohmann::json::parse(engine->get("/torrents/" + f.seeder->hash + "/stats/v1").body, nullptr, false);
    if (doc.is_object() && doc.value("total_bytes", int64_t(0)) == kSize && doc.value("progress_bytes", int64_t(0)) == kSize)
      break;
    if (secondsSince(start) > 300) {
      out.failure = "the download alone did not end";
      return;
    }
    // Often enough to place the end within a few percent, seldom enough not to slow the engine.
    g_usleep(kPollMs * 1000);
  }
  out.alone.push_back(secondsSince(start));
  std::fprintf(stderr, "alone: %.2f s\n", out.alone.back());
  removeEngine(engine);
}

void aria2cSide(const Fixture& f, Sides& out) {
  std::string dir = f.dir + "/aria2c";
  std::string port = std::to_string(freeLoopbackPort());
  std::vector<std::string> args = {"aria2c", "--dir=" + dir, "--seed-time=0", "--enable-dht=false",
                                   "--enable-dht6=false", "--bt-enable-lpd=false", "--enable-peer-exchange=false",
                                   "--file-allocation=none", "--bt-save-metadata=false", "--quiet=true",
                                   "--summary-interval=0", "--listen-port=" + port, f.magnet};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gint64 start = g_get_monotonic_time();
  gint status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                    nullptr, nullptr, nullptr, &status, &error) ||
      !g_spawn_check_wait_status(status, nullptr)) {
    out.failure = std::string("aria2c failed") + (error ? std::string(": ") + error->message : "");
    g_clear_error(&error);
    return;
  }
  out.aria2c.push_back(secondsSince(start));
  std::fprintf(stderr, "aria2c: %.2f s\n", out.aria2c.back());
  runTool({"rm", "-rf", dir});
}

void seekSide(const Fixture& f, Sides& out) {
  auto engine = freshEngine(f);
  if (!engine || !detailsIn(*engine, f.seeder->hash)) {
    out.failure = "the engine did not get the torrent";
    return;
  }
  // A player reading from the start, then jumping to 80 % while the download runs.
  const std::string path = "/torrents/" + f.seeder->hash + "/stream/0";
  readStream(f, *engine, path, "bytes=0-", 0, g_get_monotonic_time(), 1 << 20);
  auto doc = nlohmann::json::parse(engine->get("/torrents/" + f.seeder->hash + "/stats/v1").body, nullptr, false);
  if (doc.is_object() && doc.value("progress_bytes", int64_t(0)) >= kSize * 8 / 10)
    out.failure = "the download had passed 80 % before the seek";
  const int64_t at = kSize * 8 / 10;
  Read r = readStream(f, *engine, path, "bytes=" + std::to_string(at) + "-" + std::to_string(at + 65535), at,
                      g_get_monotonic_time());
  if (r.bytes != 65536 || !r.same) out.failure = "the seek's answer differs from the file";
  out.seek.push_back(r.firstByteS);
  std::fprintf(stderr, "seek to 80 %%: first byte %.3f s\n", r.firstByteS);
  removeEngine(engine);
}

// The middle of the rounds: one round that the machine's other work slowed does not decide.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_StreamWhileDownloading(benchmark::State& state) {
  Fixture fixture;
  Sides sides;
  for (auto _ : state) {
    gint64 start = g_get_monotonic_time();
    // A B C, A B C, A B C: the machine's load falls on every side alike.
    for (int round = 0; round < kRounds && sides.failure.empty(); ++round) {
      streamSide(fixture, sides);
      if (sides.failure.empty()) aloneSide(fixture, sides);
      if (sides.failure.empty()) aria2cSide(fixture, sides);
      if (sides.failure.empty()) seekSide(fixture, sides);
    }
    state.SetIterationTime(secondsSince(start));
  }
  if (!sides.failure.empty()) {
    state.SkipWithError(sides.failure.c_str());
    return;
  }
  double stream = median(sides.stream), alone = median(sides.alone), aria2c = median(sides.aria2c);
  state.counters["stream_s"] = stream;
  state.counters["alone_s"] = alone;
  state.counters["aria2c_s"] = aria2c;
  state.counters["stream_vs_alone"] = stream / alone;
  // As if the download alone had ended right after the poll before the one that saw it: a floor
  // the polling cannot have made slower.
  state.counters["stream_vs_alone_at_worst"] = stream / std::max(0.001, alone - kPollMs / 1000.0);
  state.counters["stream_vs_alone_goal"] = kStreamGoal;
  state.counters["stream_vs_aria2c"] = stream / aria2c;
  state.counters["alone_vs_aria2c"] = alone / aria2c;
  state.counters["first_byte_s"] = median(sides.firstByte);
  state.counters["first_byte_vs_goal"] = median(sides.firstByte) / kFirstByteGoalS;
  state.counters["seek_80pct_first_byte_s"] = median(sides.seek);
  state.counters["stream_MBps"] = double(kSize) / 1e6 / stream;
}

}  // namespace

BENCHMARK(BM_StreamWhileDownloading)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
