// The built-in player against the mpv program on the same display, alternately in one run:
// open to first drawn frame of a local 720p file (goal <= 1.2x; with a resume position <= 1.3x),
// and CPU while playing (goal <= 1.2x) and while paused (goal under 1 %). Counters "ratio" and
// "ratio_goal"; the paused figure is "paused_cpu_percent". KORVEL_BENCH_PLAY_SECONDS shortens the
// 30 s of playing.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtkmm.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/async.h"
#include "platform/player/player.h"
#include "platform/player/video_area.h"

namespace {

using namespace korvel;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Runs a program to its end and returns true only if it exited normally with status 0. `usage` is
// filled whenever the program could be started, even if it then failed, and is left untouched
// otherwise.
bool run(std::vector<std::string> args, rusage* usage = nullptr) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr,
                     GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                 G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, &pid, &error)) {
    g_clear_error(&error);
    return false;
  }
  int status = 0;
  rusage ru{};
  // Waits for this one child and yields its own resource usage. That works because the spawn flags
  // leave the reaping to the caller; otherwise GLib would detach the child and there would be
  // nothing to collect.
  wait4(pid, &status, 0, &ru);
  g_spawn_close_pid(pid);
  if (usage) *usage = ru;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// User plus system time, with the microsecond parts scaled to seconds: 1 s 200000 µs of user and 0
// s 300000 µs of system time give 1.5.
double cpuSeconds(const rusage& ru) {
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}
// Covers all threads of this process, so work the player does off the main thread is counted too.
double selfCpu() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return cpuSeconds(ru);
}

// Gives 30 when the variable is unset. Text that is not a number reads as 0 and is raised to 1, as
// are negative values.
unsigned playSeconds() {
  const char* env = std::getenv("KORVEL_BENCH_PLAY_SECONDS");
  return env ? unsigned(std::max(1, std::atoi(env))) : 30;
}

// The first call encodes the clip, which takes a while; later calls return the stored path. The
// benchmarks therefore call it once before they start a clock.
const std::string& media() {
  static std::string file = [] {
    gchar* dir = g_dir_make_tmp("korvel-bench-XXXXXX", nullptr);
    std::string path = std::string(dir) + "/720p.mkv";
    g_free(dir);
    // The extra 35 s keep the clip longer than playing plus the pause measurement, and leave the
    // 20 s resume position inside it even when playing is cut to 1 s (36 s in all).
    std::string length = std::to_string(playSeconds() + 35);
    // With `-g 60` at 30 frames per second there is a key frame at least every 2 s, which bounds
    // how much must be decoded to reach a resume position.
    run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         "testsrc2=size=1280x720:rate=30:duration=" + length, "-f", "lavfi", "-i", "sine=frequency=440:duration=" + length,
         "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-c:a", "aac", path});
    return path;
  }();
  return file;
}

// One window with a VideoArea per run, as the viewer has.
struct Ours {
  Gtk::Window window;
  std::shared_ptr<player::Player> player;
  // Owned by the window through Gtk::manage, so this plain pointer is valid only as long as the
  // window is.
  player::VideoArea* area = nullptr;

  // The area is in a shown window before the output is waited for, and the file is opened only
  // after both waits have returned.
  explicit Ours(double start) {
    window.set_default_size(1280, 720);
    player = player::Player::create(player::Player::Options{"libmpv", "null", {}});
    area = Gtk::manage(new player::VideoArea(player));
    window.add(*area);
    window.show_all();
    blockOn(player->start());
    blockOn(player->outputReady());
    player->open(media(), start);
  }
  bool waitFrame() { return pumpUntil([&] { return area->framesDrawn() >= 1; }, 30000); }
  // Pumps the loop until no teardown is in flight, up to the timeout, so one run's shutdown does
  // not overlap the measurement that follows.
  ~Ours() {
    player->dispose();
    pumpUntil([] { return player::Player::teardownsInFlight() == 0; }, 30000);
  }
};

