// The connection list and one connection's libraries, without their screens, against the
// PocketBase stand-in.
#include "app/features/connections/connection_list_state.h"
#include "app/features/connections/connection_manager_state.h"
#include "app/features/connections/connections_provider.h"
#include "tests/connections/connections_fixture.h"

using namespace korvel;
using namespace korvel::testing;

namespace {

// Opens a ConnectionManagerState on one stored connection and checks how reordering, renaming and
// deleting its libraries reach the backend and come back into the list. Tests add libraries first,
// call opened() to build the state and wait out its first read, then act and wait with loaded()
// again, because a change is followed by a re-read. The order of writes is taken from the recorded
// PATCH requests, while failures and slow answers come from server rules set beforehand. Other
// tests cover the list of connections itself, from plain records up to ConnectionListState.
struct Manager : SignedIn {
  // Runs while the fixture is being constructed, before SetUp, so the base class must have its
  // server usable by the end of its own constructor.
  json connection = addConnection({"http://a/manifest.json"});
  std::unique_ptr<ConnectionManagerState> state;

  ConnectionManagerState& opened() {
    state = std::make_unique<ConnectionManagerState>(listed(connection), pb);
    EXPECT_TRUE(loaded());
    return *state;
  }
  bool loaded() {
    // Both parts are needed: the status covers the read, idle() the writes. A failed read also
    // ends the wait, so true does not mean that the libraries arrived.
    return pumpUntil([&] { return state->status() != ConnectionManagerState::Status::Loading && state->idle(); });
  }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const auto& l : state->libraries()) out.push_back(l.title);
    return out;
  }
  // The PATCH bodies sent, as "title:order".
  std::vector<std::string> orderWrites() {
    std::vector<std::string> out;
    for (const auto& r : requestsTo("PATCH", "library")) {
      // The id is the last path segment. The title is then looked up in the record as it stands
      // now, so the library must still exist when this is called.
      std::string id = r.path.substr(r.path.rfind('/') + 1);
      out.push_back((*server.record("library", id))["title"].get<std::string>() + ":" +
                    json::parse(r.body)["order"].dump());
    }
    return out;
  }
};

TEST_F(Manager, DraggingTheFirstBelowTheThirdWritesEveryPositionInOrderThenReReads) {
  // Added out of order, so A, B, C can only come from sorting by position. The library on another
  // connection would show up if the filter were missing.
  addLibrary(connection["id"], "B", 1);
  addLibrary(connection["id"], "A", 0);
  addLibrary(connection["id"], "C", 2);
  addLibrary(addConnection({})["id"], "elsewhere", 0);
  auto& s = opened();
  EXPECT_EQ(titles(), (std::vector<std::string>{"A", "B", "C"}));
  server.clearRequests();
  // The target is a gap counted before the entry is taken out: gap 3 lies after C, so A ends at
  // index 2 and the positions written are B 0, C 1, A 2.
  blockOn(s.reorder(0, 3));
  EXPECT_EQ(orderWrites(), (std::vector<std::string>{"B:0", "C:1", "A:2"}));
  ASSERT_TRUE(loaded());
  EXPECT_EQ(titles(), (std::vector<std::string>{"B", "C", "A"}));
  auto reqs = server.requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs.back().method, "GET") << "the writes end with a re-read";
  EXPECT_EQ(reqs.back().queryParam("filter"), "connection.id = \"" + connection["id"].get<std::string>() + "\"");
  EXPECT_EQ(reqs.back().queryParam("sort"), "+order");
}

TEST_F(Manager, AFailedWriteStillEndsInAReReadOfTheActualOrder) {
  for (int i = 0; i < 3; ++i) addLibrary(connection["id"], std::string(1, char('A' + i)), i);
  auto& s = opened();
  server.clearRequests();
  server.addRule({"PATCH", "library", 2, 500});
  // The wanted order is C, A, B. C is written to 0, the write of A to 1 gets the 500, and B is not
  // sent, which leaves A at 0, C at 0 and B at 1 on the backend.
  blockOn(s.reorder(2, 0));
  ASSERT_TRUE(loaded());
  EXPECT_EQ(requestsTo("PATCH", "library").size(), 2u) << "the writes stop at the failure";
  EXPECT_EQ(server.requests().back().method, "GET");
  // C was written to 0 and B's write failed, so A still shares 0 with C: the list shows what the
  // backend holds, not what the drag asked for.
  EXPECT_EQ(titles(), (std::vector<std::string>{"A", "C", "B"}));
  EXPECT_TRUE(s.idle());
}

TEST_F(Manager, NoSecondReorderOrEditWhileWritesAreOut) {
  for (int i = 0; i < 3; ++i) addLibrary(connection["id"], std::string(1, char('A' + i)), i);
  auto& s = opened();
  server.clearRequests();
  // Hold the second write, half way through the reorder.
  server.addRule({"PATCH", "library", 2, 0, false, 300});
  // Started without waiting, so the test can act while the writes are still out.
  spawn(s.reorder(0, 3));
  // Two PATCH requests seen means the first is finished and the second is being held, so the calls
  // below arrive in the middle of the reorder.
  ASSERT_TRUE(pumpUntil([&] { return requestsTo("PATCH", "library").size() == 2; }));
  EXPECT_TRUE(s.reordering());
  EXPECT_FALSE(s.idle());
  // This reorder has no result to check; that it was ignored shows in the list of writes, which
  // holds the first drag's three and nothing else.
  spawn(s.reorder(2, 0));
  EXPECT_FALSE(blockOn(s.rename(s.libraries()[0].id, "X")));
  EXPECT_FALSE(blockOn(s.remove(s.libraries()[0].id)));
  ASSERT_TRUE(loaded());
  EXPECT_EQ(orderWrites(), (std::vector<std::string>{"B:0", "C:1", "A:2"})) << "no interleaved writes";
  EXPECT_EQ(titles(), (std::vector<std::string>{"B", "C", "A"}));
}

