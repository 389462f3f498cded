// One library list's state against real stand-ins: paging, Retry, shared connection reads, the
// failure texts, and filter choices that re-key the items.
#include "app/features/library_list/library_list_state.h"
#include "tests/browsing/browse_fixture.h"

namespace korvel {
namespace {

using peers::CatalogOptions;
using peers::CatalogStandIn;

struct LibraryList : testing::BrowseFixture {
  std::unique_ptr<CatalogStandIn> catalog;
  bool failNextPage = false;

  void serve(CatalogOptions o) {
    // The catalog has to exist first: the manifest is made from it, and the fallback below calls
    // it for the requests it passes on.
    catalog = std::make_unique<CatalogStandIn>(addon, o);
    serveManifest(Json::array({catalog->manifestCatalog()}));
    addon.setFallback([this](const peers::SeenRequest& r) -> std::optional<peers::Reply> {
      if (failNextPage && r.path.find("skip=50") != std::string::npos) {
        // Cleared before the reply goes out, so the same page asked again is served. The HTML body
        // gives the failure text nothing fit to quote, which leaves the status.
        failNextPage = false;
        return peers::Reply{500, "<html>busy</html>", "text/html"};
      }
      return (*catalog)(r);
    });
  }
  // `grid` decides whether scrolling asks for more pages. `queries` is the fixture's, so lists
  // made in one test share its cache.
  std::unique_ptr<LibraryListState> list(const std::string& libraryId, bool grid, std::vector<ConnectionFilterItem> f = {}) {
    return std::make_unique<LibraryListState>(source, read(libraryId), std::move(f), grid, queries);
  }
  std::vector<std::string> catalogSkips() {
    std::vector<std::string> out;
    // Keeps the tail from "skip=" on, such as skip=50.json, in the order asked. A catalog path
    // without it would make substr throw, so this suits only requests that carry a skip.
    for (const auto& p : addon.paths())
      if (p.find("/catalog/") == 0) out.push_back(p.substr(p.find("skip=")));
    return out;
  }
};

TEST_F(LibraryList, TheGridAsksTheNextPageAtNinetyPercentUntilAPageComesBackEmpty) {
  // 130 items in pages of 50 come as 50, 50 and 30. The short third page does not end the paging;
  // the empty fourth, at skip=130, does.
  serve({.count = 130, .pageSize = 50});
  auto state = list(library("Films", "top"), true);
  ASSERT_TRUE(pumpUntil([&] { return state->items().size() == 50; }));
  state->onScroll(0, 1000);
  state->onScroll(899, 1000);
  // The condition is never true, so this just runs the loop for 100 ms, time for an unwanted
  // request to show itself.
  pumpUntil([] { return false; }, 100);
  EXPECT_EQ(catalogSkips(), std::vector<std::string>{"skip=0.json"}) << "below 90 % nothing more is asked";
  state->onScroll(900, 1000);
  state->onScroll(1000, 1000);  // still loading: no second request
  ASSERT_TRUE(pumpUntil([&] { return state->items().size() == 100; }));
  state->onScroll(1000, 1000);
  ASSERT_TRUE(pumpUntil([&] { return state->items().size() == 130; }));
  state->onScroll(1000, 1000);
  // The fourth request can be counted before its reply is handled, so hasNextPage is read only
  // once the fetch is over.
  ASSERT_TRUE(pumpUntil([&] { return catalogSkips().size() == 4 && !state->itemsState()->fetchingNextPage; }));
  EXPECT_FALSE(state->itemsState()->hasNextPage);
  state->onScroll(1000, 1000);
  pumpUntil([] { return false; }, 100);
  EXPECT_EQ(catalogSkips(), (std::vector<std::string>{"skip=0.json", "skip=50.json", "skip=100.json", "skip=130.json"}));
  // Ids count from 1, so the first item of the second page is tt51 and the last of all is tt130; a
  // gap or repeat where pages join would shift them.
  EXPECT_EQ(state->items()[50].id, "tt51");
  EXPECT_EQ(state->items()[129].id, "tt130");
}

TEST_F(LibraryList, AnAddonThatIgnoresSkipEndsThePagingAndARowNeverPages) {
  serve({.count = 500, .pageSize = 100, .ignoreSkip = true});
  auto grid = list(library("Films", "top"), true);
  ASSERT_TRUE(pumpUntil([&] { return grid->items().size() == 100; }));
  grid->onScroll(1000, 1000);
  // The same page again brings nothing new: an empty page, and the end of the paging.
  ASSERT_TRUE(pumpUntil([&] { return !grid->itemsState()->hasNextPage; }));
  EXPECT_EQ(grid->items().size(), 100u);
  size_t asked = catalogSkips().size();
  grid->onScroll(1000, 1000);
  pumpUntil([] { return false; }, 100);
  EXPECT_EQ(catalogSkips().size(), asked);

  auto row = list(library("Row", "top"), false);
  ASSERT_TRUE(pumpUntil([&] { return row->items().size() == 100; }));
  size_t before = addon.paths().size();
  row->onScroll(1000, 1000);
  pumpUntil([] { return false; }, 100);
  EXPECT_EQ(addon.paths().size(), before);
}

TEST_F(LibraryList, RetryAsksTheFailedPageAgainAndKeepsTheLoadedOnes) {
  serve({.count = 130, .pageSize = 50});
  auto state = list(library("Films", "top"), true);
  ASSERT_TRUE(pumpUntil([&] { return state->items().size() == 50; }));
  failNextPage = true;
  state->onScroll(1000, 1000);
  ASSERT_TRUE(pumpUntil([&] { return state->itemsState()->status == AsyncStatus::Error; }));
  EXPECT_EQ(state->items().size(), 50u) << "loaded pages stay below the failure";
  // rfind with position 0 tests for a prefix; the space before the line break belongs to the text.
  EXPECT_EQ(state->itemsFailureText().rfind("Something went wrong while loading the library \n", 0), 0u);
  // The row names the add-on and the catalog that failed, and why, in plain words.
  EXPECT_NE(state->itemsFailureText().find(" could not list "), std::string::npos) << state->itemsFailureText();
  EXPECT_NE(state->itemsFailureText().find("The add-on had a problem (500)."), std::string::npos)
      << state->itemsFailureText();
  // Scrolling does not retry on its own.
  state->onScroll(1000, 1000);
  pumpUntil([] { return false; }, 100);
  // The first page and the failed one. Only retry() adds a third, and it asks skip=50 again
  // without reloading skip=0.
  EXPECT_EQ(catalogSkips().size(), 2u);
  state->retry();
  ASSERT_TRUE(pumpUntil([&] { return state->items().size() == 100; }));
  EXPECT_EQ(catalogSkips(), (std::vector<std::string>{"skip=0.json", "skip=50.json", "skip=50.json"}));
  EXPECT_EQ(state->itemsState()->status, AsyncStatus::Data);
}

TEST_F(LibraryList, LibrariesOfOneConnectionShareOneConnectionRead) {
  serve({.count = 10, .pageSize = 50});
  std::vector<std::string> ids = {library("A", "top"), library("B", "top"), library("C", "top")};
  std::vector<LibraryRecord> records;
  for (auto& id : ids) records.push_back(read(id));
  server.clearRequests();
  std::vector<std::unique_ptr<LibraryListState>> lists;
  // The lists are all created before the loop is pumped again, with one `queries` between them, so
  // their needs for the same connection meet in one read.
  for (auto& r : records) lists.push_back(std::make_unique<LibraryListState>(source, r, std::vector<ConnectionFilterItem>{}, false, queries));
  ASSERT_TRUE(pumpUntil([&] {
    for (auto& l : lists)
      if (l->items().size() != 10) return false;
    return true;
  }));
  EXPECT_EQ(backendReads("/records/" + connectionId), 1u);
}

TEST_F(LibraryList, AConnectionThatCannotBeReadSaysSoWithTheBackendsMessage) {
  serve({.count = 10, .pageSize = 50});
  // Read before the connection is deleted, so the list starts from a good library record and only
  // its connection is missing.
  LibraryRecord films = read(library("Films", "top"));
  server.deleteRecord("connection", connectionId);
  LibraryListState state(source, films, {}, false, queries);
  ASSERT_TRUE(pumpUntil([&] { return state.connection().hasError(); }));
  EXPECT_EQ(state.connectionFailureText(), "Something went wrong while loading library\nThe requested resource wasn't found.");
  EXPECT_FALSE(state.service());
  // Without a connection there is no client, and without a client no items query: itemsState() is
  // null here, not an error state, so it must be checked before use.
  EXPECT_EQ(state.itemsState(), nullptr);

  // A type this program cannot serve: the client cannot be built.
  std::string otherType = server.insertRecord("connection_type", {{"title", "T"}, {"icon", "e001"}, {"type", "telegram"}})["id"];
  std::string other = server.insertRecord("connection", {{"title", "T"}, {"type", otherType}, {"config", Json::object()}, {"user", userId}})["id"];
  LibraryListState unsupported(source, read(library("Chats", "top", other)), {}, false, queries);
  // Here the failure comes from building the client, not from reading the connection, so it shows
  // in serviceError().
  ASSERT_TRUE(pumpUntil([&] { return bool(unsupported.serviceError()); }));
  EXPECT_EQ(*unsupported.serviceError(), "Error Connection is not supported");
}

TEST_F(LibraryList, ChoosingAFilterReKeysTheItemsAndRemovingItReturnsToTheFirstPages) {
  serve({.count = 30, .pageSize = 50});
  std::string id = library("Films", "top");
  auto state = list(id, true, {{"search", "Item 1"}});
  ASSERT_TRUE(pumpUntil([&] { return state->offeredFilters() && !state->items().empty(); }));
  ASSERT_EQ(state->offeredFilters()->size(), 3u);
  EXPECT_EQ((*state->offeredFilters())[0].title, "genre");
  std::string plain = state->itemsKey();
  // The library's own filters are part of the key, percent-encoded, and chosen ones are appended
  // after them. A different key means separate pages in the cache.
  EXPECT_EQ(plain, "loadLibrary" + id + "&search=Item%201");
  size_t shown = state->items().size();  // Item 1, 10..19

  state->setChosenFilters({{"genre", "Action"}});
  EXPECT_EQ(state->itemsKey(), plain + "&genre=Action");
  // Right after the change the new key may have no items yet, so an empty list does not count as
  // the filtered one.
  ASSERT_TRUE(pumpUntil([&] { return state->items().size() != shown && !state->items().empty(); }));
  for (const auto& m : state->items()) EXPECT_EQ(m.genres, std::vector<std::string>{"Action"});
  EXPECT_NE(addon.paths().back().find("search=Item%201&genre=Action&skip=0.json"), std::string::npos);

  size_t requests = addon.paths().size();
  state->setChosenFilters({});
  EXPECT_EQ(state->itemsKey(), plain);
  // The loop has not been pumped since the filter was removed, so these items can only come from
  // what `queries` kept.
  EXPECT_EQ(state->items().size(), shown) << "the first query's pages come back from the cache";
  EXPECT_EQ(addon.paths().size(), requests);
}

}  // namespace
}  // namespace korvel
