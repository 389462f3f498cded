#pragma once
// A loopback swarm for the engine's tests: an ffmpeg-made video in a two-file torrent made with
// libtorrent, a seeding libtorrent session on 127.0.0.1, and korvel-torrentd itself run as a child
// with its own XDG folders. DHT, LSD, UPnP and NAT-PMP are off everywhere.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/features/doc_viewer/torrent/torrent_engine_access.h"
#include "platform/core/async.h"
#include "platform/http/http_client.h"
#include "tests/player/media_fixture.h"
#include "tests/support/free_port.h"

namespace korvel::test {

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

struct SeededTorrent {
  std::string seedDir;    // holds Show/
  std::string videoPath;  // Show/Show S1.mp4
  std::string video;      // its bytes
  std::shared_ptr<lt::torrent_info> info;
  std::string hash;
  int videoIndex = -1;
};

// Made once per test program: 16 KiB pieces, so a few megabytes are a few hundred pieces.
inline const SeededTorrent& seededTorrent() {
  static SeededTorrent t = [] {
    SeededTorrent s;
    gchar* dir = g_dir_make_tmp("korvel-swarm-XXXXXX", nullptr);
    s.seedDir = dir;
    g_free(dir);
    g_mkdir_with_parents((s.seedDir + "/Show").c_str(), 0700);
    s.videoPath = s.seedDir + "/Show/Show S1.mp4";
    runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-t", "5", "-c:v",
             "mpeg4", "-b:v", "8M", "-pix_fmt", "yuv420p", s.videoPath});
    // Several pieces long, so leaving it out shows in the totals.
    std::ofstream readme(s.seedDir + "/Show/readme.txt");
    for (int i = 0; i < 4096; ++i) readme << "Generated for the engine's tests.\n";
    readme.close();
    s.video = readAll(s.videoPath);
    lt::file_storage fs;
    lt::add_files(fs, s.seedDir + "/Show");
    // v1 only: add-ons name torrents by their v1 hash.
    lt::create_torrent ct(fs, 16 * 1024, lt::create_torrent::v1_only);
    lt::set_piece_hashes(ct, s.seedDir);
    std::vector<char> bytes;
    lt::bencode(std::back_inserter(bytes), ct.generate());
    s.info = std::make_shared<lt::torrent_info>(bytes, lt::from_span);
    std::ostringstream hash;
    hash << s.info->info_hashes().v1;
    s.hash = hash.str();
    for (lt::file_index_t i(0); i < s.info->files().end_file(); ++i)
      if (s.info->files().file_name(i) == "Show S1.mp4") s.videoIndex = static_cast<int>(i);
    return s;
  }();
  return t;
}

inline lt::settings_pack quietSettings() {
  lt::settings_pack p;
  p.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
  p.set_bool(lt::settings_pack::enable_dht, false);
  p.set_bool(lt::settings_pack::enable_lsd, false);
  p.set_bool(lt::settings_pack::enable_upnp, false);
  p.set_bool(lt::settings_pack::enable_natpmp, false);
  p.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
  return p;
}

// Seeds the torrent from 127.0.0.1, at most `bytesPerSecond` (0: unlimited).
class Seeder {
 public:
  explicit Seeder(int bytesPerSecond = 0) {
    lt::settings_pack p = quietSettings();
    p.set_int(lt::settings_pack::upload_rate_limit, bytesPerSecond);
    p.set_int(lt::settings_pack::alert_mask, lt::alert_category::error | lt::alert_category::connect |
                                                 lt::alert_category::peer | lt::alert_category::status);
    _session = std::make_unique<lt::session>(lt::session_params(p));
    // Loopback peers are exempt from rate limits unless they are put in the global class.
    lt::ip_filter classes;
    classes.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"),
                     1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id));
    _session->set_peer_class_filter(classes);
    lt::add_torrent_params atp;
    atp.ti = seededTorrent().info;
    atp.save_path = seededTorrent().seedDir;
    atp.flags |= lt::torrent_flags::seed_mode;
    _handle = _session->add_torrent(std::move(atp));
  }
  void setRate(int bytesPerSecond) {
    lt::settings_pack p;
    p.set_int(lt::settings_pack::upload_rate_limit, bytesPerSecond);
    _session->apply_settings(p);
  }
  // What the seeder saw, for a failure message.
  std::string log() {
    std::vector<lt::alert*> alerts;
    _session->pop_alerts(&alerts);
    std::string out;
    for (lt::alert* a : alerts) out += a->message() + "\n";
    return out;
  }
  void connectTo(unsigned port) {
    _handle.connect_peer(lt::tcp::endpoint(lt::make_address("127.0.0.1"), std::uint16_t(port)));
  }

 private:
  std::unique_ptr<lt::session> _session;
  lt::torrent_handle _handle;
};