TEST_F(Manager, EveryLibraryIsManagedNotOnlyTheFirstPage) {
  // Positions run against the titles: L100 gets 34 and L134 gets 0. 35 is more than the 30 records
  // PocketBase returns on a page by default.
  for (int i = 0; i < 35; ++i) addLibrary(connection["id"], "L" + std::to_string(100 + i), 34 - i);
  auto& s = opened();
  ASSERT_EQ(s.libraries().size(), 35u);
  EXPECT_EQ(s.libraries().front().title, "L134");
  EXPECT_EQ(s.libraries().back().title, "L100");
  server.clearRequests();
  // Moving the last entry to the front shifts all the others by one, so all 35 positions change
  // and have to be written.
  blockOn(s.reorder(34, 0));
  ASSERT_TRUE(loaded());
  EXPECT_EQ(requestsTo("PATCH", "library").size(), 35u);
  std::set<int> orders;
  for (const auto& l : server.records("library")) orders.insert(l["order"].get<int>());
  EXPECT_EQ(orders.size(), 35u) << "no two libraries share a position";
  EXPECT_TRUE(blockOn(s.rename(s.libraries()[34].id, "Last")));
  ASSERT_TRUE(loaded());
  EXPECT_EQ(titles().back(), "Last");
}

TEST_F(Manager, RenameAndDeleteReReadOnSuccessAndKeepTheDialogOnFailure) {
  addLibrary(connection["id"], "A", 0);
  addLibrary(connection["id"], "B", 1);
  auto& s = opened();
  EXPECT_TRUE(blockOn(s.rename(s.libraries()[0].id, "")));
  ASSERT_TRUE(loaded());
  EXPECT_EQ(titles(), (std::vector<std::string>{"", "B"})) << "an empty title is accepted";

  server.addRule({"DELETE", "library", 1, 500});
  EXPECT_FALSE(blockOn(s.remove(s.libraries()[1].id)));
  // A failed delete must release the state again, or the retry on the next line would be refused.
  // The rule covers one DELETE, so that retry goes through.
  EXPECT_TRUE(s.idle());
  EXPECT_TRUE(blockOn(s.remove(s.libraries()[1].id)));
  ASSERT_TRUE(loaded());
  EXPECT_EQ(titles(), (std::vector<std::string>{""}));
}

TEST_F(Manager, ALoadingFailureSaysWhy) {
  // Set before the state is built, because the constructor already starts the first read.
  server.addRule({"GET", "library", 1, 500});
  state = std::make_unique<ConnectionManagerState>(listed(connection), pb);
  ASSERT_TRUE(pumpUntil([&] { return state->status() != ConnectionManagerState::Status::Loading; }));
  EXPECT_EQ(state->status(), ConnectionManagerState::Status::Failed);
  EXPECT_EQ(state->error(), "The server had a problem (500). Try again later.") << "plain words, not the raw reply";
}

TEST_F(Manager, ConnectionsAreListedWithTheirTypesNameAndConfigAsText) {
  addConnection({"http://b/manifest.json"}, "Second");
  auto list = blockOn(readConnections(pb));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, connection["id"]);
  EXPECT_EQ(list[1].title, "Second");
  EXPECT_EQ(list[0].type, "stremio_addons");
  // The backend holds the config as an object, the list hands it out as text. Parsing it before
  // comparing keeps spacing and key order out of the check.
  ASSERT_TRUE(list[0].config.is_string());
  EXPECT_EQ(json::parse(list[0].config.get<std::string>()), connection["config"]);
}

TEST(ConnectionRecords, TheOneWithTheIdTelegramIsNeverListed) {
  // The stand-in's id pattern refuses that id, so the records are given as a backend would.
  std::vector<Json> records = {
      {{"id", "telegram"}, {"title", "Tg"}, {"config", nullptr}, {"expand", {{"type", {{"type", "telegram"}}}}}},
      {{"id", "abc"}, {"title", "Mine"}, {"config", {{"addons", Json::array()}}},
       {"expand", {{"type", {{"type", "stremio_addons"}}}}}},
  };
  auto list = connectionsFromRecords(records);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "abc");
}

TEST_F(Manager, DisconnectingDeletesTheRecordAndReloadsTheList) {
  auto provider = Provider<std::vector<Connection>>::create([this] { return readConnections(pb); });
  ConnectionListState list(pb, provider);
  ASSERT_TRUE(pumpUntil([&] { return list.connections().hasData(); }));
  ASSERT_EQ(list.connections().data->size(), 1u);
  blockOn(list.disconnect(list.connections().data->front()));
  // The delete and the reload of the list finish separately, so the empty list is waited for.
  // hasData() comes first because the value is dereferenced after it.
  ASSERT_TRUE(pumpUntil([&] { return list.connections().hasData() && list.connections().data->empty(); }));
  EXPECT_TRUE(server.records("connection").empty());
  EXPECT_EQ(requestsTo("DELETE", "connection").size(), 1u);
}

TEST_F(Manager, AListThatCannotBeReadSaysSo) {
  server.addRule({"GET", "connection", 1, 500});
  auto provider = Provider<std::vector<Connection>>::create([this] { return readConnections(pb); });
  ConnectionListState list(pb, provider);
  // Waits for loading to end rather than for data, which this read does not bring. The rule fails
  // one GET, so the reload below succeeds.
  ASSERT_TRUE(pumpUntil([&] { return !list.connections().loading(); }));
  EXPECT_TRUE(list.connections().hasError());
  list.reload();
  ASSERT_TRUE(pumpUntil([&] { return list.connections().hasData(); }));
}

}  // namespace
