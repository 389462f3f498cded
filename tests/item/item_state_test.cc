// The item page's and the stream list's states against a PocketBase stand-in and add-on
// stand-ins on loopback.
#include <gtest/gtest.h>

#include "app/features/item/stream_list_state.h"
#include "app/features/item/stremio_item_state.h"
#include "platform/state/query_client.h"
#include "tests/item/item_fixture.h"

using namespace korvel;
using namespace korvel::item_test;

namespace {

struct ItemState : ::testing::Test {
  Account account;
  peers::AddonStandIn addonA, addonB;

  void SetUp() override { QueryClient::instance().clear(); }
  void TearDown() override { QueryClient::instance().clear(); }

  // The input carries the connection, so the same type and id on two connections are separate
  // pages. `handed` is the item a card already had, shown while the load runs.
  std::unique_ptr<StremioItemState> open(const std::string& connection, const std::string& type, const std::string& id,
                                         std::optional<Meta> handed = std::nullopt) {
    StremioItemState::Input input{connection, "lib", type, id, std::nullopt, std::move(handed)};
    auto state = std::make_unique<StremioItemState>(std::move(input), account.reader());
    state->start();
    return state;
  }
  // A failed load settles too, so resultItem() may still be empty after the wait.
  static bool settled(StremioItemState& s) { return s.resultItem() || s.error(); }
};

TEST_F(ItemState, TheSameIdOnTwoConnectionsShowsEachConnectionsOwnItem) {
  addonA.setManifest(addonManifest("a", "A"));
  addonA.replyJson("/meta/movie/tt1.json", {{"meta", {{"id", "tt1"}, {"type", "movie"}, {"name", "From A"}}}});
  addonB.setManifest(addonManifest("b", "B"));
  addonB.replyJson("/meta/movie/tt1.json", {{"meta", {{"id", "tt1"}, {"type", "movie"}, {"name", "From B"}}}});
  std::string connA = account.connection({addonA.manifestUrl()}), connB = account.connection({addonB.manifestUrl()});

  auto first = open(connA, "movie", "tt1");
  ASSERT_TRUE(pumpUntil([&] { return settled(*first); }));
  auto second = open(connB, "movie", "tt1");
  ASSERT_TRUE(pumpUntil([&] { return settled(*second); }));
  ASSERT_FALSE(second->error());
  EXPECT_EQ(first->resultItem()->name, "From A");
  EXPECT_EQ(second->resultItem()->name, "From B");
  EXPECT_EQ(first->service()->connectionId, connA);
  EXPECT_EQ(second->service()->connectionId, connB);
  // B was asked once itself, so the second page was not filled from the entry that the first page
  // loaded from A.
  EXPECT_EQ(addonB.count("/meta/movie/tt1.json"), 1u);
}

TEST_F(ItemState, HandedItemShowsFirstThenTheFullItem) {
  addonA.setManifest(addonManifest("a", "A"));
  // The answer waits 150 ms; the page has only the card's item until then.
  addonA.replyJson("/meta/series/tt2.json", {{"meta", seriesMeta("tt2", "Full", {{1, 1}})}}, 200, 150);
  std::string conn = account.connection({addonA.manifestUrl()});
  auto state = open(conn, "series", "tt2", Meta("tt2", "series", {.name = "From the card"}));
  // At once: the card's entry, loading, and "Play" waits for a series' episodes.
  EXPECT_EQ(state->itemShown()->name, "From the card");
  EXPECT_TRUE(state->isLoading());
  EXPECT_FALSE(state->playOpensStreams());
  EXPECT_FALSE(state->showsSeasonSelector());
  EXPECT_FALSE(state->service());
  EXPECT_EQ(state->heroTag(), StremioItemState::kNoHero);
  ASSERT_TRUE(pumpUntil([&] { return settled(*state); }));
  EXPECT_EQ(state->itemShown()->name, "Full");
  EXPECT_TRUE(state->playOpensStreams());
  EXPECT_TRUE(state->showsSeasonSelector());
  ASSERT_TRUE(state->service());
}

TEST_F(ItemState, WithoutAnAddonItemTheHandedOneStandsOrTheQueryFails) {
  // No add-on serves metadata: the handed entry is the result; without one the page fails.
  addonA.setManifest(addonManifest("a", "A", /*meta=*/false));
  std::string conn = account.connection({addonA.manifestUrl()});
  auto handed = open(conn, "movie", "tt3", Meta("tt3", "movie", {.name = "Card"}));
  ASSERT_TRUE(pumpUntil([&] { return settled(*handed); }));
  EXPECT_EQ(handed->resultItem()->name, "Card");
  auto deepLink = open(conn, "movie", "tt4");
  EXPECT_FALSE(deepLink->itemShown());
  ASSERT_TRUE(pumpUntil([&] { return settled(*deepLink); }));
  ASSERT_TRUE(deepLink->error());
  EXPECT_NE(deepLink->error()->find("No add-on has this item"), std::string::npos);
  // An unknown connection fails too.
  auto unknown = open("nosuchconnectio", "movie", "tt3");
  ASSERT_TRUE(pumpUntil([&] { return settled(*unknown); }));
  EXPECT_TRUE(unknown->error());
}

TEST_F(ItemState, AFailingAddonIsPassedOverAndAllFailingShowsTheCatalogsItemWithANotice) {
  addonA.setManifest(addonManifest("a", "Good"));
  addonA.replyJson("/meta/movie/tt1.json", {{"meta", {{"id", "tt1"}, {"type", "movie"}, {"name", "In full"}}}});
  addonB.setManifest(addonManifest("b", "Broken"));
  addonB.reply("/meta/movie/tt1.json", peers::Reply{500, "<html>down</html>", "text/html"});
  // Nothing is expected to listen on port 1, so this add-on's manifest cannot be read for a title,
  // and the notice is checked for its host instead.
  std::string unreachable = "http://127.0.0.1:1/manifest.json";
  // [unreachable, 500 page, good]: the good one's item, no notice.
  auto good = open(account.connection({unreachable, addonB.manifestUrl(), addonA.manifestUrl()}), "movie", "tt1");
  ASSERT_TRUE(pumpUntil([&] { return settled(*good); }));
  ASSERT_FALSE(good->error()) << *good->error();
  EXPECT_EQ(good->resultItem()->name, "In full");
  EXPECT_FALSE(good->notice());

  // Every add-on asked failed: the card's item, and one notice naming them.
  std::string failing = account.connection({unreachable, addonB.manifestUrl()});
  auto handed = open(failing, "movie", "tt1", Meta("tt1", "movie", {.name = "Card"}));
  ASSERT_TRUE(pumpUntil([&] { return settled(*handed); }));
  EXPECT_FALSE(handed->error());
  EXPECT_EQ(handed->resultItem()->name, "Card");
  ASSERT_TRUE(handed->notice());
  EXPECT_NE(handed->notice()->find("Broken"), std::string::npos) << *handed->notice();
  EXPECT_NE(handed->notice()->find("127.0.0.1"), std::string::npos) << *handed->notice();
  EXPECT_NE(handed->notice()->find("500"), std::string::npos) << *handed->notice();
  // Retry asks again; the mended add-on's item replaces the card's.
  addonB.replyJson("/meta/movie/tt1.json", {{"meta", {{"id", "tt1"}, {"type", "movie"}, {"name", "Mended"}}}});
  handed->retry();
  // settled() would be true at once here, as the card's item is already a result, so the wait is
  // for the name. The predicate dereferences resultItem() on each turn, so retry() must leave the
  // old result standing while it loads.
  ASSERT_TRUE(pumpUntil([&] { return handed->resultItem()->name == "Mended"; }));
  EXPECT_FALSE(handed->notice());

  // Without a card's item there is nothing to show: the page fails with the reasons.
  addonB.reply("/meta/movie/tt2.json", peers::Reply{500, "", "text/plain"});
  auto deepLink = open(failing, "movie", "tt2");
  ASSERT_TRUE(pumpUntil([&] { return settled(*deepLink); }));
  ASSERT_TRUE(deepLink->error());
  EXPECT_NE(deepLink->error()->find("Broken"), std::string::npos) << *deepLink->error();
}

TEST_F(ItemState, TheLastPageToCloseAbortsTheLoadAndTheNextOneLoadsAfresh) {
  addonA.setManifest(addonManifest("a", "A"));
  addonA.reply("/meta/movie/tt8.json", peers::Reply::hang());
  std::string conn = account.connection({addonA.manifestUrl()});
  auto first = open(conn, "movie", "tt8");
  auto second = open(conn, "movie", "tt8");
  // Two pages but one held request: both share the load of one query.
  ASSERT_TRUE(pumpUntil([&] { return addonA.held() == 1; }));
  first.reset();
  pumpUntil([] { return false; }, 100);
  EXPECT_EQ(addonA.held(), 1u) << "another page still shows the item";
  // Set before the last page closes, so that the request of the reopened page finds an answer and
  // does not hang again.
  addonA.replyJson("/meta/movie/tt8.json", {{"meta", {{"id", "tt8"}, {"type", "movie"}, {"name", "At last"}}}});
  second.reset();
  // Reopened at once, before the aborted load has even ended: it must not show that abort.
  auto again = open(conn, "movie", "tt8");
  EXPECT_TRUE(pumpUntil([&] { return addonA.held() == 0; }));
  // An error settles a page as well, so the result is asked for too; an abort passed on to this
  // page would not end the wait.
  ASSERT_TRUE(pumpUntil([&] { return settled(*again) && again->resultItem(); }));
  EXPECT_EQ(again->resultItem()->name, "At last");
  EXPECT_FALSE(again->error());
}

struct Streams : ::testing::Test {
  Account account;
  std::vector<std::unique_ptr<peers::AddonStandIn>> addons;
  std::string connection, library;

