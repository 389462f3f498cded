#pragma once
// The demo add-on's content: films and series with seasons, genre and search extras, metas,
// streams that point at the generated videos, and generated posters. Besides the hand-made titles
// it serves two generated film catalogs, "demo-shorts" (120 items) and "demo-archive" (5,000), whose
// posters alternate between PNG and WebP and arrive after a short delay, like a real image host.
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "peers/addon/addon_stand_in.h"

namespace korvel::peers {

// A torrent of the dev stack's seeder that the torrent streams name, with where to find it.
struct DemoTorrent {
  std::string infoHash;
  std::string fileName;
  std::string tracker;  // the seeder's announce URL
};

class DemoCatalog {
 public:
  // Serves everything from `server`; `videos` are the files the streams point at. Without
  // `torrent` the torrent streams name a hash nobody seeds.
  DemoCatalog(AddonStandIn& server, std::vector<std::string> videos, std::optional<DemoTorrent> torrent = std::nullopt);

  static nlohmann::json manifest();

 private:
  std::optional<Reply> handle(const SeenRequest& request) const;
  nlohmann::json metaFor(const std::string& type, const std::string& id, bool full) const;

  std::optional<Reply> generatedPoster(const std::string& path) const;

  AddonStandIn& _server;
  std::vector<std::string> _videos;
  std::optional<DemoTorrent> _torrent;
  mutable std::map<std::string, std::string> _posters;  // generated on first request
};

}  // namespace korvel::peers
