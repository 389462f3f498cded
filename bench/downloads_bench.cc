// The downloader on loopback. A 1 GiB download against `curl -o /dev/null` on the same URL in the
// same run (goal: throughput ratio >= 0.9; also against curl saving to a file beside ours), the
// resident memory it adds (goal <= 32 MiB), the progress updates that reach the UI per second
// (goal <= 10) and how often the main loop woke per MiB; and how much a resume fetches again of
// what was already written (goal: at most one 64 KiB chunk). The server runs on a thread of
// its own, as it would in another process. KORVEL_BENCH_DOWNLOAD_MIB changes the size.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "bench/bench_main.h"
#include "peers/download_server/download_server.h"
#include "platform/core/async.h"
#include "platform/downloads/downloader.h"

using namespace korvel;
using Clock = std::chrono::steady_clock;

namespace {

// An unset, non-numeric, zero or negative value falls back to 1024, since atol gives 0 for text it
// can't read. The cast comes before the shift, so the size is computed in 64 bits: 256 gives
// 268435456 bytes.
int64_t benchBytes() {
  const char* mib = std::getenv("KORVEL_BENCH_DOWNLOAD_MIB");
  long n = mib ? std::atol(mib) : 1024;
  return int64_t(n > 0 ? n : 1024) << 20;
}

// Finds the VmRSS line, skips its six-character label and lets atof stop at the unit. The kernel
// reports kB, so 204800 becomes 200. Without such a line the result is 0.
double residentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

// The download server on its own thread and main context.
struct ServerThread {
  std::thread thread;
  std::mutex m;
  std::condition_variable cv;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::string url;
  peers::DownloadServer* server = nullptr;

