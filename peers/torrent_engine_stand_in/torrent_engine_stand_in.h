#pragma once
// A torrent engine on 127.0.0.1 for the client's tests: it knows the torrents a test offers, adds
// one when a magnet naming it is posted, answers statistics from a script, and records every
// request with its body, in order.
#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "peers/addon/addon_stand_in.h"

namespace korvel::peers {

struct StandInFile {
  std::string name;
  int64_t length = 0;
};

class TorrentEngineStandIn {
 public:
  TorrentEngineStandIn();

  std::string baseUrl() const { return _http.baseUrl(); }

  // A torrent with these files that the engine already has.
  void have(const std::string& hash, std::vector<StandInFile> files);
  // A torrent the engine gets these files for once a magnet naming it is posted.
  void offer(const std::string& hash, std::vector<StandInFile> files);
  // A torrent no peer has: once a magnet names it, its details answer the engine's
  // "metadata_timeout" after `latencyMs`, until giveMetadata().
  void withoutPeers(const std::string& hash, unsigned latencyMs);
  void giveMetadata(const std::string& hash, std::vector<StandInFile> files);
  // Answers to the statistics request, one per poll; the last one repeats.
  void scriptStats(std::vector<Reply> replies);

  // "GET /torrents/<hash>", "POST /torrents?overwrite=true", ... in order.
  std::vector<std::string> lines() const;
  std::vector<SeenRequest> requests() const { return _http.requests(); }
  void clearRequests() { _http.clearRequests(); }
  size_t held() const { return _http.held(); }

 private:
  std::optional<Reply> answer(const SeenRequest& request);

  AddonStandIn _http;
  std::map<std::string, std::vector<StandInFile>> _known, _offered;
  std::map<std::string, unsigned> _noPeers;
  std::map<std::string, bool> _added;
  std::deque<Reply> _stats;
};

}  // namespace korvel::peers
