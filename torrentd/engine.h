#pragma once
// The engine's torrents: one libtorrent session, alerts handled on the GLib main loop, resume data
// and downloads kept under the XDG data and cache folders, and a cap on the disk they may fill.
#include <glib.h>

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel::torrentd {

struct EngineOptions {
  std::string dataDir;      // resume data
  std::string downloadDir;  // the torrents' files
  std::string peerListen = "0.0.0.0:6881,[::]:6881";
  bool discovery = true;    // DHT, LSD, UPnP, NAT-PMP
  int64_t diskCapBytes = int64_t(20480) << 20;
  bool verbose = false;     // every peer and connection event to the standard output
};

// 40 lower-case hex characters for a 40-hex or 32-base32 hash; nullopt for anything else.
std::optional<std::string> normalHash(const std::string& text);

class Engine {
 public:
  explicit Engine(EngineOptions options);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Adds (or, when known, keeps and starts) the torrent of a magnet link; its key, or throws.
  std::string addMagnet(const std::string& magnet);
  std::optional<lt::torrent_handle> find(const std::string& hash) const;
  void start(const std::string& hash);
  void pause(const std::string& hash);
  // Files outside `indices` are not downloaded (kept for when the metadata comes).
  void onlyFiles(const std::string& hash, const std::vector<int>& indices);
  bool hasMetadata(const std::string& hash) const;

  // Called once for `hash` when its metadata is in (at once if it is already).
  void whenMetadata(const std::string& hash, std::function<void()> fn);
  // An open stream of `hash`: told of each piece that finishes (-1: many may have, look again)
  // and when the torrent goes. A torrent with an open stream is never dropped for the disk cap.
  struct StreamHooks {
    std::function<void(int piece)> piece;
    std::function<void()> removed;
  };
  unsigned long openStream(const std::string& hash, StreamHooks hooks);
  void closeStream(unsigned long id);
  // The pieces of `hash` held and checked, as the alerts told; null without metadata.
  const std::vector<bool>* pieces(const std::string& hash) const;

  // Milliseconds of downloading and pieces fetched in this run, for the average piece time.
  std::pair<int64_t, int64_t> pieceTiming(const std::string& hash) const;
  std::string savePath() const { return _options.downloadDir; }

  // Writes every torrent's resume data and waits (on the loop) until it is on disk.
  void saveAll(std::function<void()> done);

  // Torrent that is being read from now: never dropped for the disk cap.
  void touch(const std::string& hash);

 private:
  struct Torrent {
    lt::torrent_handle handle;
    std::vector<bool> have;
    int streams = 0;
    guint saveSoon = 0;
    std::vector<int> onlyFiles;
    bool wantOnly = false;
    std::vector<std::function<void()>> metadataWaiters;
    gint64 lastUsedUs = 0;
    int64_t piecesThisRun = 0;
    gint64 downloadingSinceUs = 0;
    int64_t downloadingMs = 0;
  };
  // Libtorrent's thread only sets `queued` and attaches an idle source; everything else happens on
  // the loop, which finds the engine (or nothing, once it is gone) through the hub.
  struct AlertHub {
    std::atomic<bool> queued{false};
    Engine* engine = nullptr;
  };
  static void notifyFromLibtorrent(AlertHub* hub);
  void handleAlerts();
  void handleAlert(lt::alert* a);
  void refreshPieces(Torrent& t);
  void saveSoon(const std::string& key, Torrent& t);
  void drop(const std::string& key);
  void applyOnlyFiles(Torrent& t);
  void loadResumeData();
  void enforceDiskCap();
  void requestSave(Torrent& t);
  Torrent* get(const std::string& hash);

  EngineOptions _options;
  std::unique_ptr<lt::session> _session;
  std::map<std::string, Torrent> _torrents;
  struct Stream {
    std::string hash;
    StreamHooks hooks;
  };
  std::map<unsigned long, Stream> _streams;
  unsigned long _nextStream = 1;
  // Made before libtorrent's threads and never freed: a source queued from there may still name it
  // after the engine is gone, and nothing but this one allocation is shared with that thread.
  AlertHub* _hub = new AlertHub;
  int _savesOut = 0;
  std::vector<std::function<void()>> _saveDone;
  guint _tick = 0;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace korvel::torrentd