  explicit ServerThread(int64_t size) {
    thread = std::thread([this, size] {
      context = g_main_context_new();
      // Must come before the server is built, so that what it attaches to the thread-default
      // context is dispatched by this thread's loop and not by the main one.
      g_main_context_push_thread_default(context);
      loop = g_main_loop_new(context, FALSE);
      {
        // The inner scope destroys the server on its own thread after the loop has quit, while the
        // loop and context still exist.
        peers::DownloadServer s;
        peers::ServedFile f;
        f.patternSize = size;
        f.chunkSize = 256 * 1024;
        s.serve("/file.bin", f);
        {
          // A non-empty url is the ready signal. context and loop are set before it, so once the
          // constructor has seen it under the lock, the destructor can use both.
          std::lock_guard lock(m);
          url = s.url("/file.bin");
          server = &s;
        }
        cv.notify_all();
        g_main_loop_run(loop);
      }
      g_main_loop_unref(loop);
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
    });
    std::unique_lock lock(m);
    // The predicate covers spurious wakeups and a server that was ready before this wait began.
    cv.wait(lock, [this] { return !url.empty(); });
  }
  ~ServerThread() {
    // With the loop running on the other thread, the quit is queued on that context and carried
    // out there. The join then holds the members alive until the thread has released everything.
    g_main_context_invoke(context, [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop);
    thread.join();
  }
};

// `out` is "/dev/null", or a file beside ours: a download also has to put the bytes on disk.
double curlSeconds(const std::string& url, const std::string& out) {
  auto start = Clock::now();
  const gchar* argv[] = {"curl", "-s", "-o", out.c_str(), url.c_str(), nullptr};
  gint status = -1;
  // Blocks the calling thread until curl exits, which works because the server answers from its
  // own thread. A failed launch or a non-zero exit returns 0, which the callers test before
  // dividing. The time includes starting the process.
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                    nullptr, &status, nullptr) ||
      !g_spawn_check_wait_status(status, nullptr))
    return 0;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Peak resident memory, sampled off the main loop so the sampling neither wakes nor slows it.
struct RssSampler {
  std::atomic<bool> stop{false};
  std::atomic<double> peak{0};
  std::thread thread;
  // Starting from a current reading means the peak is never below the level at construction.
  // Afterwards only the sampling thread writes it, so the separate compare and store can't lose a
  // value.
  RssSampler() : peak(residentMiB()) {
    thread = std::thread([this] {
      while (!stop) {
        double now = residentMiB();
        if (now > peak) peak = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~RssSampler() {
    stop = true;
    thread.join();
  }
};

void BM_Download(benchmark::State& state) {
  int64_t size = benchBytes();
  ServerThread server(size);
  gchar* tmp = g_dir_make_tmp("korvel-bench-XXXXXX", nullptr);
  std::string dir = tmp;
  g_free(tmp);
  int run = 0;
  for (auto _ : state) {
    DownloaderOptions o;
    o.databasePath = dir + "/records.sqlite";
    o.baseDirectory = dir;
    auto downloader = Downloader::create(o);
    blockOn(downloader->trackTasks());
    int updates = 0;
    bool done = false;
    // The handler captures updates and done by reference, so it is disconnected before they go out
    // of scope. A failed download also sets done; otherwise the wait below would never end.
    sigc::connection conn = downloader->updates().connect([&](const TaskUpdate& u) {
      if (u.kind == TaskUpdate::Kind::progress) ++updates;
      if (u.kind == TaskUpdate::Kind::status && (u.status == TaskStatus::complete || u.status == TaskStatus::failed)) done = true;
    });
    double rssBefore = residentMiB();
    auto sampler = std::make_unique<RssSampler>();
    DownloadTask task;
    task.taskId = "bench" + std::to_string(run++);
    task.url = server.url;
    task.filename = "file.bin";
    task.updates = TaskUpdates::statusAndProgress;
    auto start = Clock::now();
    blockOn(downloader->enqueue(task));
    long iterations = 0;
    while (!done) {
      // TRUE sleeps until a source is ready, so the count reflects wakeups and not idle spinning.
      g_main_context_iteration(nullptr, TRUE);
      ++iterations;
    }
    double ours = std::chrono::duration<double>(Clock::now() - start).count();
    // Read before the reset destroys the sampler, which also stops its thread before curl is
    // timed.
    double rssPeak = sampler->peak;
    sampler.reset();
    auto record = blockOn(downloader->record(task.taskId));
    conn.disconnect();
    downloader->shutdown();
    if (record) g_remove(record->filePath.c_str());
    double theirs = curlSeconds(server.url, "/dev/null");
    std::string curlFile = dir + "/curl.bin";
    double theirsToFile = curlSeconds(server.url, curlFile);
    g_remove(curlFile.c_str());
    // With UseManualTime this is the time reported, so setup, cleanup and both curl runs stay out
    // of it.
    state.SetIterationTime(ours);
    state.counters["MiB_per_s"] = double(size) / (1 << 20) / ours;
    state.counters["curl_MiB_per_s"] = theirs > 0 ? double(size) / (1 << 20) / theirs : 0;
    // Both sides move the same number of bytes, so the throughput ratio is the inverse of the
    // times: curl at 1.8 s against ours at 2.0 s gives 0.9.
    state.counters["throughput_vs_curl"] = theirs > 0 ? theirs / ours : 0;  // goal >= 0.9
    state.counters["throughput_vs_curl_to_file"] = theirsToFile > 0 ? theirsToFile / ours : 0;
    // The reading is for the whole process, so memory the server thread takes during the download
    // counts too.
    state.counters["rss_growth_MiB"] = rssPeak - rssBefore;                  // goal <= 32
    state.counters["updates_per_s"] = updates / ours;                        // goal <= 10
    state.counters["main_loop_wakeups_per_MiB"] = double(iterations) / (double(size) / (1 << 20));
  }
  // g_rmdir removes only an empty directory, so the database and its SQLite side files go first; a
  // missing one just makes g_remove return an error.
  g_remove((dir + "/records.sqlite").c_str());
  g_remove((dir + "/records.sqlite-wal").c_str());
  g_remove((dir + "/records.sqlite-shm").c_str());
  g_rmdir(dir.c_str());
}
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_ResumeRefetch(benchmark::State& state) {
  int64_t size = 64 << 20;
  gchar* tmp = g_dir_make_tmp("korvel-bench-XXXXXX", nullptr);
  std::string dir = tmp;
  g_free(tmp);
  peers::DownloadServer server;
  peers::ServedFile f;
  f.body = peers::DownloadServer::pattern(size, 3);
  f.chunkDelayMs = 1;
  server.serve("/file.bin", f);
  for (auto _ : state) {
    DownloaderOptions o;
    o.databasePath = dir + "/records.sqlite";
    o.baseDirectory = dir;
    auto downloader = Downloader::create(o);
    DownloadTask task;
    task.taskId = "resume";
    task.url = server.url("/file.bin");
    task.filename = "file.bin";
    task.allowPause = true;
    blockOn(downloader->enqueue(task));
    std::string part = blockOn(downloader->record("resume"))->filePath + ".part";
    GStatBuf st{};
    // g_stat fails until the partial file exists, which counts as not yet. The pause comes once
    // more than 32 MiB of the 64 are written.
    pumpUntil([&] { return g_stat(part.c_str(), &st) == 0 && st.st_size > size / 2; }, 60000);
    blockOn(downloader->pause("resume"));
    pumpUntil([&] { return blockOn(downloader->record("resume"))->status == TaskStatus::paused; }, 10000);
    // The size seen by the poll above is stale, as more may have been written before the pause
    // took hold.
    g_stat(part.c_str(), &st);
    int64_t held = st.st_size;
    server.clearLog();
    blockOn(downloader->resume("resume"));
    pumpUntil([&] { return blockOn(downloader->record("resume"))->status == TaskStatus::complete; }, 60000);
    // Only requests made after the resume are in the log. If there are none, from stays at held
    // and the result is 0.
    int64_t from = held;
    for (const auto& r : server.log()) {
      auto range = findHeader(r.headers, "Range");
      // Skips "bytes=" and atoll stops at the dash, so "bytes=39934464-" gives 39934464. A request
      // without a Range starts at 0, so all that was held counts as fetched again. With several
      // requests the last one decides.
      from = range.empty() ? 0 : std::atoll(range.c_str() + 6);
    }
    // For example, 40000000 bytes held and a restart at 39934464 is 65536 bytes again, one chunk.
    state.counters["refetched_chunks"] = double(held - from) / (64 * 1024);  // goal <= 1
    auto record = blockOn(downloader->record("resume"));
    downloader->shutdown();
    g_remove(record->filePath.c_str());
  }
  g_remove((dir + "/records.sqlite").c_str());
  g_remove((dir + "/records.sqlite-wal").c_str());
  g_remove((dir + "/records.sqlite-shm").c_str());
  g_rmdir(dir.c_str());
}
BENCHMARK(BM_ResumeRefetch)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

KORVEL_BENCHMARK_MAIN()
