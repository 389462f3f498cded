#include "app/features/doc_viewer/torrent/torrent_engine_launcher.h"

#include <dlfcn.h>
#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <stdexcept>

#include "app/features/doc_viewer/torrent/torrent_engine_access.h"
#include "platform/core/async.h"
#include "platform/core/log.h"
#include "platform/http/http_client.h"
#include "platform/http/web_url.h"

namespace korvel {
namespace {

// Zero means that no child of this process is running.
GPid runningEngine = 0;

// The pid is compared so that a late notice about an earlier child cannot clear the entry of a
// newer one.
void engineExited(GPid pid, gint, gpointer) {
  g_spawn_close_pid(pid);
  if (runningEngine == pid) runningEngine = 0;
}

// The engine ends with the client instead of outliving the session.
void dieWithParent(gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }

struct Address {
  std::string host;
  std::string port;
};

// Gives nullopt for any scheme but http, so an https address on localhost counts as one where
// nothing can be started.
std::optional<Address> loopbackAddress(const std::string& engine) {
  auto url = parseWebUrl(engine);
  if (!url || url->scheme != "http" || (url->host != "127.0.0.1" && url->host != "localhost")) return std::nullopt;
  return Address{"127.0.0.1", std::to_string(url->port)};
}

}  // namespace

std::string torrentEngineBinary() {
  if (const char* path = std::getenv("KORVEL_TORRENTD_BINARY"); path && *path) return path;
  // The platform library sits in the bundle's lib/ folder (beside libapp.so, whose code may also
  // be linked into a test program); the engine beside the client, one folder up.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(static_cast<void (*)(std::string_view)>(&korvel::log)), &info) && info.dli_fname) {
    gchar* lib = g_path_get_dirname(info.dli_fname);
    gchar* bundle = g_path_get_dirname(lib);
    std::string path = std::string(bundle) + "/korvel-torrentd";
    g_free(lib);
    g_free(bundle);
    return path;
  }
  return "korvel-torrentd";
}

Task<void> launchTorrentEngine(const std::string& engine) {
  auto address = loopbackAddress(engine);
  // Someone else's address: we cannot start anything there.
  if (!address) throw std::runtime_error("The torrent engine at " + engine + " is not running");
  if (!runningEngine) {
    std::string binary = torrentEngineBinary();
    if (!g_file_test(binary.c_str(), G_FILE_TEST_IS_EXECUTABLE))
      throw std::runtime_error("The torrent engine is not running and " + binary + " is missing");
    std::string port = address->port;
    const gchar* argv[] = {binary.c_str(), "--port", port.c_str(), nullptr};
    GError* error = nullptr;
    GPid pid = 0;
    if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, dieWithParent,
                       nullptr, &pid, &error)) {
      std::string message = error ? error->message : "unknown failure";
      g_clear_error(&error);
      throw std::runtime_error("The torrent engine could not be started: " + message);
    }
    runningEngine = pid;
    g_child_watch_add(pid, engineExited, nullptr);
    log("Started the torrent engine on port " + port);
  }
  // It answers once its session and listener are up; a few seconds at most.
  for (int attempt = 0; attempt < 100; ++attempt) {
    try {
      HttpRequest probe =
          torrentEngineRequest("GET", engine + "/torrents/0000000000000000000000000000000000000000/stats/v1", engine);
      probe.limits = HttpLimits{1000, 2000, 3000};
      co_await HttpClient::shared().send(std::move(probe));
      co_return;
    } catch (const HttpError& e) {
      if (e.cancelled()) throw;
    }
    if (!runningEngine) break;
    co_await sleep(100);
  }
  throw std::runtime_error("The torrent engine did not answer at " + engine);
}

void stopLaunchedTorrentEngine() {
  if (!runningEngine) return;
  // The signal only asks the engine to end. runningEngine stays set until engineExited runs, which
  // is why the loop below iterates the main context itself.
  kill(runningEngine, SIGTERM);
  // Reaped by its child watch; it keeps what it downloaded before it goes.
  gint64 until = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (runningEngine && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace korvel
