#pragma once
// The engine's statistics document, read strictly: a missing key or a value of the wrong kind makes
// the whole document unreadable (FormatError).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json_fields.h"

namespace korvel {

struct AveragePieceDownloadTime {
  int64_t secs = 0;
  int64_t nanos = 0;
};

struct PeerStats {
  int64_t queued = 0, connecting = 0, live = 0, seen = 0, dead = 0, notNeeded = 0, steals = 0;
};

struct Snapshot {
  int64_t downloadedAndCheckedBytes = 0, fetchedBytes = 0, uploadedBytes = 0, downloadedAndCheckedPieces = 0,
          totalPieceDownloadMs = 0;
  PeerStats peerStats;
};

struct LoadSpeed {
  double mbps = 0;
  std::string humanReadable;
};

struct TimeRemaining {
  AveragePieceDownloadTime duration;
  std::string humanReadable;
};

struct Live {
  Snapshot snapshot;
  std::optional<AveragePieceDownloadTime> averagePieceDownloadTime;
  LoadSpeed downloadSpeed;
  LoadSpeed uploadSpeed;
  std::optional<TimeRemaining> timeRemaining;
};

struct TorrentStat {
  std::string state;
  std::vector<int64_t> fileProgress;
  Json error;
  int64_t progressBytes = 0;
  int64_t uploadedBytes = 0;
  int64_t totalBytes = 0;
  bool finished = false;
  std::optional<Live> live;

  static TorrentStat fromJson(const Json& json);
  // progress ÷ total as a percentage; 0 for an empty torrent.
  double sharePercent() const;
};

// 1023 B, 1.00 KB, 1.00 MB, 1.50 GB.
std::string formatBytes(int64_t n);

}  // namespace korvel
