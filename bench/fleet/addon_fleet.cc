// `bench_addon_fleet N FASTEST_MS SLOWEST_MS`: N add-on stand-ins on 127.0.0.1, each with a
// manifest and one stream answer for movie tt1, the i-th answering after a latency spread evenly
// from FASTEST_MS to SLOWEST_MS. Prints "url <manifest URL>" per add-on, then "ready". Commands on
// standard input, one a line: "clear" forgets the requests seen ("ok"); "asked <path>" answers
// "asked <earliest> <latest>", the monotonic microseconds at which the first and the last add-on
// heard a request for <path> (0 0 when none did). It ends when its input closes.
#include <glib.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "peers/addon/addon_stand_in.h"

using korvel::peers::AddonStandIn;

namespace {

std::vector<std::unique_ptr<AddonStandIn>> fleet;
FILE* out = stdout;  // the command channel; anything else printed goes to standard error
GMainLoop* loop = nullptr;
std::string pending;

void answer(const std::string& line) {
  if (line == "clear") {
    for (auto& a : fleet) a->clearRequests();
    std::fprintf(out, "ok\n");
  } else if (line.rfind("asked ", 0) == 0) {
    std::string path = line.substr(6);
    gint64 earliest = G_MAXINT64, latest = 0;
    for (auto& a : fleet)
      for (const auto& r : a->requests())
        if (r.path == path) {
          earliest = std::min(earliest, r.atUs);
          latest = std::max(latest, r.atUs);
        }
    std::fprintf(out, "asked %lld %lld\n", latest ? (long long)earliest : 0LL, (long long)latest);
  } else {
    std::fprintf(out, "unknown %s\n", line.c_str());
  }
  std::fflush(out);
}

gboolean readInput(gint fd, GIOCondition, gpointer) {
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
  }
  pending.append(buf, size_t(n));
  for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
    answer(pending.substr(0, nl));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s COUNT FASTEST_MS SLOWEST_MS\n", argv[0]);
    return 2;
  }
  out = fdopen(dup(STDOUT_FILENO), "w");
  dup2(STDERR_FILENO, STDOUT_FILENO);
  int count = std::max(1, std::atoi(argv[1]));
  unsigned fastest = unsigned(std::atoi(argv[2])), slowest = unsigned(std::atoi(argv[3]));
  for (int i = 0; i < count; ++i) {
    auto addon = std::make_unique<AddonStandIn>();
    addon->setRequestsPerConnection(1000);  // add-ons on the web keep connections alive
    unsigned latency = count == 1 ? fastest : fastest + (slowest - fastest) * unsigned(i) / unsigned(count - 1);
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
    std::fprintf(out, "url %s\n", addon->manifestUrl().c_str());
    fleet.push_back(std::move(addon));
  }
  std::fprintf(out, "ready\n");
  std::fflush(out);
  loop = g_main_loop_new(nullptr, FALSE);
  g_unix_fd_add(0, GIOCondition(G_IO_IN | G_IO_HUP), readInput, nullptr);
  g_main_loop_run(loop);
  fleet.clear();
  g_main_loop_unref(loop);
  return 0;
}
