// korvel-torrent-seeder: seeds one file over a loopback swarm for `make run` and the torrent
// benchmark, and answers as its own HTTP tracker, so a magnet naming
// http://127.0.0.1:PORT/announce finds it. It can also call engines itself (--push), for clients
// whose magnet does not carry the tracker.
//   korvel-torrent-seeder (--file PATH | --media-dir DIR) [--port N] [--push HOST:PORT]... [--piece-kib N]
// It prints "seeding <info hash> <file name>", then "listening on http://127.0.0.1:PORT".
#include <glib-unix.h>
#include <glib.h>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "peers/addon/addon_stand_in.h"
#include "peers/demo_addon/demo_media.h"

namespace {

using korvel::peers::Reply;
using korvel::peers::SeenRequest;

std::string compactPeer(uint16_t port) {
  // 127.0.0.1 and the port, network order.
  return std::string{char(127), char(0), char(0), char(1), char(port >> 8), char(port & 0xff)};
}

struct Seeder {
  std::unique_ptr<lt::session> session;
  lt::torrent_handle handle;
  uint16_t peerPort = 0;
  std::vector<lt::tcp::endpoint> push;
};

}  // namespace

int main(int argc, char** argv) {
  gchar* file = nullptr;
  gchar* mediaDir = nullptr;
  gchar** push = nullptr;
  int port = 0, pieceKib = 0;
  GOptionEntry entries[] = {
      {"file", 0, 0, G_OPTION_ARG_FILENAME, &file, "The file to seed", "PATH"},
      {"media-dir", 0, 0, G_OPTION_ARG_FILENAME, &mediaDir, "Seed the first demo video kept here (made if missing)", "DIR"},
      {"port", 0, 0, G_OPTION_ARG_INT, &port, "The tracker's port on 127.0.0.1 (0 takes a free one)", "N"},
      {"push", 0, 0, G_OPTION_ARG_STRING_ARRAY, &push, "An engine's peer address to call every few seconds", "HOST:PORT"},
      {"piece-kib", 0, 0, G_OPTION_ARG_INT, &pieceKib, "Piece size in KiB (0: libtorrent's choice)", "N"},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  GOptionContext* ctx = g_option_context_new("- seeds a file over a loopback swarm");
  g_option_context_add_main_entries(ctx, entries, nullptr);
  GError* error = nullptr;
  bool parsed = g_option_context_parse(ctx, &argc, &argv, &error);
  g_option_context_free(ctx);
  if (!parsed || (!file && !mediaDir) || port < 0 || port > 65535 || pieceKib < 0) {
    std::fprintf(stderr, "korvel-torrent-seeder: %s\n", error ? error->message : "give --file or --media-dir");
    g_clear_error(&error);
    return 2;
  }

  Seeder s;
  try {
    std::string path;
    if (file) {
      path = file;
    } else {
      auto videos = korvel::peers::ensureDemoVideos(mediaDir);
      if (videos.empty()) throw std::runtime_error("no demo video to seed");
      path = videos.front();
    }
    gchar* dir = g_path_get_dirname(path.c_str());
    std::string folder = dir;
    g_free(dir);

    lt::file_storage fs;
    lt::add_files(fs, path);
    // v1 only: add-ons name torrents by their v1 hash.
    lt::create_torrent ct(fs, pieceKib * 1024, lt::create_torrent::v1_only);
    lt::set_piece_hashes(ct, folder);
    std::vector<char> bytes;
    lt::bencode(std::back_inserter(bytes), ct.generate());
    auto info = std::make_shared<lt::torrent_info>(bytes, lt::from_span);
    std::ostringstream hash;
    hash << info->info_hashes().v1;

    lt::settings_pack p;
    p.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
    p.set_bool(lt::settings_pack::enable_dht, false);
    p.set_bool(lt::settings_pack::enable_lsd, false);
    p.set_bool(lt::settings_pack::enable_upnp, false);
    p.set_bool(lt::settings_pack::enable_natpmp, false);
    p.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    // TCP only: uTP's delay-based congestion control backs off on a busy machine's loopback and
    // would make the swarm as slow as the machine is loaded.
    p.set_bool(lt::settings_pack::enable_incoming_utp, false);
    p.set_bool(lt::settings_pack::enable_outgoing_utp, false);
    // An engine refuses the calls made before it has the torrent; the next call must not wait out
    // a back-off meant for peers far away.
    p.set_int(lt::settings_pack::min_reconnect_time, 1);
    p.set_int(lt::settings_pack::max_failcount, 1000);
    p.set_int(lt::settings_pack::alert_mask, lt::alert_category::error | lt::alert_category::status);
    s.session = std::make_unique<lt::session>(lt::session_params(p));
    lt::add_torrent_params atp;
    atp.ti = info;
    atp.save_path = folder;
    atp.flags |= lt::torrent_flags::seed_mode;
    atp.flags &= ~lt::torrent_flags::auto_managed;
    atp.flags &= ~lt::torrent_flags::paused;
    s.handle = s.session->add_torrent(std::move(atp));
    s.peerPort = s.session->listen_port();
    for (gchar** target = push; target && *target; ++target) {
      std::string t = *target;
      size_t colon = t.rfind(':');
      if (colon == std::string::npos) throw std::runtime_error("--push wants HOST:PORT, not " + t);
      s.push.emplace_back(lt::make_address(t.substr(0, colon)), uint16_t(std::stoi(t.substr(colon + 1))));
    }
    std::printf("korvel-torrent-seeder: seeding %s %s\n", hash.str().c_str(), info->files().file_name(0).to_string().c_str());

    korvel::peers::AddonStandIn tracker{unsigned(port)};
    tracker.setFallback([&s, &tracker](const SeenRequest& r) -> std::optional<Reply> {
      if (r.path != "/announce") return std::nullopt;
      // The seeder alone: clients that keep one peer per address (all of these are 127.0.0.1)
      // would otherwise keep whichever announcer came last, gone or not.
      std::string peers = compactPeer(s.peerPort);
      tracker.clearRequests();
      std::string body = "d8:completei1e10:incompletei0e8:intervali30e5:peers" + std::to_string(peers.size()) + ":" +
                         peers + "e";
      return Reply{200, body, "text/plain"};
    });
    std::printf("korvel-torrent-seeder listening on %s\n", tracker.baseUrl().c_str());
    std::fflush(stdout);

    g_timeout_add_seconds(2, [](gpointer p) -> gboolean {
      auto* s = static_cast<Seeder*>(p);
      // Alerts are only drained; the engines report what matters.
      std::vector<lt::alert*> alerts;
      s->session->pop_alerts(&alerts);
      for (auto& at : s->push) s->handle.connect_peer(at);
      return G_SOURCE_CONTINUE;
    }, &s);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    auto quit = +[](gpointer l) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(l));
      return G_SOURCE_CONTINUE;
    };
    g_unix_signal_add(SIGINT, quit, loop);
    g_unix_signal_add(SIGTERM, quit, loop);
    // The first call at once: an engine may be waiting already.
    for (auto& at : s.push) s.handle.connect_peer(at);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvel-torrent-seeder: %s\n", e.what());
    return 1;
  }
  g_free(file);
  g_free(mediaDir);
  g_strfreev(push);
  return 0;
}
