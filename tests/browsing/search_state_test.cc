// The search tab's state and the home query against real stand-ins: the debounce, the
// search-capable libraries found with shared reads, the empty state when none can search, and
// late answers of an older load that must not win.
#include "app/features/library_list/home_state.h"
#include "app/features/library_list/search_state.h"
#include "tests/browsing/browse_fixture.h"

namespace korvel {
namespace {

Json catalog(const std::string& id, bool searchable) {
  Json extra = Json::array({{{"name", "skip"}}});
  if (searchable) extra.push_back({{"name", "search"}});
  return {{"type", "movie"}, {"id", id}, {"name", id}, {"extra", extra}};
}

struct Search : testing::BrowseFixture {
  void SetUp() override {
    BrowseFixture::SetUp();
    // The cache is reached through a static call and can outlive one test. An entry left under
    // this address could otherwise answer in place of the manifest served next.
    StremioConnectionService::manifestCache().erase(addon.manifestUrl());
    serveManifest(Json::array({catalog("films", true), catalog("plain", false)}));
  }
  // Sorted, so the comparisons do not depend on the order of the response. An absent response and
  // an empty one both give an empty list.
  std::vector<std::string> titles(const std::optional<LibraryRecordResponse>& r) {
    std::vector<std::string> out;
    if (r)
      for (auto& l : r->data) out.push_back(l.title);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(Search, TypingWithinTheDebounceRunsOneSearchForTheLastTextAndClearingIsImmediate) {
  SearchState state(source, queries, 150);
  std::vector<std::string> applied;
  // Repeated signals for the same text collapse into one entry. The first signal is recorded
  // whatever the text, so ending with just "star" also shows that none fired while the text was
  // still empty.
  state.signalChanged().connect([&] {
    if (applied.empty() || applied.back() != state.queryText()) applied.push_back(state.queryText());
  });
  state._onSearchChanged("st");
  // A condition that never holds makes this a plain wait with the main loop running. 50 ms is well
  // inside the 150 ms debounce, so "st" is still pending when "star" replaces it.
  pumpUntil([] { return false; }, 50);
  state._onSearchChanged("star");
  EXPECT_EQ(state.queryText(), "");
  ASSERT_TRUE(pumpUntil([&] { return state.queryText() == "star"; }));
  pumpUntil([] { return false; }, 300);
  EXPECT_EQ(applied, std::vector<std::string>{"star"});

  state._onSearchChanged("star wars");
  // Nothing is pumped between the keystroke and the checks, so the clear has to take effect within
  // the call itself and cancel the pending text too.
  state.clear();
  EXPECT_EQ(state.queryText(), "");
  EXPECT_FALSE(state.debouncing());
  pumpUntil([] { return false; }, 300);
  EXPECT_EQ(state.queryText(), "") << "a pending keystroke does not come back after a clear";
}

TEST_F(Search, ThirtyLibrariesOnOneAddonMakeOneManifestAndOneConnectionRead) {
  for (int i = 0; i < 30; ++i) library("Films " + std::to_string(i), "films");
  library("Plain", "plain");
  // Drops what the setup requested, so the counts below belong to the load alone.
  server.clearRequests();
  addon.clearRequests();
  SearchState state(source, queries);
  state.loadLibrariesWhichSupportSearch();
  EXPECT_TRUE(state.checking());
  ASSERT_TRUE(pumpUntil([&] { return !state.checking(); }));
  ASSERT_TRUE(state.libraries());
  EXPECT_EQ(state.libraries()->data.size(), 30u);
  // All 31 libraries share one connection and one add-on; a check that read for itself would make
  // 31 requests here. "Plain" is read like the others but left out, hence 30 results.
  EXPECT_EQ(addon.count("/manifest.json"), 1u);
  EXPECT_EQ(backendReads("/records/" + connectionId), 1u);
  EXPECT_FALSE(state.noneSupportsSearch());
}

TEST_F(Search, ALibraryWhoseTypeFieldIsEmptyIsJudgedByItsConnectionsType) {
  // As a plain server keeps them: nothing fills "connectionType".
  std::string otherType =
      server.insertRecord("connection_type", {{"title", "Chat"}, {"icon", "e002"}, {"type", "telegram"}})["id"];
  // This connection names the same add-on, and its library uses the searchable catalog, so only
  // the connection's type can keep "On chat" out.
  std::string chat = server.insertRecord(
      "connection", {{"title", "Chat"}, {"type", otherType}, {"config", {{"addons", {addon.manifestUrl()}}}}, {"user", userId}})["id"];
  std::string films = library("Films", "films");
  library("On chat", "films", chat);
  std::string named = library("Named", "films");
  server.patchRecord("library", named, {{"connectionType", "stremio_addons"}});
  std::string mislabelled = library("Mislabelled", "films");
  // A filled field wins over the connection: this library sits on the same connection as "Films"
  // but is left out because its own field says "telegram".
  server.patchRecord("library", mislabelled, {{"connectionType", "telegram"}});
  ASSERT_EQ(read(films).connectionType, "") << "the stand-in fills nothing a real server leaves empty";

  SearchState state(source, queries);
  state.loadLibrariesWhichSupportSearch();
  ASSERT_TRUE(pumpUntil([&] { return !state.checking(); }));
  EXPECT_EQ(titles(state.libraries()), (std::vector<std::string>{"Films", "Named"}));
  EXPECT_FALSE(state.noneSupportsSearch());
}

TEST_F(Search, WhenNoLibraryCanSearchTheStateSaysSoInsteadOfListingEverything) {
  library("Plain", "plain");
  library("Plain too", "plain");
  SearchState state(source, queries);
  state.loadLibrariesWhichSupportSearch();
  EXPECT_FALSE(state.noneSupportsSearch()) << "not while the checks run";
  ASSERT_TRUE(pumpUntil([&] { return !state.checking(); }));
  EXPECT_TRUE(state.noneSupportsSearch());
  EXPECT_TRUE(state.libraries()->data.empty());
}

TEST_F(Search, ALateAnswerOfAnOlderLoadIsDropped) {
  library("Films", "films");
  SearchState state(source, queries);
  server.setDelayMs(600);
  state.loadLibrariesWhichSupportSearch();  // its library list arrives late, with one library
  // Gives the first request time to meet the 600 ms delay before the delay is lifted for the
  // second load.
  pumpUntil([] { return false; }, 100);
  server.setDelayMs(0);
  library("More films", "films");
  state.loadLibrariesWhichSupportSearch();
  ASSERT_TRUE(pumpUntil([&] { return !state.checking() && state.libraries() && state.libraries()->data.size() == 2; }));
  pumpUntil([] { return false; }, 900);  // the first load's answer has come and gone
  EXPECT_EQ(titles(state.libraries()), (std::vector<std::string>{"Films", "More films"}));
}

TEST_F(Search, TheHomeQueryKeepsTheNewestReadAndFollowsOtherLibrariesOfTheSameCount) {
  std::string a = library("Films", "films");
  HomeState home(source, std::nullopt, std::nullopt, queries);
  ASSERT_TRUE(pumpUntil([&] { return home.value().hasData(); }));
  EXPECT_EQ(titles(home.value().data), std::vector<std::string>{"Films"});

  server.setDelayMs(600);
  home.reload();  // slow, and would bring the old list
  pumpUntil([] { return false; }, 100);
  server.setDelayMs(0);
  library("More films", "films");
  // Looks up the query the home state already uses, by its key, so the refetch competes with the
  // slow reload on the same entry.
  auto* q = queries.query<LibraryRecordResponse>(home.key(), nullptr).get();
  q->refetch();  // a newer read overtakes it
  ASSERT_TRUE(pumpUntil([&] { return titles(home.value().data).size() == 2; }));
  pumpUntil([] { return false; }, 900);
  EXPECT_EQ(titles(home.value().data), (std::vector<std::string>{"Films", "More films"}));

  // Given libraries: another list of the same length is another query, not the first one again.
  LibraryRecordResponse one({read(a)});
  home.setInputs(std::string("x"), one);
  ASSERT_TRUE(pumpUntil([&] { return home.value().hasData(); }));
  EXPECT_EQ(titles(home.value().data), std::vector<std::string>{"Films"});
  std::string other = library("Other", "films");
  // Same text "x" and again one library: only the library itself differs from the previous inputs,
  // so a key built from the count would keep showing "Films".
  home.setInputs(std::string("x"), LibraryRecordResponse({read(other)}));
  ASSERT_TRUE(pumpUntil([&] { return titles(home.value().data) == std::vector<std::string>{"Other"}; }));
  EXPECT_EQ(home.filterItems().size(), 1u);
}

}  // namespace
}  // namespace korvel
