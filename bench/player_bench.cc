// The built-in player against the mpv program on the same display, alternately in one run:
// open to first drawn frame of a local 720p file (goal <= 1.2x; with a resume position <= 1.3x);
// CPU while playing as whole processes, the whole client (korvel_client handed the file, as the
// desktop hands it) against `mpv --no-config --vo=gpu`, each measured over the same window once it
// plays, A B A B (goal <= 1.2x); and the player's CPU while paused (goal under 1 %). Counters
// "ratio" and "ratio_goal"; the paused figure is "paused_cpu_percent". KORVEL_BENCH_PLAY_SECONDS
// shortens the 30 s of playing.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtkmm.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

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
  wait4(pid, &status, 0, &ru);
  g_spawn_close_pid(pid);
  if (usage) *usage = ru;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double cpuSeconds(const rusage& ru) {
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}
double selfCpu() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return cpuSeconds(ru);
}

unsigned playSeconds() {
  const char* env = std::getenv("KORVEL_BENCH_PLAY_SECONDS");
  return env ? unsigned(std::max(1, std::atoi(env))) : 30;
}

const std::string& media() {
  static std::string file = [] {
    gchar* dir = g_dir_make_tmp("korvel-bench-XXXXXX", nullptr);
    std::string path = std::string(dir) + "/720p.mkv";
    g_free(dir);
    std::string length = std::to_string(playSeconds() + 35);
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
  player::VideoArea* area = nullptr;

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
    auto t0 = Clock::now();
    {
      Ours o(start);
      if (!o.waitFrame()) state.SkipWithError("no frame drawn");
      ours += seconds(t0);
    }
    auto t1 = Clock::now();
    std::vector<std::string> args{"mpv", "--no-config", "--vo=gpu", "--gpu-context=x11egl", "--ao=null", "--frames=1", "--really-quiet", media()};
    if (start > 0) args.insert(args.begin() + 1, "--start=" + std::to_string(int(start)));
    if (!run(args)) state.SkipWithError("mpv failed");
    theirs += seconds(t1);
    ++n;
    state.SetIterationTime(ours / n);
  }
  state.counters["korvel_ms"] = ours / n * 1000;
  state.counters["mpv_ms"] = theirs / n * 1000;
  state.counters["ratio"] = ours / theirs;
  state.counters["ratio_goal"] = start > 0 ? 1.3 : 1.2;
}

void BM_OpenToFirstFrame(benchmark::State& state) { firstFrame(state, 0); }
void BM_OpenToFirstFrameWithResume(benchmark::State& state) { firstFrame(state, 20); }

// CPU seconds of a whole process, every thread of it, from /proc; -1 once it is gone.
double processCpu(GPid pid) {
  gchar* text = nullptr;
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  if (!g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) return -1;
  std::string stat = text;
  g_free(text);
  // Fields after the command name (which may hold spaces) start after the last ')'.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string> fields;
  gchar** parts = g_strsplit(stat.c_str() + close + 2, " ", -1);
  for (gchar** p = parts; *p; ++p) fields.emplace_back(*p);
  g_strfreev(parts);
  if (fields.size() < 13) return -1;
  // utime and stime are fields 14 and 15 of the whole line: 12 and 13 after the name.
  double ticks = std::atof(fields[11].c_str()) + std::atof(fields[12].c_str());
  return ticks / double(sysconf(_SC_CLK_TCK));
}

// Starts `args`, lets it settle into playing for `settleSeconds`, then measures `secs` of it.
double wholeProcessCpu(std::vector<std::string> args, unsigned settleSeconds, unsigned secs, const std::vector<std::string>& env) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gchar** envp = g_get_environ();
  for (const auto& e : env) {
    auto eq = e.find('=');
    envp = g_environ_setenv(envp, e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), TRUE);
  }
  GPid pid = 0;
  bool started = g_spawn_async(nullptr, argv.data(), envp,
                               GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                           G_SPAWN_STDERR_TO_DEV_NULL),
                               nullptr, nullptr, &pid, nullptr);
  g_strfreev(envp);
  if (!started) return -1;
  g_usleep(gulong(settleSeconds) * G_USEC_PER_SEC);
  double c0 = processCpu(pid);
  g_usleep(gulong(secs) * G_USEC_PER_SEC);
  double c1 = processCpu(pid);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  g_spawn_close_pid(pid);
  return c0 < 0 || c1 < 0 ? -1 : c1 - c0;
}

void BM_CpuWhilePlaying(benchmark::State& state) {
  media();
  unsigned secs = playSeconds();
  const unsigned settle = 4;  // start-up and the first frames are not playing
  std::string home = std::string(g_get_tmp_dir()) + "/korvel-bench-home";
  g_mkdir_with_parents(home.c_str(), 0700);
  // The file as the desktop hands it over; no backend answers, as with no network.
  std::vector<std::string> clientEnv{"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                     "XDG_DATA_HOME=" + home + "/data", "XDG_CACHE_HOME=" + home + "/cache",
                                     "KORVEL_BACKEND_URL=http://127.0.0.1:9", "NO_AT_BRIDGE=1", "GTK_A11Y=none"};
  for (auto _ : state) {
    double ours = 0, theirs = 0;
    bool failed = false;
    for (int round = 0; round < 2; ++round) {  // A B A B
      double a = wholeProcessCpu({KORVEL_CLIENT_PATH, media()}, settle, secs, clientEnv);
      double b = wholeProcessCpu({"mpv", "--no-config", "--vo=gpu", "--gpu-context=x11egl", "--ao=null", "--really-quiet",
                                  media()},
                                 settle, secs, {});
      if (a < 0 || b < 0) failed = true;
      ours += a;
      theirs += b;
    }
    if (failed) state.SkipWithError("a player did not run");
    state.SetIterationTime(ours);
    state.counters["korvel_cpu_s"] = ours / 2;
    state.counters["mpv_cpu_s"] = theirs / 2;
    state.counters["window_s"] = secs;
    state.counters["ratio"] = ours / theirs;
    state.counters["ratio_goal"] = 1.2;
  }
}

void BM_CpuWhilePaused(benchmark::State& state) {
  Gtk::Main::init_gtkmm_internals();
  media();
  for (auto _ : state) {
    double pausedCpu = 0, pausedWall = 0;
    {
      Ours o(0);
      o.waitFrame();
      o.player->pause();
      pumpUntil([] { return false; }, 500);
      double c0 = selfCpu();
      auto t1 = Clock::now();
      pumpUntil([] { return false; }, 5000);
      pausedCpu = selfCpu() - c0;
      pausedWall = seconds(t1);
    }
    state.SetIterationTime(pausedWall);
    state.counters["paused_cpu_percent"] = pausedCpu / pausedWall * 100;
  }
}

}  // namespace

BENCHMARK(BM_OpenToFirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenToFirstFrameWithResume)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuWhilePlaying)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuWhilePaused)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