void firstFrame(benchmark::State& state, double start) {
  Gtk::Main::init_gtkmm_internals();
  media();
  { Ours warm(start); warm.waitFrame(); }  // libmpv loaded once, as after the first video
  double ours = 0, theirs = 0;
  int n = 0;
  for (auto _ : state) {
    // Building the window and creating the player are inside the timed part, as the mpv figure
    // likewise includes starting its process.
    auto t0 = Clock::now();
    {
      Ours o(start);
      if (!o.waitFrame()) state.SkipWithError("no frame drawn");
      // Added before `o` goes out of scope, so the teardown in its destructor is not counted.
      ours += seconds(t0);
    }
    auto t1 = Clock::now();
    std::vector<std::string> args{"mpv", "--no-config", "--vo=gpu", "--gpu-context=x11egl", "--ao=null", "--frames=1", "--really-quiet", media()};
    // Inserted right after the program name, ahead of the media path; a start of 20 becomes
    // `--start=20`.
    if (start > 0) args.insert(args.begin() + 1, "--start=" + std::to_string(int(start)));
    if (!run(args)) state.SkipWithError("mpv failed");
    theirs += seconds(t1);
    ++n;
    state.SetIterationTime(ours / n);
  }
  state.counters["korvel_ms"] = ours / n * 1000;
  state.counters["mpv_ms"] = theirs / n * 1000;
  // Divides the sums over all iterations, which weighs long runs more than averaging the single
  // ratios would.
  state.counters["ratio"] = ours / theirs;
  state.counters["ratio_goal"] = start > 0 ? 1.3 : 1.2;
}

void BM_OpenToFirstFrame(benchmark::State& state) { firstFrame(state, 0); }
void BM_OpenToFirstFrameWithResume(benchmark::State& state) { firstFrame(state, 20); }

void BM_CpuWhilePlaying(benchmark::State& state) {
  Gtk::Main::init_gtkmm_internals();
  media();
  unsigned secs = playSeconds();
  for (auto _ : state) {
    double oursCpu = 0, pausedCpu = 0, pausedWall = 0;
    {
      Ours o(0);
      o.waitFrame();
      double c0 = selfCpu();
      auto t0 = Clock::now();
      // The predicate is never true, so this simply keeps the main loop running for the whole
      // playing time, 30000 ms by default.
      pumpUntil([] { return false; }, secs * 1000);
      oursCpu = selfCpu() - c0;
      state.counters["korvel_played_s"] = o.player->state().position;
      o.player->pause();
      // Lets the work of pausing itself die down; CPU time is read afresh afterwards, so this half
      // second is left out.
      pumpUntil([] { return false; }, 500);
      c0 = selfCpu();
      auto t1 = Clock::now();
      pumpUntil([] { return false; }, 5000);
      pausedCpu = selfCpu() - c0;
      pausedWall = seconds(t1);
      (void)t0;
    }
    rusage ru{};
    if (!run({"mpv", "--no-config", "--vo=gpu", "--gpu-context=x11egl", "--ao=null", "--really-quiet", "--length=" + std::to_string(secs),
              media()},
             &ru))
      state.SkipWithError("mpv failed");
    double theirs = cpuSeconds(ru);
    // The reported time is the CPU time of playing, not wall time.
    state.SetIterationTime(oursCpu);
    state.counters["korvel_cpu_s"] = oursCpu;
    state.counters["mpv_cpu_s"] = theirs;
    state.counters["ratio"] = oursCpu / theirs;
    state.counters["ratio_goal"] = 1.2;
    // CPU time as a share of measured wall time: 0.03 s over 5 s gives 0.6 %.
    state.counters["paused_cpu_percent"] = pausedCpu / pausedWall * 100;
  }
}

}  // namespace

BENCHMARK(BM_OpenToFirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenToFirstFrameWithResume)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuWhilePlaying)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // GTK must be initialized before any benchmark opens a window, which is why this program has its
  // own main. It also removes the arguments meant for GTK before the benchmark library parses the
  // rest.
  gtk_init(&argc, &argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