// korvel-torrentd as a child process; its folders survive a restart.
class EngineProcess {
 public:
  // `quiet`: its output goes nowhere (a benchmark's standard output is its report).
  explicit EngineProcess(std::vector<std::string> extraEnv = {}, bool quiet = false)
      : _extraEnv(std::move(extraEnv)), _quiet(quiet) {
    gchar* dir = g_dir_make_tmp("korvel-torrentd-XXXXXX", nullptr);
    _home = dir;
    g_free(dir);
    start();
  }
  ~EngineProcess() { stop(); }

  void start() {
    _port = freeLoopbackPort();
    _peerPort = freeLoopbackPort();
    std::string binary = std::string(KORVEL_BUILD_DIR) + "/bundle/korvel-torrentd";
    std::string port = std::to_string(_port);
    // The runtime folder is this program's, where the client looks for the engine's secret.
    std::vector<std::string> env = {"XDG_DATA_HOME=" + _home + "/data", "XDG_CACHE_HOME=" + _home + "/cache",
                                    std::string("XDG_RUNTIME_DIR=") + g_get_user_runtime_dir(),
                                    "KORVEL_TORRENTD_DISCOVERY=off",
                                    "KORVEL_TORRENTD_PEER_LISTEN=127.0.0.1:" + std::to_string(_peerPort),
                                    "PATH=/usr/bin:/bin"};
    // A sanitizer build of the engine reports where the tests ask.
    if (const char* tsan = std::getenv("TSAN_OPTIONS")) env.push_back(std::string("TSAN_OPTIONS=") + tsan);
    env.insert(env.end(), _extraEnv.begin(), _extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const gchar* argv[] = {binary.c_str(), "--port", port.c_str(), nullptr};
    GError* error = nullptr;
    GSpawnFlags flags = GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | (_quiet ? G_SPAWN_STDOUT_TO_DEV_NULL : 0));
    ASSERT_TRUE(g_spawn_async(nullptr, const_cast<gchar**>(argv), envp.data(), flags, nullptr,
                              nullptr, &_pid, &error))
        << (error ? error->message : "");
    ASSERT_TRUE(pumpUntil([&] {
      try {
        return get("/torrents/" + std::string(40, '0')).status == 404;
      } catch (const HttpError&) {
        return false;
      }
    }, 10000));
  }
  // A call as the client makes it, with the engine's secret.
  HttpResponse get(const std::string& path) const {
    return blockOn(HttpClient::shared().send(torrentEngineRequest("GET", url() + path, url())));
  }
  HttpResponse post(const std::string& path, std::optional<HttpBody> body = std::nullopt) const {
    HttpRequest r = torrentEngineRequest("POST", url() + path, url());
    r.body = std::move(body);
    return blockOn(HttpClient::shared().send(std::move(r)));
  }
  GPid pid() const { return _pid; }
  // As a crash would: no resume data written on the way out.
  void kill9() {
    if (!_pid) return;
    kill(_pid, SIGKILL);
    int status = 0;
    waitpid(_pid, &status, 0);
    g_spawn_close_pid(_pid);
    _pid = 0;
  }
  // SIGTERM, as at log-out: the engine writes its resume data before it ends.
  void stop() {
    if (!_pid) return;
    kill(_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(_pid, &status, WNOHANG) == 0; ++i) g_usleep(50000);
    if (waitpid(_pid, &status, WNOHANG) == 0) {
      kill(_pid, SIGKILL);
      waitpid(_pid, &status, 0);
    }
    g_spawn_close_pid(_pid);
    _pid = 0;
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }
  unsigned peerPort() const { return _peerPort; }
  std::string home() const { return _home; }

 private:
  std::vector<std::string> _extraEnv;
  bool _quiet = false;
  std::string _home;
  unsigned _port = 0, _peerPort = 0;
  GPid _pid = 0;
};

}  // namespace korvel::test
