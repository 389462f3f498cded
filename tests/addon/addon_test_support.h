#pragma once
// Small builders shared by the add-on client's tests.
#include <string>
#include <vector>

#include "app/engine/library.h"
#include "app/features/connection/stremio_connection_service.h"
#include "peers/addon/addon_stand_in.h"

namespace korvel::testing {

// A catalog entry of a library config, as the library screens write it.
inline std::string catalogEntry(const std::string& addon, const std::string& type, const std::string& id) {
  return Json{{"type", type},
              {"id", type + "-" + id},
              {"title", type + " " + id},
              {"addon", addon},
              {"item", {{"type", type}, {"id", id}, {"name", id}, {"extra", Json::array()}}}}
      .dump();
}

// The catalog requests an add-on saw, in order (the client also reads the manifest to learn what
// each catalog takes).
inline std::vector<std::string> catalogPaths(const peers::AddonStandIn& addon) {
  std::vector<std::string> out;
  for (auto& p : addon.paths())
    if (p.find("/catalog/") != std::string::npos) out.push_back(p);
  return out;
}

inline LibraryRecord libraryOf(std::vector<std::string> entries) {
  // The array holds JSON texts, not objects, so an entry ends up encoded inside the config.
  Json config = Json::array();
  for (auto& e : entries) config.push_back(e);
  return LibraryRecord("lib1", "58000", "Films", {"video"}, config, "conn1", "stremio_addons");
}

inline StremioConnectionService serviceOf(std::vector<std::string> manifestUrls) {
  StremioConfig config;
  config.addons = std::move(manifestUrls);
  return StremioConnectionService("conn1", config);
}

inline Json manifestJson(const std::string& id, const std::string& name, Json resources, Json extra = Json::object()) {
  Json m = {{"id", id}, {"version", "1.0.0"}, {"name", name}, {"resources", resources}};
  // Keys in extra win over the ones above, since update overwrites on a match.
  m.update(extra);
  return m;
}

// What one call of the stream callback carried.
struct StreamEvent {
  bool error = false;
  std::string message;
  std::vector<std::string> titles;
  // Borrowed pointer, kept to compare addresses; titles holds copies made during the call.
  const std::vector<StreamList>* list = nullptr;
};

inline StreamCallback recordInto(std::vector<StreamEvent>& events) {
  // Holds events by reference, so the vector must outlive the callback.
  return [&events](const std::vector<StreamList>* choices, std::exception_ptr error) {
    StreamEvent e;
    e.list = choices;
    if (error) {
      e.error = true;
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& ex) {
        e.message = ex.what();
      }
    }
    if (choices)
      for (const auto& c : *choices) e.titles.push_back(c.title);
    events.push_back(std::move(e));
  };
}

}  // namespace korvel::testing
