/*
 * Turns one libtorrent status snapshot into the JSON document a client polls. The common fields
 * are filled first; a paused torrent returns there with a null live part, while a running one also
 * gets peer counts, speeds, piece timing and a time estimate. Piece timing comes from the engine
 * under the torrent's key, everything else from the handle. Nothing is kept between calls.
 */
#include "torrentd/stats_document.h"

#include <libtorrent/torrent_status.hpp>

#include <algorithm>
#include <cstdio>

namespace korvel::torrentd {
namespace {

using nlohmann::json;

// The error is tested before the paused flag, so a torrent that is both reads as "Error", though
// its live part is still null.
std::string stateText(const lt::torrent_status& s) {
  if (s.errc) return "Error";
  if (s.flags & lt::torrent_flags::paused) return "Paused";
  switch (s.state) {
    case lt::torrent_status::checking_files:
    case lt::torrent_status::checking_resume_data: return "Checking";
    case lt::torrent_status::downloading_metadata: return "Fetching metadata";
    case lt::torrent_status::downloading: return "Downloading";
    case lt::torrent_status::finished: return "Finished";
    case lt::torrent_status::seeding: return "Seeding";
  }
  return "Unknown";
}

// The number is in decimal megabits while the text uses steps of 1024: 1000000 bytes per second
// gives 8 mbps and "976.56 KB/s".
json speed(int64_t rate) { return {{"mbps", double(rate) * 8.0 / 1e6}, {"human_readable", rateText(rate)}}; }

// Splits milliseconds into whole seconds and the rest in nanoseconds: 2250 becomes 2 and
// 250000000.
json duration(int64_t ms) { return {{"secs", ms / 1000}, {"nanos", (ms % 1000) * 1000000}}; }

}  // namespace

std::string rateText(int64_t r) {
  char buf[48];
  if (r < 1024) std::snprintf(buf, sizeof buf, "%lld B/s", (long long)r);
  else if (r < 1048576) std::snprintf(buf, sizeof buf, "%.2f KB/s", double(r) / 1024);
  else std::snprintf(buf, sizeof buf, "%.2f MB/s", double(r) / 1048576);
  return buf;
}

// Keeps the two largest units and drops the rest: 7384 seconds is "2h 03m", with 4 seconds lost.
std::string durationText(int64_t s) {
  char buf[48];
  if (s < 60) std::snprintf(buf, sizeof buf, "%llds", (long long)s);
  else if (s < 3600) std::snprintf(buf, sizeof buf, "%lldm %02llds", (long long)(s / 60), (long long)(s % 60));
  else std::snprintf(buf, sizeof buf, "%lldh %02lldm", (long long)(s / 3600), (long long)(s / 60 % 60));
  return buf;
}

json statsDocument(Engine& engine, const std::string& key, const lt::torrent_handle& handle) {
  // The flag makes libtorrent count blocks of unfinished pieces in total_wanted_done, so progress
  // moves between pieces.
  lt::torrent_status s = handle.status(lt::torrent_handle::query_accurate_download_counters);
  // Stays an empty array until the metadata is there, as there are no files to report before.
  // Piece granularity counts finished pieces only.
  json progress = json::array();
  if (handle.torrent_file())
    for (int64_t p : handle.file_progress(lt::torrent_handle::piece_granularity)) progress.push_back(p);
  json doc = {
      {"state", stateText(s)},
      {"file_progress", progress},
      {"error", s.errc ? json(s.errc.message()) : json(nullptr)},
      {"progress_bytes", s.total_wanted_done},
      {"uploaded_bytes", s.all_time_upload},
      {"total_bytes", s.total_wanted},
      {"finished", s.is_finished},
  };
  if (s.flags & lt::torrent_flags::paused) {
    doc["live"] = nullptr;
    return doc;
  }
  auto [ms, pieces] = engine.pieceTiming(key);
  // num_connections includes attempts still under way and num_peers does not: 12 and 9 give 3
  // connecting. With 50 known peers and 20 candidates, 18 are then dead. The clamps keep the
  // counts from going negative.
  int connecting = std::max(0, s.num_connections - s.num_peers);
  json peers = {
      {"queued", s.connect_candidates},
      {"connecting", connecting},
      {"live", s.num_peers},
      {"seen", std::max(s.list_peers, s.num_peers)},
      // Known peers neither connected, being connected to, nor waiting for a try.
      {"dead", std::max(0, s.list_peers - s.num_peers - s.connect_candidates - connecting)},
      {"not_needed", s.is_finished ? s.num_seeds : 0},
      // libtorrent never hands a piece in flight to a second peer outside end-game.
      {"steals", 0},
  };
  json live = {
      {"snapshot",
       {{"downloaded_and_checked_bytes", s.total_wanted_done},
        {"fetched_bytes", s.all_time_download},
        {"uploaded_bytes", s.all_time_upload},
        {"downloaded_and_checked_pieces", s.num_pieces},
        {"total_piece_download_ms", pieces > 0 ? ms : 0},
        {"peer_stats", peers}}},
      {"average_piece_download_time", pieces > 0 ? duration(ms / pieces) : json(nullptr)},
      {"download_speed", speed(s.download_payload_rate)},
      {"upload_speed", speed(s.upload_payload_rate)},
      {"time_remaining", nullptr},
  };
  // The rate test also guards the division. With 30000000 bytes left at 400000 per second the
  // estimate is 75 seconds, "1m 15s".
  if (!s.is_finished && s.download_payload_rate > 0) {
    int64_t secs = (s.total_wanted - s.total_wanted_done) / s.download_payload_rate;
    live["time_remaining"] = {{"duration", duration(secs * 1000)}, {"human_readable", durationText(secs)}};
  }
  doc["live"] = live;
  return doc;
}

}  // namespace korvel::torrentd
