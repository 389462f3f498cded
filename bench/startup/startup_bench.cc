// Time from exec to the first painted frame *with content* of korvel_client's window, against a
// floor program, the two started alternately (A B A B) under the current display:
//  - signed out: the sign-in page against the smallest GTK 3 program whose window draws one
//    label (goal <= 1.3);
//  - stored session: the tenth poster drawn on a home of 10 libraries (served by stand-ins in this
//    process) against a GTK 3 program that reads the same ten PNGs from disk and draws them
//    (goal <= 1.5);
//  - the runner with the stand-in app against the label window: the runner's own share.
// Counters: client_ms, floor_ms, ratio, goal, and the resident memory of each 500 ms after that
// frame with rss_ratio (goal <= 1.3).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "peers/addon/addon_stand_in.h"
#include "peers/addon/catalog_stand_in.h"
#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/core/async.h"
#include "platform/http/http_client.h"

namespace {

using nlohmann::json;

struct Startup {
  double firstFrameMs = 0;
  long idleRssKb = -1;
  std::vector<std::pair<std::string, double>> marks;  // step, ms after the spawn
};

std::string scratch() {
  static std::string dir = [] {
    g_autofree gchar* d = g_dir_make_tmp("korvel-startup-XXXXXX", nullptr);
    return std::string(d);
  }();
  return dir;
}

struct Launch {
  std::string exe;
  std::string home;                // HOME and the XDG folders live below it
  std::vector<std::string> extraEnv;
  std::string contentWidgets;      // what counts as content; empty: the window itself
  std::vector<std::string> args = {};
};

// Starts the program, reads its report lines while this process keeps serving its stand-ins,
// and reaps it; nothing on failure.
std::optional<Startup> startOnce(const Launch& launch, std::string& failure) {
  std::vector<std::string> envStrings;
  gchar** environment = g_get_environ();
  for (gchar** p = environment; *p; ++p)
    if (!g_str_has_prefix(*p, "KORVEL_") && !g_str_has_prefix(*p, "XDG_") && !g_str_has_prefix(*p, "HOME="))
      envStrings.emplace_back(*p);
  g_strfreev(environment);
  // Neither program may read the user's own settings or sign-in.
  envStrings.push_back("HOME=" + launch.home);
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    envStrings.push_back(std::string(var) + "=" + launch.home + "/" + var);
  envStrings.push_back("NO_AT_BRIDGE=1");
  envStrings.push_back("KORVEL_EXIT_AFTER_FIRST_FRAME=1");
  envStrings.push_back("KORVEL_IDLE_MS=500");
  envStrings.push_back("KORVEL_STARTUP_MARKS=1");
  if (!launch.contentWidgets.empty()) envStrings.push_back("KORVEL_FIRST_FRAME_WIDGETS=" + launch.contentWidgets);
  for (const auto& e : launch.extraEnv) envStrings.push_back(e);
  std::vector<char*> env;
  for (auto& s : envStrings) env.push_back(s.data());
  env.push_back(nullptr);
  std::vector<std::string> argStrings{launch.exe};
  argStrings.insert(argStrings.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  GPid pid = 0;
  gint out = -1;
  GError* error = nullptr;
  auto begin = std::chrono::steady_clock::now();
  gint64 spawnedUs = g_get_monotonic_time();
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), env.data(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                                nullptr, &out, nullptr, &error)) {
    failure = error->message;
    g_error_free(error);
    return std::nullopt;
  }
  fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK);
  Startup s;
  bool sawFrame = false, sawIdle = false, ended = false;
  std::string pending;
  auto readLines = [&] {
    char buf[512];
    ssize_t n;
    while ((n = read(out, buf, sizeof buf)) > 0) pending.append(buf, size_t(n));
    if (n == 0) ended = true;
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
      std::string line = pending.substr(0, nl);
      if (line.rfind("mark ", 0) == 0) {
        auto space = line.rfind(' ');
        double ms = double(std::atoll(line.c_str() + space + 1) - spawnedUs) / 1000.0;
        s.marks.emplace_back(line.substr(5, space - 5), ms);
      } else if (!sawFrame && line.rfind("first-frame", 0) == 0) {
        s.firstFrameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        sawFrame = true;
      } else if (sawFrame && std::sscanf(line.c_str(), "idle-rss-kb %ld", &s.idleRssKb) == 1) {
        sawIdle = true;
      }
    }
    return sawIdle || ended;
  };
  // The pipe is polled between turns of the main loop, so a stand-in here answers meanwhile.
  GSource* tick = g_timeout_source_new(1);
  g_source_set_callback(tick, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr, nullptr);
  g_source_attach(tick, nullptr);
  korvel::pumpUntil(readLines, 20000);
  g_source_destroy(tick);
  g_source_unref(tick);
  close(out);
  int status = 0;
  // It closes its window after reporting; anything still running after 10 s is stopped.
  for (int waited = 0; waited < 10000 && waitpid(pid, &status, WNOHANG) == 0; waited += 10) g_usleep(10000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  g_spawn_close_pid(pid);
  if (!sawIdle) {
    failure = launch.exe + " ended without reporting a first frame with " +
              (launch.contentWidgets.empty() ? std::string("anything") : launch.contentWidgets);
    return std::nullopt;
  }
  return s;
}

