// korvel-torrentd: the torrent engine the client streams from, on 127.0.0.1.
//   korvel-torrentd [--port N]
// Settings (environment): KORVEL_TORRENTD_DISK_CAP_MB, KORVEL_TORRENTD_PEER_LISTEN (BitTorrent
// listen interfaces), KORVEL_TORRENTD_DISCOVERY=off (no DHT, LSD, UPnP, NAT-PMP),
// KORVEL_TORRENTD_VERBOSE=1 (peer events on the standard output).
#include <glib-unix.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "torrentd/access.h"
#include "torrentd/engine.h"
#include "torrentd/http_api.h"

using namespace korvel::torrentd;

namespace {

// An empty variable counts as unset, so an empty peer listen setting keeps the default from
// EngineOptions.
std::string env(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}


void run(GMainLoop* loop, Engine& engine) {
  auto stop = +[](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_CONTINUE;
  };
  guint term = g_unix_signal_add(SIGTERM, stop, loop);
  guint interrupt = g_unix_signal_add(SIGINT, stop, loop);
  g_main_loop_run(loop);
  g_source_remove(term);
  g_source_remove(interrupt);
  // What was downloaded, and whether each torrent ran, is kept for the next run.
  bool saved = false;
  engine.saveAll([&] { saved = true; });
  gint64 until = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!saved && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned port = 64544;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = unsigned(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: %s [--port N]\n", argv[0]);
      return 2;
    }
  }
  EngineOptions options;
  options.dataDir = std::string(g_get_user_data_dir()) + "/korvel-torrentd";
  options.downloadDir = std::string(g_get_user_cache_dir()) + "/korvel-torrentd/downloads";
  options.peerListen = env("KORVEL_TORRENTD_PEER_LISTEN", options.peerListen);
  options.discovery = env("KORVEL_TORRENTD_DISCOVERY", "on") != "off";
  options.verbose = env("KORVEL_TORRENTD_VERBOSE", "") == "1";
  long long capMb = std::atoll(env("KORVEL_TORRENTD_DISK_CAP_MB", KORVEL_DEFAULT_TORRENTD_DISK_CAP_MB).c_str());
  if (capMb > 0) options.diskCapBytes = int64_t(capMb) << 20;

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int rc = 0;
  std::string secretPath;
  {
    Engine engine(options);
    try {
      std::string secret = newSecret();
      HttpApi api(engine, secret);
      unsigned got = api.listen(port);
      // Written before the loop answers anything, so a client that reaches us can read it.
      secretPath = secretFilePath(got);
      writeSecretFile(secretPath, secret);
      std::printf("korvel-torrentd: listening on http://127.0.0.1:%u\n", got);
      std::fflush(stdout);
      run(loop, engine);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "korvel-torrentd: %s\n", e.what());
      rc = 1;
    }
  }
  if (!secretPath.empty()) g_remove(secretPath.c_str());
  g_main_loop_unref(loop);
  return rc;
}
