#pragma once
// A signed-in account on a PocketBase stand-in with connections to add-on stand-ins, for the
// item page's, stream list's and viewer's tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/engine/base_connection_service.h"
#include "app/features/item/item_query.h"
#include "peers/addon/addon_stand_in.h"
#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/async.h"

namespace korvel::item_test {

using nlohmann::json;

// A manifest serving meta and streams for ids starting with "tt" (and "kd").
inline json addonManifest(const std::string& id, const std::string& name, bool meta = true) {
  // json::array keeps a single entry as a list, which the push_back below relies on. With meta
  // false the add-on offers streams alone.
  json resources = json::array({json{{"name", "stream"}, {"types", {"movie", "series"}}, {"idPrefixes", {"tt", "kd"}}}});
  if (meta) resources.push_back(json{{"name", "meta"}, {"types", {"movie", "series"}}, {"idPrefixes", {"tt", "kd"}}});
  return json{{"id", id}, {"version", "1.0.0"}, {"name", name}, {"types", {"movie", "series"}},
              {"catalogs", json::array()}, {"resources", resources}};
}

inline json streamsOf(const std::vector<std::string>& titles, const std::string& base) {
  json streams = json::array();
  for (const auto& t : titles) streams.push_back({{"title", t}, {"url", base + "/media/" + t + ".mp4"}});
  return json{{"streams", streams}};
}

// A series whose videos are given as (season, episode) pairs, in that order.
inline json seriesMeta(const std::string& id, const std::string& name, const std::vector<std::pair<int, int>>& episodes) {
  // Starts as an array so that no episodes gives an empty list, not null. Id tt1 with the pair (2,
  // 3) becomes tt1:2:3.
  json videos = json::array();
  for (auto [s, e] : episodes)
    videos.push_back({{"id", id + ":" + std::to_string(s) + ":" + std::to_string(e)}, {"season", s}, {"episode", e}});
  return json{{"id", id}, {"type", "series"}, {"name", name}, {"videos", videos}};
}

// Members are initialised from top to bottom and the order matters: the client needs the server's
// address and the auth store, and the records need a running server.
struct Account {
  peers::PocketBaseStandIn server;
  std::shared_ptr<AuthStore> auth = std::make_shared<AuthStore>();
  PocketBaseClient pb{server.baseUrl(), auth};
  json user = server.createUser("ann@example.com", "secret-pass-1", "Ann");
  std::string userId = user["id"];
  std::string typeId =
      server.insertRecord("connection_type", {{"title", "Stremio"}, {"icon", "e001"}, {"type", "stremio_addons"}})["id"];

  // Runs after all members are set up, so the user already exists. It blocks until the sign-in is
  // done, and a test can use pb straight away.
  Account() { blockOn(pb.collection("users").authWithPassword("ann@example.com", "secret-pass-1")); }

  std::string connection(const std::vector<std::string>& manifests, const std::string& title = "Mine") {
    json config = {{"addons", manifests}};
    // type and user hold the ids of the records made above, and the new record's id is returned
    // for use in library().
    return server.insertRecord("connection", {{"title", title}, {"type", typeId}, {"config", config}, {"user", userId}})["id"];
  }
  std::string library(const std::string& connectionId, const std::string& title = "Films") {
    // Every library gets the same order value, 1, so tests should not expect an order among
    // several.
    return server.insertRecord("library", {{"title", title}, {"icon", "58726"}, {"types", {"movie"}},
                                           {"config", json::array({"{}"})}, {"connection", connectionId},
                                           {"order", 1}, {"user", userId}})["id"];
  }
  // The returned function keeps a pointer to this account, which must outlive it and any task it
  // has started.
  ConnectionReader reader() {
    return [this](std::string id, CancelScope::Token cancel) {
      return BaseConnectionService::connectionByIdRaw(pb, std::move(id), std::move(cancel));
    };
  }
  std::function<Task<LibraryRecordResponse>()> libraries() {
    // Captures the account in the same way as reader().
    return [this] { return BaseConnectionService::getLibraries(pb); };
  }
};

}  // namespace korvel::item_test