// KORVEL_BENCH_CLIENT names another build's korvel_client, to compare two builds run after run.
std::string clientPath() {
  const char* other = g_getenv("KORVEL_BENCH_CLIENT");
  return other && *other ? other : KORVEL_CLIENT_PATH;
}

Launch floorLaunch() { return {MINIMAL_GTK_WINDOW, scratch() + "/floor", {}, "floor-label"}; }

// A bundle like the shipped one whose app library is the runner tests' stand-in: the runner's
// own share of the start-up, whatever the app does.
std::string standInBundle() {
  static std::string client = [] {
    std::string dir = scratch() + "/bundle";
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

void sideBySide(benchmark::State& state, const char* what, const std::function<Launch()>& client, double goal = 1.3,
                const std::function<Launch()>& floorOf = floorLaunch) {
  if (!g_getenv("DISPLAY") && !g_getenv("WAYLAND_DISPLAY")) {
    state.SkipWithError("needs a display (run under xvfb-run)");
    return;
  }
  double clientMs = 0, floorMs = 0;
  long clientRss = 0, floorRss = 0;
  int runs = 0;
  std::vector<std::string> steps;
  std::map<std::string, std::vector<double>> at;
  for (auto _ : state) {
    std::string failure;
    auto floor = startOnce(floorOf(), failure);
    auto measured = floor ? startOnce(client(), failure) : std::nullopt;
    if (!floor || !measured) {
      state.SkipWithError(failure.c_str());
      return;
    }
    state.SetIterationTime(measured->firstFrameMs / 1000.0);
    clientMs += measured->firstFrameMs;
    floorMs += floor->firstFrameMs;
    clientRss = std::max(clientRss, measured->idleRssKb);
    for (const auto& [step, ms] : measured->marks) {
      if (!at.count(step)) steps.push_back(step);
      at[step].push_back(ms);
    }
    floorRss = std::max(floorRss, floor->idleRssKb);
    ++runs;
  }
  if (runs == 0) return;
  // Where the client's time went: the median time after the spawn at which each step ended.
  std::fprintf(stderr, "%s, median ms after the spawn:\n", what);
  for (const auto& step : steps) {
    auto& v = at[step];
    std::sort(v.begin(), v.end());
    std::fprintf(stderr, "  %7.1f  %s\n", v[v.size() / 2], step.c_str());
  }
  state.counters["client_ms"] = clientMs / runs;
  state.counters["floor_ms"] = floorMs / runs;
  state.counters["ratio"] = clientMs / floorMs;
  state.counters["client_rss_kb"] = double(clientRss);
  state.counters["floor_rss_kb"] = double(floorRss);
  state.counters["rss_ratio"] = double(clientRss) / double(floorRss);
  state.counters["goal"] = goal;
  state.counters["rss_goal"] = 1.3;
}

void BM_SignInPageVsMinimalGtk(benchmark::State& state) {
  sideBySide(state, "signed out: the sign-in page", [] { return Launch{clientPath(), scratch() + "/signed-out", {}, "SignInPage"}; });
}

// A user with one add-on connection and ten libraries, each on a catalog of its own whose posters
// are PNGs served at once; the same PNGs are written to disk for the floor.
struct TenLibraries {
  static constexpr int kLibraries = 10;
  korvel::peers::PocketBaseStandIn server;
  korvel::peers::AddonStandIn addon;
  std::vector<std::unique_ptr<korvel::peers::CatalogStandIn>> catalogs;
  json user;
  std::vector<std::string> posterFiles;

  TenLibraries() {
    json manifestCatalogs = json::array();
    for (int i = 0; i < kLibraries; ++i) {
      korvel::peers::CatalogOptions o;
      o.id = "c" + std::to_string(i);
      o.count = 50;
      o.pageSize = 50;
      catalogs.push_back(std::make_unique<korvel::peers::CatalogStandIn>(addon, o));
      manifestCatalogs.push_back(catalogs.back()->manifestCatalog());
    }
    addon.setManifest({{"id", "bench"}, {"version", "1.0.0"}, {"name", "Bench"}, {"types", {"movie"}},
                       {"resources", {"catalog"}}, {"catalogs", manifestCatalogs}});
    addon.setFallback([this](const korvel::peers::SeenRequest& r) -> std::optional<korvel::peers::Reply> {
      for (auto& c : catalogs)
        if (auto reply = (*c)(r)) return reply;
      return std::nullopt;
    });
    user = server.createUser("ann@example.com", "secret-pass-1", "Ann");
    std::string typeId =
        server.insertRecord("connection_type", {{"title", "S"}, {"icon", "e001"}, {"type", "stremio_addons"}})["id"];
    std::string connectionId = server.insertRecord(
        "connection", {{"title", "S"}, {"type", typeId}, {"config", {{"addons", {addon.manifestUrl()}}}}, {"user", user["id"]}})["id"];
    for (int i = 0; i < kLibraries; ++i) {
      std::string catalog = "c" + std::to_string(i);
      std::string entry = json{{"type", "movie"}, {"id", "movie-" + catalog}, {"title", "movie " + catalog},
                               {"addon", addon.manifestUrl()},
                               {"item", {{"type", "movie"}, {"id", catalog}, {"name", catalog}, {"extra", json::array()}}}}
                              .dump();
      server.insertRecord("library", {{"title", "Library " + std::to_string(i)}, {"icon", "58726"}, {"types", {"video"}},
                                      {"config", json::array({entry})}, {"connection", connectionId}, {"order", i},
                                      {"user", user["id"]}});
    }
    // The stand-in draws each poster on its first request, on this loop: all of them now, and the
    // first ten (the first library's first row) to disk for the floor.
    std::string dir = scratch() + "/posters";
    g_mkdir_with_parents(dir.c_str(), 0700);
    for (auto& c : catalogs)
      for (int n = 1; n <= 50; ++n) {
        auto reply = korvel::blockOn(korvel::HttpClient::shared().get(c->posterUrl(n)));
        if (c == catalogs.front() && n <= 10) {
          posterFiles.push_back(dir + "/" + std::to_string(n) + ".png");
          std::ofstream(posterFiles.back(), std::ios::binary) << reply.body;
        }
      }
  }
};

void BM_StoredSessionTenPostersVsPostersFloor(benchmark::State& state) {
  TenLibraries stack;
  std::string home = scratch() + "/restored";
  auto client = [&] {
    // A stored session as the client leaves it, written afresh each time (the client moves the
    // token to its secret store on its first save). The picture cache stays from run to run, as
    // it does between a user's starts.
    std::string folder = home + "/XDG_CONFIG_HOME/korvel";
    g_mkdir_with_parents(folder.c_str(), 0700);
    json auth = {{"token", stack.server.issueToken(stack.user["id"], 3600)}, {"model", stack.user}};
    std::ofstream(folder + "/preferences.json") << json{{"pb_auth", auth.dump()}}.dump();
    return Launch{clientPath(), home,
                  {"KORVEL_BACKEND_URL=" + stack.server.baseUrl(), "KORVEL_SECRET_STORE=file",
                   "KORVEL_FIRST_FRAME_PICTURES=10"},
                  ""};
  };
  auto floor = [&] { return Launch{POSTERS_FLOOR, scratch() + "/posters-floor", {}, "", stack.posterFiles}; };
  // Once before measuring, so the client starts as a user's second start does (fonts, cache).
  std::string failure;
  if (!startOnce(client(), failure)) {
    state.SkipWithError(failure.c_str());
    return;
  }
  sideBySide(state, "stored session: ten posters of a home of 10 libraries", client, 1.5, floor);
}

void BM_RunnerWithStandInAppVsMinimalGtk(benchmark::State& state) {
  sideBySide(state, "the runner with the stand-in app", [] { return Launch{standInBundle(), scratch() + "/stand-in", {}, "RunnerTestAppRoot"}; });
}

}  // namespace

BENCHMARK(BM_SignInPageVsMinimalGtk)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoredSessionTenPostersVsPostersFloor)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunnerWithStandInAppVsMinimalGtk)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
KORVEL_BENCHMARK_MAIN()
