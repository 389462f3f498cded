/*
 * Turns the engine's statistics JSON into a TorrentStat and formats byte counts for display.
 * TorrentStat::fromJson reads the top level and hands nested objects to small readers, which go
 * down from Live through Snapshot to PeerStats. The readers keep no state, and a failure in one of
 * them abandons the whole result.
 */
#include "app/features/doc_viewer/torrent/torrent_stat.h"

#include <cstdio>

namespace korvel {
namespace {
using namespace jsonread;

AveragePieceDownloadTime readDuration(const Json& o) { return {requiredWhole(o, "secs"), requiredWhole(o, "nanos")}; }

// The values fill the struct by position. All are int64_t, so a changed order here or in PeerStats
// would still compile and silently swap counts.
PeerStats readPeers(const Json& o) {
  return {requiredWhole(o, "queued"), requiredWhole(o, "connecting"), requiredWhole(o, "live"),
          requiredWhole(o, "seen"),   requiredWhole(o, "dead"),       requiredWhole(o, "not_needed"),
          requiredWhole(o, "steals")};
}

Snapshot readSnapshot(const Json& o) {
  return {requiredWhole(o, "downloaded_and_checked_bytes"), requiredWhole(o, "fetched_bytes"),
          requiredWhole(o, "uploaded_bytes"),               requiredWhole(o, "downloaded_and_checked_pieces"),
          requiredWhole(o, "total_piece_download_ms"),      requiredRecord(o, "peer_stats", readPeers)};
}

// The number is read as optional and its absence is then turned into the missing-key failure,
// which makes it required after all.
LoadSpeed readSpeed(const Json& o) {
  auto mbps = optionalReal(o, "mbps");
  if (!mbps) failMissing("mbps");
  return {*mbps, requiredText(o, "human_readable")};
}

TimeRemaining readRemaining(const Json& o) {
  return {requiredRecord(o, "duration", readDuration), requiredText(o, "human_readable")};
}

// The average piece time and the remaining time may be absent; the other records must be there.
Live readLive(const Json& o) {
  return {requiredRecord(o, "snapshot", readSnapshot), optionalRecord(o, "average_piece_download_time", readDuration),
          requiredRecord(o, "download_speed", readSpeed), requiredRecord(o, "upload_speed", readSpeed),
          optionalRecord(o, "time_remaining", readRemaining)};
}

std::string twoDecimals(double v, const char* unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f %s", v, unit);
  return buf;
}

}  // namespace

TorrentStat TorrentStat::fromJson(const Json& json) {
  const Json& o = asObject(json, "statistics");
  TorrentStat s;
  s.state = requiredText(o, "state");
  const Json* progress = find(o, "file_progress");
  if (!progress) failMissing("file_progress");
  if (!progress->is_array()) failKind("file_progress", "a list", *progress);
  size_t i = 0;
  for (const Json& p : *progress) {
    if (!p.is_number()) failElement("file_progress", i, "a number", p);
    // A number written as a float is accepted and cut toward zero, so 12.9 becomes 12.
    s.fileProgress.push_back(p.is_number_float() ? int64_t(p.get<double>()) : p.get<int64_t>());
    ++i;
  }
  s.error = anyValue(o, "error");
  s.progressBytes = requiredWhole(o, "progress_bytes");
  s.uploadedBytes = requiredWhole(o, "uploaded_bytes");
  s.totalBytes = requiredWhole(o, "total_bytes");
  s.finished = requiredBool(o, "finished");
  s.live = optionalRecord(o, "live", readLive);
  return s;
}

// Both sides become double before the division; 256 of 1024 gives 25.0, where whole numbers would
// give 0.
double TorrentStat::sharePercent() const {
  return totalBytes == 0 ? 0.0 : double(progressBytes) / double(totalBytes) * 100.0;
}

std::string formatBytes(int64_t n) {
  if (n < 1024) return std::to_string(n) + " B";
  if (n < 1048576) return twoDecimals(double(n) / 1024, "KB");
  if (n < 1073741824) return twoDecimals(double(n) / 1048576, "MB");
  return twoDecimals(double(n) / 1073741824, "GB");
}

}  // namespace korvel
