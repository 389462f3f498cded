// Backend records of connections, connection types and libraries, read through a real
// PocketBase stand-in on loopback.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <string>
#include <vector>

#include "app/engine/base_connection_service.h"
#include "app/engine/connection.h"
#include "app/engine/connection_type.h"
#include "app/engine/library.h"
#include "app/features/connection/stremio_connection_service.h"
#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/async.h"

using namespace korvel;

namespace {

// Lists the top-level keys in the order they are held, so the tests can pin the order in which
// toJson writes them.
std::vector<std::string> keysOf(const OrderedJson& j) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return keys;
}

// An empty result means nothing was thrown, so comparing with a message also fails when the call
// succeeds. Only std::exception is caught; anything else ends the test.
std::string failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// The order of the members matters, as they are initialised from top to bottom: the client needs
// the running server's address, and userId and stremioType insert records into that server. A
// member that uses `server` must stay below it.
struct Backend : ::testing::Test {
  peers::PocketBaseStandIn server;
  std::shared_ptr<AuthStore> auth = std::make_shared<AuthStore>();
  PocketBaseClient pb{server.baseUrl(), auth};
  std::string userId = server.createUser("ann@example.com", "secret-pass-1", "Ann")["id"];
  std::string stremioType = typeRecord("stremio_addons");

  void SetUp() override {
    // Signs in as the user whose id the helpers below put on connections and libraries, so the
    // tests read as the owner of those records.
    blockOn(pb.collection("users").authWithPassword("ann@example.com", "secret-pass-1"));
  }

  // One record per type name: the schema's index keeps them unique.
  std::string typeRecord(const std::string& type) {
    // Looks for an existing record first, because a second insert of the same type would break the
    // unique index. stremioType has already created the one for stremio_addons.
    for (const auto& t : server.records("connection_type"))
      if (t["type"] == type) return t["id"];
    return server.insertRecord("connection_type", {{"title", "Type " + type}, {"icon", "e001"}, {"type", type}})["id"];
  }
  // Goes straight to the server and returns the new id. The type id isn't checked, which lets a
  // test store a connection whose type record doesn't exist.
  std::string connection(const std::string& typeId, Json config) {
    return server.insertRecord("connection", {{"title", "Mine"}, {"type", typeId}, {"config", config}, {"user", userId}})["id"];
  }
  // With "connectionType" filled in from the connection's type, as a backend that fills it does.
  std::string library(const std::string& connectionId, const std::string& title, int order, Json types = {"video"}) {
    // Follows library to connection to type record, so both must already exist; a connection with
    // an unknown type can't be used here.
    std::string typeName = server.record("connection_type", server.record("connection", connectionId)->at("type"))->at("type");
    return server.insertRecord("library", {{"title", title}, {"icon", "58726"}, {"types", types},
                                           {"config", Json::array({"{}"})}, {"connection", connectionId},
                                           {"order", order}, {"user", userId}, {"connectionType", typeName}})["id"];
  }
  // Compares the full path, so a read of a single record, whose path goes on with "/" and the id,
  // isn't counted. The count starts from the last clearRequests().
  size_t listRequests(const std::string& collection) {
    size_t n = 0;
    for (const auto& r : server.requests())
      if (r.method == "GET" && r.path == "/api/collections/" + collection + "/records") ++n;
    return n;
  }
};

}  // namespace