  // Add-ons answering after the given latencies (ms); a negative latency answers 404 at once.
  void makeAddons(const std::vector<std::pair<std::string, int>>& specs) {
    std::vector<std::string> urls;
    for (const auto& [name, latency] : specs) {
      auto addon = std::make_unique<peers::AddonStandIn>();
      addon->setManifest(addonManifest("id." + name, name));
      if (latency >= 0)
        addon->replyJson("/stream/movie/tt1.json", streamsOf({name + "1", name + "2"}, addon->baseUrl()), 200,
                         unsigned(latency));
      urls.push_back(addon->manifestUrl());
      // Appends, while the new connection lists only the add-ons of this call. Tests that call
      // makeAddons twice clear `addons` first, so that addons[i] matches the i-th name again.
      addons.push_back(std::move(addon));
    }
    connection = account.connection(urls);
    library = account.library(connection);
  }
  std::unique_ptr<StreamListState> list(std::string libraryId = {}) {
    // Fetches the connection before the state exists, so this request is over by the time the test
    // calls start().
    auto response = blockOn(BaseConnectionService::connectionByIdRaw(account.pb, connection));
    auto state = std::make_unique<StreamListState>(BaseConnectionService::connectionById(response),
                                                   account.libraries(), libraryId.empty() ? library : libraryId,
                                                   Meta("tt1", "movie", {.name = "Film"}), std::nullopt);
    return state;
  }
  // Titles of the rows the chosen chip lets through, in list order; with no chip chosen that is
  // the whole list.
  static std::vector<std::string> titles(const StreamListState& s) {
    std::vector<std::string> out;
    for (const auto& e : s.streams())
      if (s.shows(e)) out.push_back(e.title);
    return out;
  }
};

TEST_F(Streams, RowsAndChipsFollowTheConnectionsOrderAsTheAnswersArrive) {
  // The delays make the answers come as B, A, C, unlike the connection's order A, B, C.
  makeAddons({{"A", 300}, {"B", 20}, {"C", 600}});
  auto state = list();
  std::vector<size_t> appendedFrom;
  // Connected before start(), or the first append could go unseen.
  state->signalAppended().connect([&](size_t from) { appendedFrom.push_back(from); });
  state->start();
  EXPECT_EQ(state->phase(), StreamListState::Phase::Loading);
  ASSERT_TRUE(pumpUntil([&] { return state->phase() == StreamListState::Phase::Listed; }));
  ASSERT_TRUE(pumpUntil([&] { return state->streams().size() == 6; }));
  // Grouped in the connection's order, whatever order the answers came in.
  EXPECT_EQ(titles(*state), (std::vector<std::string>{"A1", "A2", "B1", "B2", "C1", "C2"}));
  ASSERT_EQ(state->addons().size(), 3u);
  EXPECT_EQ(state->addons()[0].title, "A");
  EXPECT_EQ(state->addons()[1].title, "B");
  EXPECT_EQ(state->addons()[2].title, "C");
  // B's answer came first; A's went above it; C's after both.
  EXPECT_EQ(appendedFrom, (std::vector<size_t>{0, 0, 4}));

  state->toggleAddon("id.A");
  EXPECT_EQ(titles(*state), (std::vector<std::string>{"A1", "A2"}));
  // One chip at a time: choosing C drops A, and the same chip again lifts the filter.
  state->toggleAddon("id.C");
  EXPECT_EQ(titles(*state), (std::vector<std::string>{"C1", "C2"}));
  state->toggleAddon("id.C");
  EXPECT_EQ(titles(*state).size(), 6u);
  EXPECT_EQ(StreamListState::subtitleOf(state->streams()[0]), "---\nA");
}

TEST_F(Streams, FailuresKeepWhatArrivedAndAllFailingEndsWithNothing) {
  makeAddons({{"Good", 0}, {"Gone", -1}});
  addons[1]->setLatency(200);  // its 404 comes after the good answer
  auto state = list();
  state->start();
  ASSERT_TRUE(pumpUntil([&] { return state->streams().size() == 2; }));
  // Rows can be listed while add-ons are still out; finished() waits for the last one, whether it
  // answers or fails.
  EXPECT_FALSE(state->finished());
  ASSERT_TRUE(pumpUntil([&] { return state->finished(); }));
  // The 404 is taken as final and not asked for again.
  EXPECT_EQ(addons[1]->count("/stream/movie/tt1.json"), 1u);
  EXPECT_EQ(state->phase(), StreamListState::Phase::Listed);
  EXPECT_EQ(titles(*state), (std::vector<std::string>{"Good1", "Good2"}));

  addons.clear();
  makeAddons({{"X", -1}, {"Y", -1}});
  auto none = list();
  none->start();
  ASSERT_TRUE(pumpUntil([&] { return none->finished(); }));
  // Add-ons that all fail give Empty; Failed is what the library test below expects when the
  // library cannot be read.
  EXPECT_EQ(none->phase(), StreamListState::Phase::Empty);
  EXPECT_TRUE(none->streams().empty());
}

TEST_F(Streams, TheAddonsThatDidNotAnswerAreCountedWithTheirReasons) {
  makeAddons({{"Good", 0}, {"Gone", -1}, {"Down", 0}});
  // Replaces the good streams that makeAddons set for Down. The err text in the body has to turn
  // up in the reasons.
  addons[2]->reply("/stream/movie/tt1.json", peers::Reply{503, "{\"err\":\"handler error\"}", "application/json"});
  auto state = list();
  int changes = 0;
  state->signalFailuresChanged().connect([&] { ++changes; });
  state->start();
  ASSERT_TRUE(pumpUntil([&] { return state->finished(); }));
  EXPECT_EQ(titles(*state), (std::vector<std::string>{"Good1", "Good2"}));
  // One signal for each failed add-on, Gone and Down; Good's answer raises none.
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(state->failuresLine(), "2 add-ons did not answer");
  std::string reasons = state->failureReasons();
  EXPECT_NE(reasons.find("Gone: "), std::string::npos) << reasons;
  EXPECT_NE(reasons.find("Down: "), std::string::npos) << reasons;
  EXPECT_NE(reasons.find("handler error"), std::string::npos) << reasons;

  addons.clear();
  makeAddons({{"Only", -1}});
  auto one = list();
  one->start();
  ASSERT_TRUE(pumpUntil([&] { return one->finished(); }));
  EXPECT_EQ(one->phase(), StreamListState::Phase::Empty);
  EXPECT_EQ(one->failuresLine(), "1 add-on did not answer");
}

TEST_F(Streams, AnUnknownOrUnreadableLibraryIsShownAsAFailureAndAsksNoAddon) {
  makeAddons({{"A", 0}});
  auto unknown = list("nosuchlibrary12");
  unknown->start();
  ASSERT_TRUE(pumpUntil([&] { return unknown->phase() != StreamListState::Phase::Loading; }));
  EXPECT_EQ(unknown->phase(), StreamListState::Phase::Failed);
  EXPECT_EQ(unknown->failure(), "Error: Library not found");

  auto failing = list();
  // Must come after list(), which makes a request of its own for the connection and would use up
  // the one failure meant for the library.
  account.server.failNext(1);
  failing->start();
  ASSERT_TRUE(pumpUntil([&] { return failing->phase() != StreamListState::Phase::Loading; }));
  EXPECT_EQ(failing->phase(), StreamListState::Phase::Failed);
  EXPECT_EQ(failing->failure().rfind("Error: ", 0), 0u);
  // Covers both lists above: the library is looked up before an add-on is asked, so neither list
  // sent a stream request.
  EXPECT_EQ(addons[0]->count("/stream/movie/tt1.json"), 0u);
}

TEST_F(Streams, ClosingTheListAbortsTheRequestOfAnAddonThatStalls) {
  makeAddons({{"Fast", 0}, {"Slow", 0}});
  addons[1]->reply("/stream/movie/tt1.json", peers::Reply::hang());
  auto state = list();
  int appended = 0, phases = 0;
  state->signalAppended().connect([&](size_t) { ++appended; });
  state->signalPhaseChanged().connect([&] { ++phases; });
  state->start();
  ASSERT_TRUE(pumpUntil([&] { return state->streams().size() == 2; }));
  ASSERT_TRUE(pumpUntil([&] { return addons[1]->held() == 1; }));
  EXPECT_FALSE(state->finished());
  // Taken once Fast's rows are in and Slow's request is held, so a later change can only come from
  // the closed list.
  int appendedBefore = appended, phasesBefore = phases;
  // Destroying the state is what closes the list; the test makes no separate call to cancel.
  state.reset();
  // The stalled request is hung up on, not left to run; nothing reaches the gone list.
  EXPECT_TRUE(pumpUntil([&] { return addons[1]->held() == 0; }));
  EXPECT_EQ(appended, appendedBefore);
  EXPECT_EQ(phases, phasesBefore);
}

}  // namespace
