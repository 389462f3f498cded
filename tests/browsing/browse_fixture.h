#pragma once
// A signed-in user on the PocketBase stand-in with one add-on connection, libraries on catalogs of
// a real add-on stand-in, and a query cache of the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/features/connection/stremio_connection_service.h"
#include "app/features/library_list/library_source.h"
#include "peers/addon/addon_stand_in.h"
#include "peers/addon/catalog_stand_in.h"
#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/backend/auth_store.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/async.h"
#include "platform/state/query_client.h"
#include "tests/addon/addon_test_support.h"

namespace korvel::testing {

// Members build on those above them: the client needs the server, the connection needs the user,
// the type and the add-on's address, and the source needs the client. Reordering them would use a
// member before it is initialised.
struct BrowseFixture : ::testing::Test {
  peers::PocketBaseStandIn server;
  peers::AddonStandIn addon;
  std::shared_ptr<AuthStore> auth = std::make_shared<AuthStore>();
  PocketBaseClient pb{server.baseUrl(), auth};
  std::string userId = server.createUser("ann@example.com", "secret-pass-1", "Ann")["id"];
  std::string typeId =
      server.insertRecord("connection_type", {{"title", "Stremio"}, {"icon", "e001"}, {"type", "stremio_addons"}})["id"];
  std::string connectionId = server.insertRecord(
      "connection", {{"title", "Mine"}, {"type", typeId}, {"config", {{"addons", {addon.manifestUrl()}}}}, {"user", userId}})["id"];
  QueryClient queries;
  std::shared_ptr<LibrarySource> source = std::make_shared<BackendLibrarySource>(pb);
  int order = 0;

  // Runs after the members are built and before each test body; its request is already in the
  // backend log when the test starts.
  void SetUp() override { blockOn(pb.collection("users").authWithPassword("ann@example.com", "secret-pass-1")); }

  // Serves a manifest with these catalogs; each given with its extras.
  void serveManifest(const Json& catalogs) {
    addon.setManifest({{"id", "test"}, {"version", "1.0.0"}, {"name", "Test"}, {"types", {"movie"}},
                       {"resources", {"catalog"}}, {"catalogs", catalogs}});
  }
  // Inserts a library with one movie catalog and returns its id. An empty connection means the
  // fixture's own, and the order value rises by one per call, so libraries are numbered 0, 1, 2 as
  // inserted.
  std::string library(const std::string& title, const std::string& catalogId, const std::string& connection = "") {
    return server.insertRecord("library", {{"title", title},
                                           {"icon", "58726"},
                                           {"types", {"video"}},
                                           {"config", Json::array({catalogEntry(addon.manifestUrl(), "movie", catalogId)})},
                                           {"connection", connection.empty() ? connectionId : connection},
                                           {"order", order++},
                                           {"user", userId}})["id"];
  }
  // Fetches the full list each time, which adds to the backend log. An unknown id throws, so a
  // test cannot carry on with a blank record.
  LibraryRecord read(const std::string& libraryId) {
    for (auto& l : blockOn(source->getLibraries()).data)
      if (l.id == libraryId) return l;
    throw std::runtime_error("no library " + libraryId);
  }
  // Counts by substring over the whole log, so a short part can match several endpoints; tests can
  // compare counts taken before and after a step.
  size_t backendReads(const std::string& pathPart) {
    size_t n = 0;
    for (const auto& r : server.requests())
      if (r.path.find(pathPart) != std::string::npos) ++n;
    return n;
  }
  size_t addonReads(const std::string& pathPart) {
    size_t n = 0;
    for (const auto& p : addon.paths())
      if (p.find(pathPart) != std::string::npos) ++n;
    return n;
  }
};

}  // namespace korvel::testing
