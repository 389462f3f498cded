#pragma once
// A signed-in user on the PocketBase stand-in, the "stremio_addons" type, and add-on stand-ins,
// for the connection and library screens' states.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/engine/connection.h"
#include "app/features/library/stremio_service.h"
#include "peers/addon/addon_stand_in.h"
#include "peers/addon/addon_variants.h"
#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/async.h"
#include "platform/http/http_client.h"

namespace korvel::testing {

using nlohmann::json;
namespace variants = peers::variants;

struct SignedIn : ::testing::Test {
  // Declared first because the members below are initialised in order and use it for their records
  // and for the client's address.
  peers::PocketBaseStandIn server;
  json user = server.createUser("ann@example.com", "secret-pass-1", "Ann");
  json other = server.createUser("bob@example.com", "secret-pass-2", "Bob");
  std::string typeId =
      server.insertRecord("connection_type", {{"title", "Stremio Addons"}, {"icon", "x"}, {"type", "stremio_addons"}})["id"];
  PocketBaseClient pb{server.baseUrl(), std::make_shared<AuthStore>()};
  HttpClient http;

  void SetUp() override {
    // This cache belongs to the class and outlives a test, so an entry left by an earlier one
    // could answer in place of this test's add-ons.
    StremioService::_cache().clear();
    blockOn(pb.collection("users").authWithPassword("ann@example.com", "secret-pass-1"));
    server.clearRequests();
  }

  std::string userId() const { return user["id"]; }

  json addConnection(const std::vector<std::string>& addons, const std::string& title = "Stremio Addons",
                     const std::string& owner = "") {
    // An empty owner stands for the signed-in user. Passing the id of the other user makes a
    // connection that belongs to someone else.
    return server.insertRecord("connection", {{"title", title},
                                              {"type", typeId},
                                              {"config", {{"addons", addons}}},
                                              {"user", owner.empty() ? userId() : owner}});
  }
  json addLibrary(const std::string& connectionId, const std::string& title, int order) {
    return server.insertRecord("library", {{"title", title},
                                           {"icon", "59045"},
                                           {"types", json::array({"video"})},
                                           {"config", json::array()},
                                           {"connection", connectionId},
                                           {"user", userId()},
                                           {"order", order}});
  }
  // The connection in the form the connection list hands the library screens.
  Connection listed(const json& record) {
    // The record's config is an object, but here it is dumped to text and wrapped as a JSON
    // string, the same form readConnections() returns.
    return Connection{record["id"], record["title"], "stremio_addons", json(record["config"].dump())};
  }

  std::vector<peers::RecordedRequest> requestsTo(const std::string& method, const std::string& collection) {
    std::vector<peers::RecordedRequest> out;
    // Matches keep the order of arrival, which the checks on the sequence of writes depend on.
    for (const auto& r : server.requests())
      if (r.method == method && peers::RequestRules::collectionOf(r.path) == collection) out.push_back(r);
    return out;
  }
};

}  // namespace korvel::testing
