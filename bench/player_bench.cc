// The built-in player against the mpv program on the same display, alternately in one run (A B A B):
//  - first frame: from exec to the first drawn video frame of a local 720p file, korvel_client
//    given the file on its command line (as "open with" does) against mpv given the same file;
//    each side's time ends when it reports the frame on its standard output (goal <= 1.2x);
//  - CPU while playing as whole processes: korvel_client given the file against mpv, each started,
//    left 4 s to settle into playing, then its CPU (every thread, from /proc) read over the same
//    window (goal <= 1.2x); and the player's CPU while paused (goal under 1 %).
// Counters "ratio" and "ratio_goal"; the paused figure is "paused_cpu_percent".
// KORVEL_BENCH_PLAY_SECONDS shortens the 30 s of playing.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtkmm.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_main.h"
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

// Starts `args` and returns the milliseconds from the spawn until a line holding `needle` came on
// its standard output; the program then ends by itself (or is stopped after 10 s). -1 when the
// line never came.
double msUntilLine(std::vector<std::string> args, const std::vector<std::string>& extraEnv, const std::string& needle) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gchar** env = g_get_environ();
  for (const auto& e : extraEnv) {
    auto eq = e.find('=');
    env = g_environ_setenv(env, e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), TRUE);
  }
  GPid pid = 0;
  gint out = -1;
  GError* error = nullptr;
  auto t0 = Clock::now();
  bool spawned = g_spawn_async_with_pipes(nullptr, argv.data(), env,
                                          GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                      G_SPAWN_STDERR_TO_DEV_NULL),
                                          nullptr, nullptr, &pid, nullptr, &out, nullptr, &error);
  g_strfreev(env);
  if (!spawned) {
    g_clear_error(&error);
    return -1;
  }
  double ms = -1;
  std::string pending;
  while (ms < 0 && seconds(t0) < 60) {
    pollfd p{out, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    char buf[4096];
    ssize_t n = read(out, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, size_t(n));
    if (pending.find(needle) != std::string::npos) ms = seconds(t0) * 1000;
    if (pending.size() > 8192) pending.erase(0, pending.size() - needle.size());
  }
  // Drain, so neither side blocks on a full pipe while it winds down.
  for (int waited = 0; waited < 10000 && waitpid(pid, nullptr, WNOHANG) == 0; waited += 10) {
    char buf[4096];
    while (read(out, buf, sizeof buf) > 0) {}
    pollfd p{out, POLLIN, 0};
    poll(&p, 1, 10);
  }
  if (waitpid(pid, nullptr, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(out);
  g_spawn_close_pid(pid);
  return ms;
}

std::string scratchHome() {
  static std::string home = [] {
    gchar* dir = g_dir_make_tmp("korvel-bench-home-XXXXXX", nullptr);
    std::string h(dir);
    g_free(dir);
    return h;
  }();
  return home;
}

void BM_OpenToFirstFrame(benchmark::State& state) {
  media();
  std::string home = scratchHome();
  // The client reads nobody's settings or sign-in, and reports its first video frame.
  std::vector<std::string> clientEnv{"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                     "XDG_CACHE_HOME=" + home + "/cache", "XDG_DATA_HOME=" + home + "/data",
                                     "NO_AT_BRIDGE=1", "KORVEL_EXIT_AFTER_FIRST_FRAME=1", "KORVEL_IDLE_MS=0",
                                     "KORVEL_FIRST_FRAME_WIDGETS=VideoArea"};
  std::vector<std::string> client{KORVEL_CLIENT_PATH, media()};
  // mpv says so on its log (module cplayer, verbose) once the first frame is on screen. Its audio
  // output is its default, as the client's is: both look for a sound device the same way.
  std::vector<std::string> mpv{"mpv", "--no-config", "--vo=gpu", "--gpu-context=x11egl", "--frames=1",
                               "--msg-level=all=error,cplayer=v", media()};
  const std::string mpvShown = "first video frame after restart shown";
  // Once each unmeasured: the page cache holds both programs' libraries, as after any first start.
  msUntilLine(client, clientEnv, "first-frame");
  msUntilLine(mpv, {}, mpvShown);
  double ours = 0, theirs = 0;
  int n = 0;
  for (auto _ : state) {
    double a = msUntilLine(client, clientEnv, "first-frame VideoArea");
    double b = msUntilLine(mpv, {}, mpvShown);
    if (a < 0 || b < 0) {
      state.SkipWithError(a < 0 ? "korvel_client drew no video frame" : "mpv reported no frame");
      return;
    }
    ours += a;
    theirs += b;
    ++n;
    state.SetIterationTime(a / 1000);
  }
  state.counters["korvel_ms"] = ours / n;
  state.counters["mpv_ms"] = theirs / n;
  state.counters["ratio"] = ours / theirs;
  state.counters["ratio_goal"] = 1.2;
}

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
  std::string home = scratchHome();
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

BENCHMARK(BM_OpenToFirstFrame)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuWhilePlaying)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuWhilePaused)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  return korvel::bench::runBenchmarks(argc, argv);
}
