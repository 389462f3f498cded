#pragma once
// The demo add-on's content: films and series with seasons, genre and search extras, metas,
// streams that point at the generated videos, and generated posters.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "peers/addon/addon_stand_in.h"

namespace korvel::peers {

class DemoCatalog {
 public:
  // Serves everything from `server`; `videos` are the files the streams point at.
  DemoCatalog(AddonStandIn& server, std::vector<std::string> videos);

  static nlohmann::json manifest();

 private:
  std::optional<Reply> handle(const SeenRequest& request) const;
  nlohmann::json metaFor(const std::string& type, const std::string& id, bool full) const;

  AddonStandIn& _server;
  std::vector<std::string> _videos;
};

}  // namespace korvel::peers
