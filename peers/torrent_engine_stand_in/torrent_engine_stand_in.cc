/*
 * Plays a torrent engine's HTTP API from tables that a test fills in. Requests reach answer(),
 * which reads the hash and action from the path and looks them up in maps keyed by lower-case
 * hash. Posting a magnet marks its hash as added and can turn offered files into known ones, so
 * later requests depend on earlier ones.
 */
#include "peers/torrent_engine_stand_in/torrent_engine_stand_in.h"

namespace korvel::peers {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = g_ascii_tolower(c);
  return s;
}

}  // namespace

TorrentEngineStandIn::TorrentEngineStandIn() {
  _http.setRequestsPerConnection(100);
  // The handler keeps this, so the object must stay at its address while _http can call it.
  _http.setFallback([this](const SeenRequest& r) { return answer(r); });
}

void TorrentEngineStandIn::have(const std::string& hash, std::vector<StandInFile> files) {
  _known[lower(hash)] = std::move(files);
}

void TorrentEngineStandIn::offer(const std::string& hash, std::vector<StandInFile> files) {
  _offered[lower(hash)] = std::move(files);
}

void TorrentEngineStandIn::withoutPeers(const std::string& hash, unsigned latencyMs) {
  _noPeers[lower(hash)] = latencyMs;
}

void TorrentEngineStandIn::giveMetadata(const std::string& hash, std::vector<StandInFile> files) {
  // Without the erase, an added hash would go on getting the 504, which answer() checks before the
  // known files.
  _noPeers.erase(lower(hash));
  _known[lower(hash)] = std::move(files);
}

void TorrentEngineStandIn::scriptStats(std::vector<Reply> replies) { _stats.assign(replies.begin(), replies.end()); }

std::vector<std::string> TorrentEngineStandIn::lines() const {
  std::vector<std::string> out;
  for (auto& r : _http.requests()) out.push_back(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query));
  return out;
}

std::optional<Reply> TorrentEngineStandIn::answer(const SeenRequest& r) {
  const std::string prefix = "/torrents/";
  if (r.method == "POST" && r.path == "/torrents") {
    // The hash as the magnet names it: "xt=urn%3Abtih%3A<hash>".
    size_t at = r.body.find("btih%3A");
    if (at == std::string::npos) return Reply::json({{"error", "no hash"}}, 400);
    // The 7 is the length of "btih%3A"; with no '&' after the hash, the count is huge and substr
    // stops at the body's end.
    std::string hash = lower(r.body.substr(at + 7, r.body.find('&', at) - at - 7));
    if (auto o = _offered.find(hash); o != _offered.end()) _known[hash] = o->second;
    _added[hash] = true;
    return Reply::json({{"info_hash", hash}});
  }
  if (r.path.rfind(prefix, 0) != 0) return std::nullopt;
  std::string rest = r.path.substr(prefix.size());
  std::string hash = lower(rest.substr(0, rest.find('/')));
  // "/torrents/ABC/stats/v1" gives hash "abc" and action "stats/v1".
  std::string action = rest.find('/') == std::string::npos ? "" : rest.substr(rest.find('/') + 1);
  auto known = _known.find(hash);
  if (action.empty()) {
    if (auto n = _noPeers.find(hash); n != _noPeers.end() && _added.count(hash))
      return Reply::json({{"error_kind", "metadata_timeout"}, {"error", "No peer has sent the torrent's file list yet"}},
                         504, n->second);
    if (known == _known.end())
      return Reply::json({{"error_kind", "torrent_not_found"}, {"error", "not found"}}, 404);
    nlohmann::json files = nlohmann::json::array();
    for (auto& f : known->second) files.push_back({{"name", f.name}, {"length", f.length}});
    return Reply::json({{"files", files}});
  }
  if (action == "stats/v1") {
    if (_stats.empty()) return Reply::json({{"error", "no statistics"}}, 500);
    Reply next = _stats.front();
    // The last reply stays queued and repeats; one script serves every hash.
    if (_stats.size() > 1) _stats.pop_front();
    return next;
  }
  // Other actions succeed with an empty object, even for an unknown hash.
  return Reply::json(nlohmann::json::object());
}

}  // namespace korvel::peers