TEST(BackendRecordRead, RequiredTextsAndTypesList) {
  // The messages name the key and quote the offending value as JSON, so the number 5 shows as 5
  // and a text would show in quotes.
  struct Case {
    Json record;
    std::string message;
  } cases[] = {
      {{{"title", "T"}, {"icon", "i"}, {"type", "t"}}, R"("id": missing)"},
      {{{"title", "T"}, {"icon", 5}, {"type", "t"}, {"id", "x"}}, R"("icon": expected text, got 5)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failureOf([&] { ConnectionTypeRecord::fromJson(c.record); }), c.message) << c.record.dump();

  // "config" is left out and "order" put in on purpose: the written form must show a null config
  // and no order.
  Json lib = {{"id", "l1"}, {"icon", "1"}, {"title", "T"}, {"types", {"video"}}, {"connection", "c1"},
              {"connectionType", "stremio_addons"}, {"order", 3}};
  EXPECT_EQ(LibraryRecord::fromJson(lib).toJson().dump(),
            R"({"id":"l1","icon":"1","title":"T","types":["video"],"config":null,"connection":"c1",)"
            R"("connectionType":"stremio_addons"})");
  // Positions in the messages count from zero, so the 3 after "video" is reported as "types"[1]. A
  // null connectionType is reported as missing, the same as an absent key.
  struct LibCase {
    const char* key;
    Json value;
    std::string message;
  } libCases[] = {
      {"types", Json::array({"video", 3}), R"("types"[1]: expected text, got 3)"},
      {"types", "video", R"("types": expected a list, got "video")"},
      {"connectionType", nullptr, R"("connectionType": missing)"},
      {"connection", Json::array({"c1"}), R"("connection": expected text, got ["c1"])"},
  };
  for (const auto& c : libCases) {
    // Spoils one key of a good record per case, so the message can come from that key alone.
    Json bad = lib;
    bad[c.key] = c.value;
    EXPECT_EQ(failureOf([&] { LibraryRecord::fromJson(bad); }), c.message) << c.key;
  }

  // The "user" key is accepted on reading but isn't kept, as the key list below shows.
  Connection conn = Connection::fromJson({{"id", "c1"}, {"title", "T"}, {"type", "t1"}, {"user", "u"}});
  EXPECT_TRUE(conn.config.is_null()) << "config may be absent";
  EXPECT_EQ(keysOf(conn.toJson()), (std::vector<std::string>{"id", "title", "type", "config"}));
  // The id is the last constructor argument and also the last key written, unlike Connection,
  // which writes its id first.
  ConnectionTypeRecord type("Stremio", "e001", "stremio_addons", "t1");
  EXPECT_EQ(keysOf(type.toJson()), (std::vector<std::string>{"title", "icon", "type", "id"}));
  // Wraps the pair of connection and type together with the item; the nesting and key order
  // checked below are the form others have to read back.
  ConnectionRaw raw{{conn, type}, Meta("tt1", "movie")};
  EXPECT_EQ(keysOf(raw.toJson()), (std::vector<std::string>{"connectionResponse", "item"}));
  EXPECT_EQ(keysOf(raw.toJson()["connectionResponse"]), (std::vector<std::string>{"connection", "connectionTypeRecord"}));
  EXPECT_EQ(raw.toJson()["item"], Meta("tt1", "movie").toJson());
  EXPECT_EQ(LibraryRecordResponse({LibraryRecord::fromJson(lib)}).toJson().dump(),
            R"({"data":[)" + LibraryRecord::fromJson(lib).toJson().dump() + "]}");
}

TEST_F(Backend, ConnectionByIdRawReadsTheConnectionWithItsType) {
  Json config = {{"addons", {"https://a.example/manifest.json"}}};
  std::string id = connection(stremioType, config);
  ConnectionResponse response = blockOn(BaseConnectionService::connectionByIdRaw(pb, id));
  EXPECT_EQ(response.connection.id, id);
  // The connection holds the type's id, and the type record comes from the expanded part of the
  // same answer. Code that needs the type's name must take it from connectionTypeRecord.
  EXPECT_EQ(response.connection.type, stremioType) << "a backend read keeps the type's id";
  EXPECT_EQ(response.connection.config, config);
  EXPECT_EQ(response.connectionTypeRecord, ConnectionTypeRecord("Type stremio_addons", "e001", "stremio_addons", stremioType));
  auto requests = server.requests();
  // back() is the latest request, as the sign-in from SetUp stands earlier in the log.
  EXPECT_EQ(requests.back().path, "/api/collections/connection/records/" + id);
  EXPECT_EQ(requests.back().queryParam("expand"), "type");

  // Without its type record there is nothing to expand, and the read fails.
  std::string orphan = connection("zzzzzzzzzzzzzzz", config);
  EXPECT_EQ(failureOf([&] { blockOn(BaseConnectionService::connectionByIdRaw(pb, orphan)); }),
            R"("expand.type": missing)");
  // A missing record is the backend client's failure, passed on.
  EXPECT_THROW(blockOn(BaseConnectionService::connectionByIdRaw(pb, "nosuchrecord123")), ClientException);
}

TEST_F(Backend, ConnectionByIdBuildsTheAddonClientForStremioAddons) {
  std::string id = connection(stremioType, {{"addons", {"https://a.example/manifest.json", "https://b.example"}},
                                            {"movieIframe", 5}});
  // Two steps: the raw read goes to the backend, while connectionById works on the finished
  // response and returns the service directly, with nothing to wait for.
  auto service = BaseConnectionService::connectionById(blockOn(BaseConnectionService::connectionByIdRaw(pb, id)));
  ASSERT_TRUE(service);
  EXPECT_EQ(service->connectionId, id);
  // The service is returned as the base type; the cast proves which implementation was chosen and
  // gives access to its config.
  auto* stremio = dynamic_cast<StremioConnectionService*>(service.get());
  ASSERT_NE(stremio, nullptr);
  EXPECT_EQ(stremio->config.addons, (std::vector<std::string>{"https://a.example/manifest.json", "https://b.example"}))
      << "only \"addons\" is read; the rest of the config is not looked at";
}

TEST_F(Backend, CreateServesOnlyStremioAddonsWithAnAddonsList) {
  // The type is matched exactly, so "Stremio_addons" with a capital counts as unsupported even
  // though its config is fine. For a supported type the config must be an object: the same content
  // as JSON text is refused, not parsed.
  struct Case {
    std::string type;
    Json config;
    std::string message;
  } cases[] = {
      {"telegram", {{"addons", Json::array()}}, "Connection is not supported"},
      {"Stremio_addons", {{"addons", Json::array()}}, "Connection is not supported"},
      {"stremio_addons", Json::object(), R"("addons": missing)"},
      {"stremio_addons", {{"addons", {1}}}, R"("addons"[0]: expected text, got 1)"},
      {"stremio_addons", R"({"addons":[]})", R"(connection config: expected an object, got "{\"addons\":[]}")"},
  };
  for (const auto& c : cases) {
    std::string id = connection(typeRecord(c.type), c.config);
    // The raw read stands outside failureOf, because it must succeed even for unsupported types
    // and bad configs; only building the service may fail.
    ConnectionResponse response = blockOn(BaseConnectionService::connectionByIdRaw(pb, id));
    EXPECT_EQ(failureOf([&] { BaseConnectionService::connectionById(response); }), c.message) << c.type;
  }
}

TEST_F(Backend, GetLibrariesReadsEveryBatchByOrderThenCreation) {
  // With no records yet, the answer is an empty list and not an error.
  EXPECT_TRUE(blockOn(BaseConnectionService::getLibraries(pb)).data.empty());

  std::string conn = connection(stremioType, {{"addons", Json::array()}});
  // Order runs against creation: "Library 0" gets 1001 and "Library 1000" gets 1. A read that
  // ignored the order field would therefore come out backwards.
  std::vector<std::string> ids;
  // Created in one order, placed in the reverse one by the connection manager.
  for (int i = 0; i < 1001; ++i) ids.push_back(library(conn, "Library " + std::to_string(i), 1001 - i));
  // After the reversal `ids` starts with "Library 1000", which has order 1, and so matches the
  // expected ascending order.
  std::reverse(ids.begin(), ids.end());
  // Two of equal order: the older first.
  std::string older = library(conn, "Older", 0), newer = library(conn, "Newer", 0);
  // Sets the creation times a day apart, since two inserts in a row could be too close together
  // for the tie to be decided by time.
  server.patchRecord("library", older, {{"created", "2026-01-01 10:00:00.000Z"}});
  server.patchRecord("library", newer, {{"created", "2026-01-02 10:00:00.000Z"}});
  // Both have order 0, below the lowest order of 1 in the loop, so they belong at the front.
  ids.insert(ids.begin(), {older, newer});
  // Drops the sign-in from the log; the loop over the requests below expects library list calls
  // only.
  server.clearRequests();
  LibraryRecordResponse all = blockOn(BaseConnectionService::getLibraries(pb));
  ASSERT_EQ(all.data.size(), 1003u);
  // ASSERT stops at the first wrong position, where EXPECT could report a thousand shifted ones.
  for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(all.data[i].id, ids[i]) << i;
  EXPECT_EQ(all.data[0].connectionType, "stremio_addons");
  // 1003 records in batches of 500 take three requests: 500, 500 and 3. The last batch is short,
  // so no further one is needed to find the end.
  EXPECT_EQ(listRequests("library"), 3u);
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.queryParam("perPage"), "500");
    EXPECT_EQ(r.queryParam("sort"), "+order,created");
    EXPECT_EQ(r.queryParam("filter"), "");
  }

  // One unreadable record fails the whole read.
  library(conn, "Broken", 0, Json::array({"video", 7}));
  EXPECT_EQ(failureOf([&] { blockOn(BaseConnectionService::getLibraries(pb)); }), R"("types"[1]: expected text, got 7)");
}

TEST_F(Backend, LibraryListDropsTelegramAndKeepsItsFirstPageForever) {
  // The three types stand for the three outcomes: an ordinary type is kept, telegram is dropped
  // and an empty one is kept.
  std::string stremio = connection(stremioType, {{"addons", Json::array()}});
  std::string telegram = connection(typeRecord("telegram"), Json::object());
  std::string untyped = connection(typeRecord(""), Json::object());
  // Sorted by order the backend returns Chats (0), First (1), Second (2); with Chats dropped,
  // First and Second remain at indexes 0 and 1.
  library(stremio, "Second", 2);
  library(telegram, "Chats", 0);
  library(untyped, "First", 1);
  server.clearRequests();

  LibraryListPage first = blockOn(BaseConnectionService::libraryList(pb, 1));
  EXPECT_EQ(first.page, 1);
  EXPECT_EQ(first.perPage, 30);
  EXPECT_EQ(first.totalItems, 3) << "totals are the backend's, before the telegram record is dropped";
  ASSERT_EQ(first.items.size(), 2u);
  EXPECT_EQ(first.items[0].title, "First");
  EXPECT_EQ(first.items[0].connectionType, "") << "an empty connection type is kept";
  EXPECT_EQ(first.items[1].title, "Second");
  EXPECT_EQ(first.items[1].config, Json(R"(["{}"])")) << "config is carried as text";
  // ASSERT guards the access to requests()[0] on the next line.
  ASSERT_EQ(listRequests("library"), 1u);
  EXPECT_EQ(server.requests()[0].queryParam("sort"), "+order");

  // Added after the first read, so the following calls can tell a cached page from a fresh one: a
  // new fetch would give three items.
  library(stremio, "Later", 3);
  LibraryListPage again = blockOn(BaseConnectionService::libraryList(pb, 1));
  EXPECT_EQ(again.items.size(), 2u) << "the cached first page is returned after the backend changed";
  EXPECT_EQ(listRequests("library"), 1u);
  // The provider shares the same cache: nothing is fetched.
  LibraryListPage provided = blockOn(libraryListProvider()->future());
  // Two items and an unchanged request count together show that the provider was served from the
  // page read above, so this check depends on that read coming first.
  EXPECT_EQ(provided.items.size(), 2u);
  EXPECT_EQ(listRequests("library"), 1u);
  // Another page is another entry.
  EXPECT_TRUE(blockOn(BaseConnectionService::libraryList(pb, 2)).items.empty());
  EXPECT_EQ(listRequests("library"), 2u);
}
