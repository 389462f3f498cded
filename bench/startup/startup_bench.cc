// Time from process start to the first painted frame of korvel_client's window, against the
// smallest GTK 3 window program, started alternately under the current display. Counters:
// "ratio" (client / floor; goal <= 1.5) and the resident memory of each once idle.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Startup {
  double firstFrameMs = 0;
  long idleRssKb = -1;
};

std::string scratchHome() {
  static std::string dir = [] {
    g_autofree gchar* d = g_dir_make_tmp("korvel-startup-XXXXXX", nullptr);
    return std::string(d);
  }();
  return dir;
}

// Starts `exe`, reads its report lines and waits for it to end; nothing on failure.
std::optional<Startup> startOnce(const std::string& exe, std::string& failure) {
  std::vector<std::string> envStrings;
  gchar** environment = g_get_environ();
  for (gchar** p = environment; *p; ++p) envStrings.emplace_back(*p);
  g_strfreev(environment);
  // Neither program may read the user's own settings or sign-in.
  std::string home = scratchHome();
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    envStrings.push_back(std::string(var) + "=" + home + "/" + var);
  envStrings.push_back("KORVEL_EXIT_AFTER_FIRST_FRAME=1");
  envStrings.push_back("KORVEL_IDLE_MS=500");
  std::vector<char*> env;
  for (auto& s : envStrings) env.push_back(s.data());
  env.push_back(nullptr);
  std::string exeCopy = exe;
  char* argv[] = {exeCopy.data(), nullptr};

  GPid pid = 0;
  gint out = -1;
  GError* error = nullptr;
  auto begin = std::chrono::steady_clock::now();
  if (!g_spawn_async_with_pipes(nullptr, argv, env.data(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                                nullptr, &out, nullptr, &error)) {
    failure = error->message;
    g_error_free(error);
    return std::nullopt;
  }
  std::optional<Startup> result;
  Startup s;
  bool sawFrame = false;
  FILE* stream = fdopen(out, "r");
  char line[512];
  while (std::fgets(line, sizeof line, stream)) {
    if (!sawFrame && std::string(line) == "first-frame\n") {
      s.firstFrameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
      sawFrame = true;
    } else if (sawFrame && std::sscanf(line, "idle-rss-kb %ld", &s.idleRssKb) == 1) {
      result = s;
      break;
    }
  }
  std::fclose(stream);
  int status = 0;
  // It closes its window after reporting; anything still running after 10 s is stopped.
  for (int waited = 0; waited < 10000 && waitpid(pid, &status, WNOHANG) == 0; waited += 10) g_usleep(10000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  g_spawn_close_pid(pid);
  if (!result) failure = exe + " ended without reporting its first frame";
  return result;
}

// A bundle like the shipped one whose app library is the runner tests' stand-in: the runner's
// own share of the start-up, whatever the app does.
std::string standInBundle() {
  static std::string client = [] {
    std::string dir = scratchHome() + "/bundle";
    g_mkdir_with_parents((dir + "/lib").c_str(), 0700);
    std::string exe = dir + "/korvel_client";
    std::ifstream in(KORVEL_CLIENT_PATH, std::ios::binary);
    std::ofstream(exe, std::ios::binary) << in.rdbuf();
    g_chmod(exe.c_str(), 0700);
    symlink(KORVEL_PLATFORM_LIBRARY, (dir + "/lib/libkorvel_platform.so").c_str());
    symlink(RUNNER_TEST_APP, (dir + "/lib/libapp.so").c_str());
    return exe;
  }();
  return client;
}

void sideBySide(benchmark::State& state, const std::string& client) {
  if (!g_getenv("DISPLAY") && !g_getenv("WAYLAND_DISPLAY")) {
    state.SkipWithError("needs a display (run under xvfb-run)");
    return;
  }
  double clientMs = 0, floorMs = 0;
  long clientRss = 0, floorRss = 0;
  int runs = 0;
  for (auto _ : state) {
    std::string failure;
    auto floor = startOnce(MINIMAL_GTK_WINDOW, failure);
    auto measured = floor ? startOnce(client, failure) : std::nullopt;
    if (!floor || !measured) {
      state.SkipWithError(failure.c_str());
      return;
    }
    state.SetIterationTime(measured->firstFrameMs / 1000.0);
    clientMs += measured->firstFrameMs;
    floorMs += floor->firstFrameMs;
    clientRss = std::max(clientRss, measured->idleRssKb);
    floorRss = std::max(floorRss, floor->idleRssKb);
    ++runs;
  }
  if (runs == 0) return;
  state.counters["client_ms"] = clientMs / runs;
  state.counters["floor_ms"] = floorMs / runs;
  state.counters["ratio"] = clientMs / floorMs;
  state.counters["ratio_goal"] = 1.5;
  state.counters["client_rss_kb"] = double(clientRss);
  state.counters["floor_rss_kb"] = double(floorRss);
}

void BM_ShippedClientVsMinimalGtk(benchmark::State& state) { sideBySide(state, KORVEL_CLIENT_PATH); }
void BM_RunnerWithStandInAppVsMinimalGtk(benchmark::State& state) { sideBySide(state, standInBundle()); }

}  // namespace

BENCHMARK(BM_ShippedClientVsMinimalGtk)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunnerWithStandInAppVsMinimalGtk)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
