// korvel-demo-addon: the demo catalog on 127.0.0.1 for `make run`.
#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "peers/addon/addon_stand_in.h"
#include "peers/demo_addon/demo_catalog.h"
#include "peers/demo_addon/demo_media.h"

int main(int argc, char** argv) {
  int port = 0;
  gchar* mediaDir = nullptr;
  gchar* torrent = nullptr;
  gchar* torrentFile = nullptr;
  gchar* tracker = nullptr;
  GOptionEntry entries[] = {
      {"torrent", 0, 0, G_OPTION_ARG_STRING, &torrent, "Info hash of the seeder's torrent for the torrent streams", "HASH"},
      {"torrent-file", 0, 0, G_OPTION_ARG_STRING, &torrentFile, "The file name in that torrent", "NAME"},
      {"torrent-tracker", 0, 0, G_OPTION_ARG_STRING, &tracker, "The seeder's announce URL", "URL"},
      {"port", 0, 0, G_OPTION_ARG_INT, &port, "Port on 127.0.0.1 (0 takes a free one)", "N"},
      {"media-dir", 0, 0, G_OPTION_ARG_FILENAME, &mediaDir, "Where the generated videos are kept", "DIR"},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  GOptionContext* ctx = g_option_context_new("- the Korvel demo add-on");
  g_option_context_add_main_entries(ctx, entries, nullptr);
  GError* error = nullptr;
  // GLib leaves `error` null when only the port is out of range, so the message falls back to a
  // fixed text. A bad command line exits with 2, a failure while starting or serving with 1.
  if (!g_option_context_parse(ctx, &argc, &argv, &error) || port < 0 || port > 65535) {
    std::fprintf(stderr, "korvel-demo-addon: %s\n", error ? error->message : "port out of range");
    g_clear_error(&error);
    g_option_context_free(ctx);
    return 2;
  }
  g_option_context_free(ctx);
  std::string dir;
  if (mediaDir) {
    dir = mediaDir;
  } else {
    gchar* d = g_build_filename(g_get_user_cache_dir(), "korvel-demo-addon", nullptr);
    dir = d;
    g_free(d);
  }
  g_free(mediaDir);

  try {
    // Made before the server exists, so a failing ffmpeg ends the program before the address is
    // announced.
    auto videos = korvel::peers::ensureDemoVideos(dir);
    korvel::peers::AddonStandIn server{unsigned(port)};
    std::optional<korvel::peers::DemoTorrent> seeded;
    // A torrent needs both its hash and a tracker. The file name may be left out and becomes
    // empty; with either of the others missing, the catalog gets no torrent.
    if (torrent && tracker)
      seeded = korvel::peers::DemoTorrent{torrent, torrentFile ? torrentFile : "", tracker};
    // Declared after `server` because it keeps a reference to it: locals are destroyed in reverse
    // order, so the catalog goes first.
    korvel::peers::DemoCatalog catalog(server, videos, seeded);
    std::printf("korvel-demo-addon listening on %s\n", server.baseUrl().c_str());
    // Stdout is fully buffered when piped, so without the flush a process waiting for this line
    // would not see it while the loop runs.
    std::fflush(stdout);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The plus turns the lambda into the plain function pointer GLib takes, which works only while
    // it captures nothing. The loop therefore travels as the user data.
    auto quit = +[](gpointer l) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(l));
      return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGINT, quit, loop);
    g_unix_signal_add(SIGTERM, quit, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvel-demo-addon: %s\n", e.what());
    return 1;
  }
  return 0;
}
