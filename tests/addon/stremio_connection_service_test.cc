// The add-on client against add-on stand-ins on 127.0.0.1: the URLs it asks, the rules that
// choose the add-ons, and what it makes of their answers.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/features/connection/stremio_connection_service.h"
#include "app/features/doc_viewer/torrent/magnet.h"
#include "app/features/item/stream_list_state.h"
#include "peers/addon/addon_stand_in.h"
#include "platform/core/async.h"
#include "tests/addon/addon_test_support.h"

using namespace korvel;
using namespace korvel::testing;
using korvel::peers::AddonStandIn;
using korvel::peers::Reply;

namespace {

// The entries are bare names with no types or idPrefixes of their own, so a manifest built from
// them is matched by the lists at its top level. Tests that need an add-on to answer for metadata
// therefore pass "types" in the manifest's extra fields. Without it the add-on would serve
// nothing.
const Json kResources = Json::array({"catalog", "meta", "stream"});

// The manifest cache is static and keyed by URL, so it outlives a service object and even a test.
// The table of redirected manifest locations is separate and is not cleared here. The redirect
// test clears that one itself at its end.
class AddonClient : public ::testing::Test {
 protected:
  // Ports are reused between tests; the cache must not carry a manifest across them.
  void SetUp() override { StremioConnectionService::manifestCache().clear(); }
};

// The type is fixed to movie. Where a test needs a series, or an element with a field missing, it
// writes the object out in place.
Json metaOf(const std::string& id, const std::string& name) { return {{"id", id}, {"type", "movie"}, {"name", name}}; }

// An item without a name still yields an entry, "?", so the comparison also checks the number and
// position of items, not just the names that happen to be present.
std::vector<std::string> namesOf(const PagePaginatedResult& page) {
  std::vector<std::string> out;
  for (const auto& m : page.items) out.push_back(m.name.value_or("?"));
  return out;
}

}  // namespace

// The catalog entry carries the add-on's URL itself, so the service is built with no add-ons of
// its own. No readable manifest declares this catalog's extras here, and skip is sent all the
// same. When a manifest does list the catalog without skip, the skip part is dropped, as
// CatalogsAreAskedWithTheExtrasTheyDeclare checks.
TEST_F(AddonClient, CatalogUrlsCarryTheFiltersThenTheSkip) {
  AddonStandIn addon;
  // Whatever path is asked gets an empty catalog, so a wrongly built URL shows up as a failed path
  // comparison rather than as an exception from a 404.
  addon.setFallback([](const peers::SeenRequest&) { return Reply::json({{"metas", Json::array()}}); });
  struct Case {
    std::string manifestPath;  // the configured URL's path
    std::vector<ConnectionFilterItem> filters;
    int64_t page;
    // The whole path as it goes over the wire: filters in the order given, joined by "&", then
    // skip, then ".json". In the third filter case "é" becomes its two UTF-8 bytes %C3%A9, while a
    // space, "&", "/" and "?" become %20, %26, %2F and %3F. The characters -_.!~*'() stay as they
    // are, as in JavaScript's encodeURIComponent.
    std::string expected;
  } cases[] = {
      {"/manifest.json", {}, 0, "/catalog/movie/top/skip=0.json"},
      {"/manifest.json", {{"genre", "Sci-Fi"}}, 0, "/catalog/movie/top/genre=Sci-Fi&skip=0.json"},
      {"/manifest.json", {{"search", "star wars"}}, 0, "/catalog/movie/top/search=star%20wars&skip=0.json"},
      // Values are URI components; titles go as they are; numbers by their text form.
      {"/manifest.json",
       {{"search", "Caf\u00e9 & co/1?"}, {"year", 1999}, {"odd", "-_.!~*'()"}},
       0,
       "/catalog/movie/top/search=Caf%C3%A9%20%26%20co%2F1%3F&year=1999&odd=-_.!~*'()&skip=0.json"},
      // A URL that does not end in /manifest.json is the base itself.
      {"/cfg%7B%7D/addon", {}, 0, "/cfg%7B%7D/addon/catalog/movie/top/skip=0.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    addon.clearRequests();
    // Paging state lives in the service, so a new one per case makes page 0 a true first read.
    auto service = serviceOf({});
    auto page = blockOn(service.getItems(libraryOf({catalogEntry(addon.baseUrl() + c.manifestPath, "movie", "top")}),
                                         c.filters, c.page));
    EXPECT_EQ(catalogPaths(addon), std::vector<std::string>{c.expected});
    EXPECT_EQ(page.currentPage, c.page);
    // The protocol's answer gives no total, so the count stays 0 and a reader finds the end by
    // reaching an empty page.
    EXPECT_EQ(page.totalPages, 0);
  }
}

namespace {

// Reads pages 0, 1, ... until one comes back empty (at most `limit`).
std::vector<PagePaginatedResult> readAllPages(StremioConnectionService& service, const LibraryRecord& library,
                                              size_t limit = 12) {
  std::vector<PagePaginatedResult> pages;
  // With the default limit the pages asked are 0 to 11. The bound matters when the paging is
  // broken: a catalog that never ends would otherwise hang the test instead of failing it.
  for (int64_t page = 0; page < int64_t(limit); ++page) {
    // All pages must go through the same service, because it remembers how far each catalog has
    // been read and which items were already shown.
    pages.push_back(blockOn(service.getItems(library, {}, page)));
    // The empty page is stored before the loop stops, which is why the expected sizes in the tests
    // end in 0.
    if (pages.back().items.empty()) break;
  }
  return pages;
}

// Comparing sizes in one vector checks the number of pages as well: a list that ends too early or
// too late differs in length.
std::vector<size_t> sizesOf(const std::vector<PagePaginatedResult>& pages) {
  std::vector<size_t> out;
  for (const auto& p : pages) out.push_back(p.items.size());
  return out;
}

}  // namespace

// The next skip is the last one plus the number of items the answer held, not the page number
// times a fixed size. With 120 items in pages of 50 the skips are 0, 50, 100 and, after a last
// page of 20, 120. A short page does not end the list; an answer with nothing new does.
TEST_F(AddonClient, EachCatalogIsPagedByWhatItSentAndEndsWhenAPageBringsNothingNew) {
  struct Case {
    const char* label;
    size_t total, pageSize;
    // Such a catalog answers with the same first page whatever skip it gets. Of 300 items only the
    // first 100 can be reached: skip=100 brings the same ids again, so page 1 is empty and the
    // reading stops rather than looping.
    bool ignoresSkip;
    std::vector<std::string> asked;  // the skips sent, in order
    std::vector<size_t> sizes;       // items per page, the last one empty
  } cases[] = {
      {"pages of 50", 120, 50, false, {"0", "50", "100", "120"}, {50, 50, 20, 0}},
      {"pages of 100", 250, 100, false, {"0", "100", "200", "250"}, {100, 100, 50, 0}},
      {"ignores skip", 300, 100, true, {"0", "100"}, {100, 0}},
      {"empty catalog", 0, 100, false, {"0"}, {0}},
      {"one page large enough to be read on a worker", 6000, 6000, false, {"0", "6000"}, {6000, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    AddonStandIn addon;
    addon.serveCatalog("movie", "top", c.total, c.pageSize, c.ignoresSkip);
    auto service = serviceOf({});
    auto library = libraryOf({catalogEntry(addon.manifestUrl(), "movie", "top")});
    auto pages = readAllPages(service, library);
    EXPECT_EQ(sizesOf(pages), c.sizes);
    std::vector<std::string> asked;
    // Cuts out the digits between "skip=" and ".json", which are five characters each, hence the 5
    // and the 10. For "/catalog/movie/top/skip=50.json" the length is 31 and "skip=" starts at 19,
    // so 31 - 19 - 10 leaves the two characters "50".
    for (const auto& path : catalogPaths(addon)) asked.push_back(path.substr(path.find("skip=") + 5, path.size() - path.find("skip=") - 10));
    EXPECT_EQ(asked, c.asked);
    // Shared by all pages of the case, so an id that returns on a later page is caught as well as
    // one repeated within a page.
    std::set<std::string> ids;
    for (const auto& p : pages)
      for (const auto& m : p.items) EXPECT_TRUE(ids.insert(m.id).second) << m.id << " shown twice";
    // Together with the check for repeats this shows that nothing was skipped over: the number of
    // different ids equals what the catalog could deliver.
    EXPECT_EQ(ids.size(), c.ignoresSkip ? c.pageSize : c.total);
    // A page after the end asks nothing more.
    addon.clearRequests();
    // The empty page is already counted in pages.size(), so this asks for the page after it. With
    // four pages read, 0 to 3, it asks for page 4.
    EXPECT_TRUE(blockOn(service.getItems(library, {}, int64_t(pages.size()))).items.empty());
    // The service has to remember that the catalog ended. If it forgot, scrolling at the end of a
    // list would send a request each time.
    EXPECT_TRUE(addon.requests().empty());
  }
}

// Page 0 shows tt0 to tt29 from the first catalog, and the second one's tt0 to tt19 are dropped as
// repeats. Page 1 reads tt20 to tt39 from the second, of which ten are new. Page 2 brings tt40 to
// tt59 and page 3 nothing, which gives 30, 10, 20, 0.
TEST_F(AddonClient, PagingDropsItemsShownByAnotherCatalogButKeepsThatCatalogGoing) {
  AddonStandIn first, second;
  first.serveCatalog("movie", "top", 30, 100);
  second.serveCatalog("movie", "new", 60, 20);  // the same ids: tt0 ... tt59
  auto service = serviceOf({});
  auto library = libraryOf({catalogEntry(first.manifestUrl(), "movie", "top"),
                            catalogEntry(second.manifestUrl(), "movie", "new")});
  auto pages = readAllPages(service, library);
  EXPECT_EQ(sizesOf(pages), (std::vector<size_t>{30, 10, 20, 0}));
  EXPECT_EQ(pages[1].items.front().id, "tt30");
  // The first catalog ends with the empty answer at skip=30 and is left alone on pages 2 and 3,
  // while the other one goes on.
  EXPECT_EQ(catalogPaths(first), (std::vector<std::string>{"/catalog/movie/top/skip=0.json", "/catalog/movie/top/skip=30.json"}));
  // The skip grows by the 20 items received, dropped ones included. Had it grown by the items
  // shown, page 1 would have asked skip=0 again and made no progress.
  EXPECT_EQ(catalogPaths(second), (std::vector<std::string>{"/catalog/movie/new/skip=0.json", "/catalog/movie/new/skip=20.json",
                                                      "/catalog/movie/new/skip=40.json", "/catalog/movie/new/skip=60.json"}));
  // A page on which a catalog brings only what another one showed reads on, rather than come back
  // empty and end the list.
  AddonStandIn a, b;
  // The sizes are chosen so that two answers in a row hold nothing new. On page 1 the first
  // catalog is at its end, and the second gives tt10 to tt19, then tt20 to tt29, all shown
  // already, so it is read once more at skip=30 for tt30 to tt39.
  a.serveCatalog("movie", "top", 30, 100);
  b.serveCatalog("movie", "new", 50, 10);
  auto overlapping = libraryOf({catalogEntry(a.manifestUrl(), "movie", "top"), catalogEntry(b.manifestUrl(), "movie", "new")});
  // A new service keeps the paging of the first half out of this one.
  auto fresh = serviceOf({});
  pages = readAllPages(fresh, overlapping);
  EXPECT_EQ(sizesOf(pages), (std::vector<size_t>{30, 10, 10, 0}));
  EXPECT_EQ(pages[1].items.front().id, "tt30");
  // The page number is the one that was asked for, even though page 1 took several requests to the
  // same catalog.
  EXPECT_EQ(pages[2].currentPage, 2);
  // The same page (and type) twice on one page counts once.
  AddonStandIn doubled;
  // Items are told apart by id and type together. Of the three with id "a" the first movie wins,
  // "A again" is dropped as its repeat, and the series with the same id stays.
  doubled.replyJson("/catalog/movie/top/skip=0.json",
                    {{"metas", {metaOf("a", "A"), metaOf("a", "A again"), {{"id", "a"}, {"type", "series"}, {"name", "A show"}}}}});
  auto both = blockOn(service.getItems(libraryOf({catalogEntry(doubled.manifestUrl(), "movie", "top")}), {}, 0));
  EXPECT_EQ(namesOf(both), (std::vector<std::string>{"A", "A show"}));
}

TEST_F(AddonClient, APageAskedOutOfOrderOrAgainAfterAFailureReadsTheSameItems) {
  AddonStandIn addon;
  addon.serveCatalog("movie", "top", 500, 100);
  auto library = libraryOf({catalogEntry(addon.manifestUrl(), "movie", "top")});
  auto fresh = serviceOf({});
  // Page 2 is the first thing this service is asked. Skips depend on what earlier pages held, yet
  // the result must be the same as after reading pages 0 and 1: the items from tt200 on.
  auto third = blockOn(fresh.getItems(library, {}, 2));
  ASSERT_EQ(third.items.size(), 100u);
  EXPECT_EQ(third.items.front().id, "tt200");
  EXPECT_EQ(third.currentPage, 2);

  // A failed page leaves the paging where it was; asking again reads it.
  auto service = serviceOf({});
  // Reading page 0 first puts the catalog at skip=100, which is the request that is made to fail
  // next.
  blockOn(service.getItems(library, {}, 0));
  addon.reply("/catalog/movie/top/skip=100.json", Reply{502, "<html>Bad gateway</html>", "text/html"});
  // The failure must surface as an exception. An empty page in its place would look like the end
  // of the catalog and cut the list short.
  EXPECT_THROW(blockOn(service.getItems(library, {}, 1)), AddonFailure);
  // The replacement answer holds the same hundred ids the generated catalog has at this skip,
  // tt100 to tt199. They carry no name, which an item may lack.
  Json retried = Json::array();
  for (int i = 100; i < 200; ++i) retried.push_back({{"id", "tt" + std::to_string(i)}, {"type", "movie"}});
  addon.replyJson("/catalog/movie/top/skip=100.json", {{"metas", retried}});
  EXPECT_EQ(blockOn(service.getItems(library, {}, 1)).items.front().id, "tt100");
  // Page 2 is asked at skip=200, so the failed attempt was not counted as progress, nor was the
  // page counted twice.
  EXPECT_EQ(blockOn(service.getItems(library, {}, 2)).items.front().id, "tt200");
  // Page 0 starts again from the first item.
  addon.clearRequests();
  // Asking page 0 resets the position and the set of shown items for this list. Without the reset
  // tt0 would be dropped as already shown. The answers are fetched again rather than kept, as the
  // two recorded requests show.
  EXPECT_EQ(blockOn(service.getItems(library, {}, 0)).items.front().id, "tt0");
  EXPECT_EQ(blockOn(service.getItems(library, {}, 1)).items.front().id, "tt100");
  EXPECT_EQ(catalogPaths(addon), (std::vector<std::string>{"/catalog/movie/top/skip=0.json", "/catalog/movie/top/skip=100.json"}));
  // Other filters page on their own.
  addon.clearRequests();
  // The same library with a filter starts at skip=0, although without the filter it has already
  // been read up to page 1.
  blockOn(service.getItems(library, {{"genre", "Drama"}}, 0));
  EXPECT_EQ(catalogPaths(addon), std::vector<std::string>{"/catalog/movie/top/genre=Drama&skip=0.json"});
}

// Three elements arrive and two are shown. The next request must say skip=3, because the add-on
// counts what it sent; skip=2 would bring the third element again.
TEST_F(AddonClient, UnreadableMetasAreLeftOutAndStillCountTowardTheNextSkip) {
  AddonStandIn addon;
  // The second element lacks its type and cannot be read. The third has a number as its runtime,
  // which is accepted and must not cost the item.
  Json metas = Json::array({metaOf("tt1", "One"), {{"id", "tt2"}}, {{"id", "tt3"}, {"type", "movie"}, {"runtime", 95}, {"name", "Three"}}});
  addon.replyJson("/catalog/movie/top/skip=0.json", {{"metas", metas}});
  addon.replyJson("/catalog/movie/top/skip=3.json", {{"metas", {metaOf("tt4", "Four")}}});
  auto service = serviceOf({});
  auto library = libraryOf({catalogEntry(addon.manifestUrl(), "movie", "top")});
  ::testing::internal::CaptureStdout();
  auto first = blockOn(service.getItems(library, {}, 0));
  // The captured text is taken right after the call, before another call could print into it.
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(namesOf(first), (std::vector<std::string>{"One", "Three"}));
  // The index in the message counts from 0 in the list as received, so [1] is the element with id
  // tt2. The exact comparison also fails if the readable items cause any output.
  EXPECT_EQ(printed, "Left out an unreadable element: \"metas\"[1]: \"type\": missing\n") << "one line for the one left out";
  EXPECT_EQ(namesOf(blockOn(service.getItems(library, {}, 1))), std::vector<std::string>{"Four"});
}

TEST(AddonBaseUrl, DropsEveryManifestSuffixOnlyWhenItEndsWithOne) {
  EXPECT_EQ(StremioConnectionService::_getAddonBaseURL("http://a/x/manifest.json"), "http://a/x");
  EXPECT_EQ(StremioConnectionService::_getAddonBaseURL("http://a/manifest.json/b/manifest.json"), "http://a/b");
  EXPECT_EQ(StremioConnectionService::_getAddonBaseURL("http://a/manifest.json/b"), "http://a/manifest.json/b");
  // A trailing slash is kept, so the base is not tidied beyond removing the manifest name.
  EXPECT_EQ(StremioConnectionService::_getAddonBaseURL("http://a/x/"), "http://a/x/");
  // The query is not part of the base; resources go before it and carry it.
  EXPECT_EQ(StremioConnectionService::_getAddonBaseURL("http://a/x/manifest.json?k=1"), "http://a/x");
  // The query is passed on in its own spelling: %2F is neither decoded nor encoded a second time.
  // The fragment "#top" is dropped, since it is never part of an HTTP request.
  EXPECT_EQ(StremioConnectionService::_addonResourceURL("http://a/x/manifest.json?k=1&m=%2F#top", "/meta/movie/tt1.json"),
            "http://a/x/meta/movie/tt1.json?k=1&m=%2F");
  // An empty query leaves no bare "?" at the end of the resource's URL.
  EXPECT_EQ(StremioConnectionService::_addonResourceURL("http://a/x?", "/meta/movie/tt1.json"), "http://a/x/meta/movie/tt1.json");
}

TEST_F(AddonClient, ItemsOfEveryEntryInOrderWithHasMoreFromTheLast) {
  AddonStandIn first, second;
  // The first entry says there is more and the second says nothing. The page's flag must then be
  // false, which shows that the entries are not combined with "or".
  first.replyJson("/catalog/movie/top/skip=0.json", {{"metas", {metaOf("a1", "A1"), metaOf("a2", "A2")}}, {"hasMore", true}});
  second.replyJson("/catalog/series/pop/skip=0.json",
                   {{"metas", {{{"id", "b1"}, {"type", "series"}, {"name", "B1"}}}}});
  auto service = serviceOf({});
  auto library = libraryOf({catalogEntry(first.manifestUrl(), "movie", "top"),
                            catalogEntry(second.manifestUrl(), "series", "pop")});
  auto page = blockOn(service.getItems(library, {}, 0));
  EXPECT_EQ(namesOf(page), (std::vector<std::string>{"A1", "A2", "B1"}));
  EXPECT_EQ(page.hasMore, false);  // absent in the last answer

  // No "metas" counts as none; hasMore follows the last entry.
  second.replyJson("/catalog/series/pop/skip=0.json", {{"hasMore", true}});
  // The same service can be used again after the answer was changed, because page 0 restarts the
  // paging and asks both add-ons afresh.
  page = blockOn(service.getItems(library, {}, 0));
  EXPECT_EQ(namesOf(page), (std::vector<std::string>{"A1", "A2"}));
  EXPECT_EQ(page.hasMore, true);

  // A body that cannot be read fails the whole call, items of earlier entries included.
  second.reply("/catalog/series/pop/skip=0.json", Reply{200, "<html>busy</html>", "text/html"});
  // The first entry still answers properly here. Handing over its items alone would pass a broken
  // list off as a complete one.
  EXPECT_ANY_THROW(blockOn(service.getItems(library, {}, 0)));
  // A config that is not a list of JSON texts fails before anything is asked.
  first.clearRequests();
  // The one config element is a JSON object, where the service expects a string that contains
  // JSON, as catalogEntry makes it. Only the nesting differs, so this fails on form and not on
  // content.
  auto broken = LibraryRecord("lib2", "1", "x", {"video"}, Json::array({Json{{"addon", first.manifestUrl()}}}), "c", "s");
  EXPECT_THROW(blockOn(service.getItems(broken, {}, 0)), FormatError);
  // All config entries have to be read before the first request, or a later bad entry would leave
  // work half done.
  EXPECT_TRUE(first.requests().empty());
}

TEST_F(AddonClient, BodiesAreDecodedByTheirCharsetOrAsUtf8WhenTheyAreUtf8) {
  AddonStandIn addon;
  // The accented letters make the encodings differ: "é" is the single byte E9 in Latin-1 and the
  // pair C3 A9 in UTF-8. E9 followed by a space is not valid UTF-8, which is how a body without a
  // charset can be recognised as Latin-1.
  Json page = {{"metas", {metaOf("m1", "Caf\u00e9 \u00e0 la carte")}}};
  struct Case {
    const char* label;
    Reply reply;
  } cases[] = {
      {"latin-1 named", Reply::latin1Json(page, true)},
      {"latin-1, no charset", Reply::latin1Json(page, false)},
      {"utf-8 named", Reply{200, page.dump(), "application/json; charset=UTF-8"}},
      {"unknown charset", Reply{200, peers::toLatin1(page.dump()), "application/json; charset=x-unheard-of"}},
      {"utf-8, no charset", Reply{200, page.dump(), "application/json"}},
      {"utf-8 with a byte-order mark", Reply{200, "\xEF\xBB\xBF" + page.dump(), "application/json"}},
  };
  auto service = serviceOf({});
  auto library = libraryOf({catalogEntry(addon.manifestUrl(), "movie", "top")});
  // The expected text is the same for all the replies. An unknown charset name falls back to
  // Latin-1 for bytes that are not UTF-8, and a leading byte-order mark must be removed or the
  // JSON would not parse.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    addon.reply("/catalog/movie/top/skip=0.json", c.reply);
    auto result = blockOn(service.getItems(library, {}, 0));
    EXPECT_EQ(namesOf(result), std::vector<std::string>{"Caf\u00e9 \u00e0 la carte"});
  }
}

TEST_F(AddonClient, FiltersComeFromTheMatchingCatalogAndFailuresKeepWhatWasFound) {
  AddonStandIn good, bad;
  // The catalog is found by type and id together. The second one shares just the id and the third
  // just the type with the entry asked for, so their extras would show up if either half of the
  // match were missing. Skip has an empty option list, which counts as free text like search.
  Json catalogs = Json::array({
      {{"type", "movie"}, {"id", "top"}, {"extra", {{{"name", "genre"}, {"options", {"Drama", "Sci-Fi"}}}, {{"name", "search"}}, {{"name", "skip"}, {"options", Json::array()}}}}},
      {{"type", "series"}, {"id", "top"}, {"extra", {{{"name", "not-for-movies"}}}}},
      {{"type", "movie"}, {"id", "other"}, {"extra", {{{"name", "not-this-catalog"}}}}},
  });
  good.setManifest(manifestJson("good", "Good", kResources, {{"catalogs", catalogs}}));
  bad.reply("/manifest.json", Reply{500, "<html>oops</html>", "text/html"});
  auto service = serviceOf({});
  // The third entry exists only to show where the gathering stops. It would add "not-this-catalog"
  // if the service went on after the failing add-on, while the filters of the first entry are
  // returned without an exception.
  auto filters = blockOn(service.getFilters(libraryOf({catalogEntry(good.manifestUrl(), "movie", "top"),
                                                       catalogEntry(bad.manifestUrl(), "movie", "top"),
                                                       catalogEntry(good.manifestUrl(), "movie", "other")})));
  std::vector<ConnectionFilter> expected = {
      {"genre", ConnectionFilterType::options, std::vector<Json>{"Drama", "Sci-Fi"}},
      {"search", ConnectionFilterType::text, std::nullopt},
      {"skip", ConnectionFilterType::text, std::nullopt},
  };
  EXPECT_EQ(filters, expected);  // the broken add-on stopped the gathering
  // A manifest without catalogs gives nothing for its entry.
  AddonStandIn bare;
  bare.setManifest(manifestJson("bare", "Bare", kResources));
  EXPECT_TRUE(blockOn(service.getFilters(libraryOf({catalogEntry(bare.manifestUrl(), "movie", "top")}))).empty());
  // A config that cannot be parsed is treated differently from an add-on that fails: it throws
  // instead of returning what was found.
  EXPECT_THROW(blockOn(service.getFilters(libraryOf({"not json"}))), FormatError);
}

TEST_F(AddonClient, ManifestsAreFetchedOncePerUrlAndOnlyReadOnesAreCached) {
  AddonStandIn addon;
  addon.setManifest(manifestJson("a", "A", kResources));
  // The function is static, so the single request for three calls is the work of the shared cache
  // and not of one service object.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(blockOn(StremioConnectionService::_getManifest(addon.manifestUrl())).id, "a");
  EXPECT_EQ(addon.count("/manifest.json"), 1u);
  // The cache holds the manifest as JSON text under the URL as configured, not the parsed object.
  EXPECT_EQ(StremioConnectionService::manifestCache().at(addon.manifestUrl()), manifestJson("a", "A", kResources).dump());
  // Another spelling of the same add-on is another key.
  blockOn(StremioConnectionService::_getManifest(addon.manifestUrl() + "?v=2"));
  EXPECT_EQ(addon.count("/manifest.json"), 2u);

  // An error page once, a manifest later: the add-on works again without a restart.
  addon.reply("/broken/manifest.json", Reply{503, "Service Unavailable", "text/plain"});
  std::string broken = addon.baseUrl() + "/broken/manifest.json";
  // Asked twice on purpose: if the failure were cached, the second call would not reach the add-on
  // and the count at the end would be lower.
  EXPECT_ANY_THROW(blockOn(StremioConnectionService::_getManifest(broken)));
  EXPECT_ANY_THROW(blockOn(StremioConnectionService::_getManifest(broken)));
  EXPECT_EQ(StremioConnectionService::manifestCache().count(broken), 0u);
  addon.replyJson("/broken/manifest.json", manifestJson("b", "B", kResources));
  EXPECT_EQ(blockOn(StremioConnectionService::_getManifest(broken)).id, "b");
  EXPECT_EQ(blockOn(StremioConnectionService::_getManifest(broken)).id, "b");
  // Two failed attempts and one good one make three. The last call was answered from the cache.
  EXPECT_EQ(addon.count("/broken/manifest.json"), 3u);
  // Nor is a refused connection remembered.
  std::string unreachable = "http://127.0.0.1:1/manifest.json";
  EXPECT_ANY_THROW(blockOn(StremioConnectionService::_getManifest(unreachable)));
  EXPECT_EQ(StremioConnectionService::manifestCache().count(unreachable), 0u);
}

TEST_F(AddonClient, AManifestQueryIsCarriedOnEveryRequest) {
  AddonStandIn addon;
  Json resources = Json::array({"catalog", {{"name", "meta"}, {"idPrefixes", {"tt"}}}, {{"name", "stream"}, {"types", {"movie"}}}});
  addon.setFallback([&](const peers::SeenRequest& r) -> std::optional<Reply> {
    // The comparison is with the raw query. A request that lost it, or had %20 turned into a space
    // or "+", finds no answer and makes the test fail at that call.
    if (r.query != "key=s%20cret&lang=en") return std::nullopt;
    if (r.path == "/u/manifest.json") return Reply::json(manifestJson("q", "Q", resources, {{"types", {"movie"}}}));
    if (r.path == "/u/catalog/movie/top/skip=0.json") return Reply::json({{"metas", {metaOf("tt1", "One")}}});
    if (r.path == "/u/meta/movie/tt1.json") return Reply::json({{"meta", metaOf("tt1", "One in full")}});
    if (r.path == "/u/stream/movie/tt1.json") return Reply::json({{"streams", {{{"name", "S"}, {"url", "http://x/1"}}}}});
    return std::nullopt;
  });
  std::string manifestUrl = addon.baseUrl() + "/u/manifest.json?key=s%20cret&lang=en";
  auto service = serviceOf({manifestUrl});
  EXPECT_EQ(namesOf(blockOn(service.getItems(libraryOf({catalogEntry(manifestUrl, "movie", "top")}), {}, 0))),
            std::vector<std::string>{"One"});
  auto full = blockOn(service.getItemById(Meta("tt1", "movie")));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->name, "One in full");
  std::vector<StreamEvent> events;
  blockOn(service.getStreams(Meta("tt1", "movie"), recordInto(events), std::nullopt));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].titles, std::vector<std::string>{"S"});
  for (const auto& r : addon.requests()) EXPECT_EQ(r.query, "key=s%20cret&lang=en") << r.path;
  // One each for the manifest, catalog, meta and stream. A fifth would mean that the manifest was
  // fetched again instead of being taken from the cache.
  EXPECT_EQ(addon.requests().size(), 4u);
}

// A resource must have the right name, then a matching type, then a matching id prefix. The two
// lists differ when absent: without types anywhere nothing is served, without idPrefixes each id
// is. The resource's own list replaces the manifest's and is not merged with it, so a meta
// resource for series refuses movies even if the manifest names both.
TEST(AddonResourceMatching, OneRuleForCatalogMetaStreamAndSubtitles) {
  // The manifests go through the JSON reader, so the cases also cover how it reads plain names,
  // objects and the idPrefix spelling.
  auto manifest = [](Json resources, Json extra) {
    return StremioManifest::fromJson(manifestJson("m", "M", std::move(resources), std::move(extra)));
  };
  const Json plain = Json::array({"catalog", "meta", "stream", "subtitles"});
  // Used as the manifest's top-level lists. Cases with object resources set their own list against
  // it to show which one counts.
  const Json movieTt = {{"types", {"movie", "series"}}, {"idPrefixes", {"tt"}}};
  struct Case {
    const char* label;
    Json resources;
    Json manifestExtra;
    const char* resource;
    const char* type;
    // Catalogs are matched without an id. The prefix check is then left out, which is why a
    // catalog of a listed type is served even though the manifest restricts ids to "tt".
    std::optional<std::string> id;
    bool served;
  } cases[] = {
      {"not listed", Json::array({"catalog", "stream"}), movieTt, "meta", "movie", "tt1", false},
      {"no types anywhere", plain, Json::object(), "meta", "movie", "tt1", false},
      {"no idPrefixes: every id", plain, {{"types", {"movie"}}}, "meta", "movie", "anything:1", true},
      {"no idPrefixes: every id, streams too", plain, {{"types", {"movie"}}}, "stream", "movie", "x", true},
      {"manifest prefixes", plain, movieTt, "subtitles", "series", "tt1:1:1", true},
      {"manifest prefixes miss", plain, movieTt, "meta", "movie", "kitsu:1", false},
      {"type not served", plain, movieTt, "stream", "channel", "tt1", false},
      {"object types win over the manifest's", Json::array({{{"name", "meta"}, {"types", {"series"}}}}), movieTt,
       "meta", "movie", "tt1", false},
      {"object types serve their own", Json::array({{{"name", "meta"}, {"types", {"series"}}}}), movieTt, "meta",
       "series", "tt1", true},
      {"object prefixes win over the manifest's", Json::array({{{"name", "stream"}, {"idPrefixes", {"kitsu"}}}}),
       movieTt, "stream", "movie", "tt1", false},
      {"object prefixes serve their own", Json::array({{{"name", "stream"}, {"idPrefixes", {"kitsu"}}}}), movieTt,
       "stream", "movie", "kitsu:5", true},
      {"an empty object list means every id", Json::array({{{"name", "meta"}, {"idPrefixes", Json::array()}}}),
       movieTt, "meta", "movie", "x1", true},
      {"idPrefix as a second spelling", Json::array({{{"name", "meta"}, {"idPrefix", {"yt"}}}}), movieTt, "meta",
       "movie", "yt5", true},
      {"any matching resource of the name",
       Json::array({{{"name", "meta"}, {"idPrefixes", {"yt"}}}, {{"name", "meta"}, {"idPrefixes", {"tt"}}}}), movieTt,
       "meta", "movie", "tt1", true},
      {"a catalog checks its type", Json::array({{{"name", "catalog"}, {"types", {"series"}}}}), movieTt, "catalog",
       "movie", std::nullopt, false},
      {"a catalog of a listed type", plain, movieTt, "catalog", "movie", std::nullopt, true},
      {"catalogs without a catalog resource", Json::array({"meta"}),
       {{"types", {"movie"}}, {"catalogs", {{{"type", "movie"}, {"id", "top"}}}}}, "catalog", "movie", std::nullopt,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(StremioConnectionService::servesResource(manifest(c.resources, c.manifestExtra), c.resource, c.type, c.id),
              c.served);
  }
}

// The add-ons are tried one after another in the configured order. An id the add-on does not
// serve, a refused connection, a 500, a 404 and an answer with a null meta must each lead on to
// the next add-on, and the first real answer ends the search.
TEST_F(AddonClient, MetadataComesFromTheFirstAddonThatAnswersWithIt) {
  AddonStandIn other, failing, missing, empty, good, later;
  const Json movies = {{"types", {"movie"}}};
  // Its prefix does not fit tt1, so its manifest is read but the meta request is never sent.
  other.setManifest(manifestJson("o", "Other ids", kResources, {{"types", {"movie"}}, {"idPrefixes", {"kitsu"}}}));
  failing.setManifest(manifestJson("f", "Failing", kResources, movies));
  failing.reply("/meta/movie/tt1.json", Reply{500, "<html>down</html>", "text/html"});
  missing.setManifest(manifestJson("m", "Missing", kResources, movies));
  missing.replyJson("/meta/movie/tt1.json", {{"err", "not found"}}, 404);
  empty.setManifest(manifestJson("e", "Empty", kResources, movies));
  // A well-formed answer with status 200 that holds no metadata. It must not be taken as the
  // result, or the good add-on behind it would never be asked.
  empty.replyJson("/meta/movie/tt1.json", {{"meta", nullptr}});
  // No idPrefixes at all: it serves every id.
  good.setManifest(manifestJson("g", "Good", kResources, movies));
  good.replyJson("/meta/movie/tt1.json", {{"meta", metaOf("tt1", "In full")}});
  later.setManifest(manifestJson("l", "Later", kResources, movies));
  later.replyJson("/meta/movie/tt1.json", {{"meta", metaOf("tt1", "Later")}});
  std::string unreachable = "http://127.0.0.1:1/manifest.json";
  // The order of this list is what is tested: the cases that must be passed over come first, and
  // "later" stands behind the one that answers.
  auto service = serviceOf({other.manifestUrl(), unreachable, failing.manifestUrl(), missing.manifestUrl(),
                            empty.manifestUrl(), good.manifestUrl(), later.manifestUrl()});
  auto found = blockOn(service.getItemById(Meta("tt1", "movie")));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "In full");
  EXPECT_EQ(other.paths(), std::vector<std::string>{"/manifest.json"});
  for (auto* asked : {&failing, &missing, &empty}) EXPECT_EQ(asked->count("/meta/movie/tt1.json"), 1u);
  // Not even its manifest is requested, so manifests are read as the search reaches them and not
  // all in advance.
  EXPECT_TRUE(later.requests().empty());
}

TEST_F(AddonClient, MetadataNoneServedIsNoneAndAllFailedNamesThem) {
  AddonStandIn kitsu, failing, garbled;
  kitsu.setManifest(manifestJson("k", "Kitsu", kResources, {{"types", {"movie"}}, {"idPrefixes", {"kitsu"}}}));
  auto none = serviceOf({kitsu.manifestUrl()});
  // No add-on claims this id, which is an ordinary outcome and gives an empty result. An exception
  // is kept for add-ons that were asked and failed.
  EXPECT_FALSE(blockOn(none.getItemById(Meta("tt1", "movie"))));

  failing.setManifest(manifestJson("f", "Failing", kResources, {{"types", {"movie"}}}));
  failing.reply("/meta/movie/tt1.json", Reply{503, "", "text/plain"});
  garbled.setManifest(manifestJson("g", "Garbled", kResources, {{"types", {"movie"}}}));
  garbled.reply("/meta/movie/tt1.json", Reply{200, "<html>busy</html>", "text/html"});
  auto service = serviceOf({kitsu.manifestUrl(), failing.manifestUrl(), garbled.manifestUrl()});
  try {
    blockOn(service.getItemById(Meta("tt1", "movie")));
    // Reached only if nothing was thrown. Without it the test would pass silently when the
    // failures are swallowed.
    ADD_FAILURE() << "no failure";
  } catch (const AddonsFailed& e) {
    // Three add-ons are configured but two are listed. The first one did not serve the id, so it
    // was not asked for it and has not failed.
    ASSERT_EQ(e.failures().size(), 2u);
    EXPECT_EQ(e.failures()[0].addonName(), "Failing");
    // The body is empty, so the status code is all that can explain this failure to the user.
    EXPECT_NE(e.failures()[0].reason().find("503"), std::string::npos) << e.failures()[0].reason();
    EXPECT_EQ(e.failures()[1].addonName(), "Garbled");
    // The body came with status 200 but is not JSON. The wording belongs to the parser, so the
    // test only asks that there is some.
    EXPECT_FALSE(e.failures()[1].reason().empty());
  }
}

TEST_F(AddonClient, StreamsAreAskedOnceOfAnAddonWithSeveralMatchingResources) {
  AddonStandIn addon;
  // The first two stream objects both match a series with this id, and the third is for movies.
  // The add-on has one stream URL for the item, whichever of them matched.
  addon.setManifest(manifestJson("s", "S",
                                 Json::array({"catalog", {{"name", "stream"}, {"types", {"series"}}},
                                              {{"name", "stream"}, {"types", {"series"}}, {"idPrefixes", {"tt"}}},
                                              {{"name", "stream"}, {"types", {"movie"}}}})));
  // The id has colons for season and episode and goes into the path unescaped. A request with %3A
  // would not find this reply.
  addon.replyJson("/stream/series/tt0944947:1:2.json", {{"streams", {{{"name", "HD"}, {"url", "http://x/1.mp4"}}}}});
  std::vector<StreamEvent> events;
  auto service = serviceOf({addon.manifestUrl()});
  blockOn(service.getStreams(Meta("tt0944947:1:2", "series"), recordInto(events), "1"));
  // Two resources serve series with this id: asking twice would only bring the same streams again.
  EXPECT_EQ(addon.paths(), (std::vector<std::string>{"/manifest.json", "/stream/series/tt0944947:1:2.json"}));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].titles, std::vector<std::string>{"HD"});
}

TEST_F(AddonClient, StreamAnswersArriveInOrderWithFailuresThroughTheCallback) {
  const Json resources = Json::array({{{"name", "stream"}, {"types", {"movie"}}}});
  AddonStandIn missingA, full, missingB, broken;
  missingA.setManifest(manifestJson("org.a", "Addon A", resources));
  missingA.reply("/stream/movie/tt1.json", Reply{404, "{}", "application/json", 40});
  full.setManifest(manifestJson("org.full", "Full", resources));
  full.reply("/stream/movie/tt1.json",
             Reply::json({{"streams",
                           {{{"name", "One"}, {"url", "http://x/1"}},
                            {{"title", "dropped: no url, no hash"}},
                            {{"title", "Two"}, {"infoHash", "0123456789abcdef0123456789abcdef01234567"}},
                            {{"name", "Three"}, {"title", "HD"}, {"url", "http://x/3"}}}}},
                         200, 120));
  missingB.setManifest(manifestJson("org.b", "Addon B", resources));
  missingB.reply("/stream/movie/tt1.json", Reply{404, "", "text/plain", 200});
  broken.setManifest(manifestJson("org.broken", "Broken", resources));
  broken.reply("/stream/movie/tt1.json", Reply{500, "<html>down</html>", "text/html", 280});
  std::string unreachable = "http://127.0.0.1:1/manifest.json";

  std::vector<StreamEvent> events;
  size_t requestsAtFirstAnswer = 0;
  auto record = recordInto(events);
  auto callback = [&](const std::vector<StreamList>* choices, std::exception_ptr error) {
    // Checked before the event is recorded, so a size of 1 means that the refused connection has
    // been reported and the callback now brings the next answer. Counting after the recording
    // would look one event too early.
    if (events.size() == 1)  // the first answer from an add-on that was reached
      requestsAtFirstAnswer = missingA.requests().size() + full.requests().size() + missingB.requests().size() +
                              broken.requests().size();
    record(choices, error);
  };
  // Listed slowest first: the answers must still come in arrival order.
  auto service = serviceOf({broken.manifestUrl(), missingB.manifestUrl(), unreachable, full.manifestUrl(),
                            missingA.manifestUrl()});
  blockOn(service.getStreams(Meta("tt1", "movie", {.name = "Film"}), callback, std::nullopt));

  // The unreachable add-on fails first (refused at once), then the rest by latency.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_TRUE(events[0].error);
  EXPECT_EQ(events[1].message.rfind("Addon A: The add-on refused the request (404)", 0), 0u) << events[1].message;
  EXPECT_FALSE(events[2].error);
  EXPECT_EQ(events[2].titles, (std::vector<std::string>{"One", "Two", "Three HD"}));
  EXPECT_EQ(events[3].message.rfind("Addon B: The add-on refused the request (404)", 0), 0u) << events[3].message;
  EXPECT_TRUE(events[4].error);
  EXPECT_EQ(events[4].message.rfind("Broken: The add-on had a problem (500)", 0), 0u) << events[4].message;
  // A failure comes with a null list, so a callback must look at the pointer before it reads any
  // choices.
  for (size_t i : {0u, 1u, 3u, 4u}) EXPECT_EQ(events[i].list, nullptr);
  // All four reachable add-ons had been asked for streams (and their manifests) before the first
  // of them answered: the tasks run at the same time, not one after another.
  EXPECT_EQ(requestsAtFirstAnswer, 8u);
}

TEST_F(AddonClient, StreamLabelsAreRepairedWhenUtf8WasReadAsLatin1) {
  // The stream resource gives its own types, so the manifest needs no top-level list to be asked
  // for movies.
  const Json resources = Json::array({{{"name", "stream"}, {"types", {"movie"}}}});
  AddonStandIn addon;
  // UTF-8 bytes with no charset: read as Latin-1, then repaired.
  Json manifest = manifestJson("org.u", "Caf\u00e9 Streams", resources);
  addon.reply("/manifest.json", Reply{200, manifest.dump(), "application/json"});
  addon.reply("/stream/movie/tt1.json",
              Reply{200, Json{{"streams", {{{"name", "\u00dcber"}, {"title", "4K \u2014 HDR"}, {"description", "S\u00fc\u00df"}, {"url", "http://x/1"}}}}}.dump(),
                    "application/json"});
  // The callback's list is reached through a pointer, so the choice is copied out for the checks
  // after the call.
  std::optional<StreamList> first;
  auto service = serviceOf({addon.manifestUrl()});
  blockOn(service.getStreams(
      Meta("tt1", "movie", {.name = "Film"}),
      [&](const std::vector<StreamList>* choices, std::exception_ptr) {
        if (choices && !choices->empty()) first = choices->front();
      },
      std::nullopt));
  ASSERT_TRUE(first);
  // The dash is outside Latin-1, so this label also shows that the text handling copes with
  // characters of more than one byte and does not harm those that were right.
  EXPECT_EQ(first->title, "\u00dcber 4K \u2014 HDR");
  EXPECT_EQ(first->description, "S\u00fc\u00df");
  // The source's label comes from the manifest and not from the stream answer, so both bodies have
  // to be decoded properly.
  EXPECT_EQ(first->streamSource.title, "Caf\u00e9 Streams");
  EXPECT_EQ(first->streamSource.id, "org.u");
}

TEST(AddonTextRepair, UndoesLatin1ReadingOfUtf8Only) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {"Caf\u00c3\u00a9", "Caf\u00e9"},                 // UTF-8 bytes read as Latin-1
      {"\u00e2\u0080\u0094 dash", "\u2014 dash"},       // a three-byte character
      {"Caf\u00e9", "Caf\u00e9"},                       // real Latin-1 text: its bytes are not UTF-8
      {"Caf\u00c3\u00a9 \u2014", "Caf\u00c3\u00a9 \u2014"},  // a character above U+00FF: left alone
      {"", ""},
  };
  // Each character is taken as one byte and the bytes are read as UTF-8; the result is used only
  // if that succeeds. U+00C3 U+00A9 gives C3 A9, which is "é". A lone "é" gives E9, which is not
  // valid UTF-8, so the text stays. A character above U+00FF has no such byte, and then the whole
  // string stays, the repairable part included.
  for (const auto& c : cases) EXPECT_EQ(addon_text::repairLatin1(c.in), c.out) << c.in;
}

TEST(AddonStreamChoice, LabelsSourcesAndTheTorrentWinsRule) {
  // The name is deliberately misread UTF-8, so the comparison of the source below also proves that
  // the add-on's name is repaired.
  auto manifest = StremioManifest::fromJson(manifestJson("org.m", "Caf\u00c3\u00a9 Add-on", Json::array({"stream"})));
  const std::string hash = "0123456789abcdef0123456789abcdef01234567";
  struct Case {
    const char* label;
    Json stream;
    std::optional<std::string> itemName;
    std::optional<std::string> season;
    // True when the stream offers nothing to play, in which case no choice is made and the
    // remaining fields are not looked at.
    bool dropped;
    // The line in the list of choices: name and title joined by a space, whichever one exists, or
    // "No title".
    std::string title;
    // The title of what is played. The item's name comes first, then the stream's own title, then
    // "No title", and a season adds " S" and its number. Without any names and with season 2 this
    // gives "No title S2".
    std::string displayName;
    bool torrent;
  } cases[] = {
      {"name and title", {{"name", "Addon"}, {"title", "1080p"}, {"url", "u"}}, "Show", std::nullopt, false, "Addon 1080p", "Show", false},
      {"name only", {{"name", "4K"}, {"url", "u"}}, "Show", std::nullopt, false, "4K", "Show", false},
      {"title only", {{"title", "1080p"}, {"url", "u"}}, "Show", std::nullopt, false, "1080p", "Show", false},
      {"neither", {{"url", "u"}}, "Show", std::nullopt, false, "No title", "Show", false},
      {"no item name: the stream's title", {{"title", "Raw"}, {"url", "u"}}, std::nullopt, std::nullopt, false, "Raw", "Raw", false},
      {"no names at all", {{"url", "u"}}, std::nullopt, "2", false, "No title", "No title S2", false},
      {"url and hash: torrent", {{"name", "T"}, {"url", "u"}, {"infoHash", hash}}, "Show", "1", false, "T", "Show S1", true},
      {"hash only", {{"title", "T"}, {"infoHash", hash}}, "Some Show", "2", false, "T", "Some Show S2", true},
      {"neither url nor hash", {{"name", "x"}, {"title", "y"}}, "Show", std::nullopt, true, "", "", false},
      {"label repaired", {{"name", "\u00c3\u009cber"}, {"url", "u"}}, "Show", std::nullopt, false, "\u00dcber", "Show", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Meta item("tt7:1:2", "series", {.name = c.itemName});
    auto choice = StremioConnectionService::videoStreamToStreamList(VideoStream::fromJson(c.stream), item, c.season, manifest);
    // An ASSERT, because the checks below read through the choice. A wrongly missing or wrongly
    // present one has to end the test here.
    ASSERT_EQ(!choice, c.dropped);
    if (!choice) continue;
    EXPECT_EQ(choice->title, c.title);
    EXPECT_EQ(choice->streamSource, (StreamSource{"Caf\u00e9 Add-on", "org.m"}));
    ASSERT_TRUE(choice->source);
    EXPECT_EQ(choice->source->title, c.displayName);
    EXPECT_EQ(choice->source->id, "tt7:1:2");
    if (c.torrent) {
      // The kind of source is known only through the base pointer, so the cast is the check that a
      // torrent was chosen where both a URL and a hash were given.
      auto* t = dynamic_cast<TorrentSource*>(choice->source.get());
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->infoHash, hash);
      // The source's file name is made from the display name, here "Show S1.mp4". A file name from
      // the stream's hints is kept on the choice itself, as the torrent further down shows.
      EXPECT_EQ(t->fileName, c.displayName + ".mp4");
      EXPECT_EQ(t->season, c.season);
      // The stream's URL is dropped when the hash wins, so nothing later can mistake this source
      // for a direct one.
      EXPECT_EQ(t->url, "");
    } else {
      auto* m = dynamic_cast<MediaURLSource*>(choice->source.get());
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->url, "u");
      // A direct URL shows its season only in the title. The field is left unset even when a
      // season was passed in, as in the case with no names at all.
      EXPECT_EQ(m->season, std::nullopt);
    }
  }
  // What the later screens need travels with the choice: the torrent's file and peers, the
  // file's name, the URL's request headers.
  auto torrent = StremioConnectionService::videoStreamToStreamList(
      VideoStream::fromJson({{"infoHash", hash}, {"fileIdx", 3}, {"sources", {"tracker:udp://t.example:1337", "dht:" + hash}},
                             {"behaviorHints", {{"filename", "Show.S01E02.mkv"}}}}),
      Meta("tt7:1:2", "series", {.name = "Show"}), "1", manifest);
  ASSERT_TRUE(torrent);
  EXPECT_EQ(torrent->fileIdx, 3);
  EXPECT_EQ(torrent->fileName, "Show.S01E02.mkv");
  // The list is kept as received, prefixes and the "dht:" entry included. Picking out the trackers
  // is done for the torrent source.
  EXPECT_EQ(torrent->sources, (std::vector<std::string>{"tracker:udp://t.example:1337", "dht:" + hash}));
  auto proxied = StremioConnectionService::videoStreamToStreamList(
      VideoStream::fromJson({{"url", "https://cdn.example/v.mp4"},
                             {"behaviorHints", {{"proxyHeaders", {{"request", {{"Referer", "https://site.example/"}, {"X-Evil", "a\r\nB: c"}}}}}}}}),
      Meta("tt1", "movie"), std::nullopt, manifest);
  ASSERT_TRUE(proxied);
  auto* media = dynamic_cast<MediaURLSource*>(proxied->source.get());
  ASSERT_NE(media, nullptr);
  // A header value with a line break would start a second header line in the request, so X-Evil is
  // left out. The valid header beside it must survive.
  EXPECT_EQ(media->headers, (std::map<std::string, std::string>{{"Referer", "https://site.example/"}}));
  EXPECT_FALSE(proxied->fileIdx);
  EXPECT_TRUE(proxied->sources.empty());

  auto described = StremioConnectionService::videoStreamToStreamList(
      VideoStream::fromJson({{"url", "u"}, {"description", "S\u00c3\u00bc\u00c3\u009f"}}), Meta("a", "movie"), std::nullopt, manifest);
  ASSERT_TRUE(described);
  EXPECT_EQ(described->description, "S\u00fc\u00df");
  // A stream without a description gives no value, not an empty string, so a screen can tell that
  // there is nothing to show.
  EXPECT_EQ(StremioConnectionService::videoStreamToStreamList(VideoStream::fromJson({{"url", "u"}}), Meta("a", "movie"),
                                                              std::nullopt, manifest)
                ->description,
            std::nullopt);
}

// Results are handed over as they come, but the call itself finishes only when the last add-on has
// answered. The slow add-on is delayed and stands first in the configuration, which sets the order
// of arrival against the order of display.
TEST_F(AddonClient, StreamsCompleteOnlyAfterTheSlowestAddon) {
  const Json resources = Json::array({{{"name", "stream"}, {"types", {"movie"}}}});
  AddonStandIn fast, slow;
  fast.setManifest(manifestJson("f", "Fast", resources));
  fast.replyJson("/stream/movie/tt1.json", {{"streams", {{{"name", "F"}, {"url", "http://x/f"}}}}});
  slow.setManifest(manifestJson("s", "Slow", resources));
  slow.replyJson("/stream/movie/tt1.json", {{"streams", {{{"name", "S"}, {"url", "http://x/s"}}}}}, 200, 300);
  std::vector<StreamEvent> events;
  // Holds the value of done at the moment of each callback. Two false entries mean that the call
  // had not returned before either of them.
  std::vector<bool> doneAtCallback;
  bool done = false;
  auto record = recordInto(events);
  auto service = serviceOf({slow.manifestUrl(), fast.manifestUrl()});
  // A named closure: the coroutine reads its captures through it.
  auto run = [&]() -> Task<void> {
    co_await service.getStreams(
        Meta("tt1", "movie"),
        [&](const std::vector<StreamList>* list, std::exception_ptr error) {
          doneAtCallback.push_back(done);
          record(list, error);
        },
        std::nullopt);
    // Runs only after the awaited call has completed, which makes the flag a marker for the end of
    // getStreams.
    done = true;
  };
  spawn(run());
  // The message loop has to be pumped for the answers to arrive. The limit turns a call that never
  // completes into a failed test.
  ASSERT_TRUE(pumpUntil([&] { return done; }, 5000));
  ASSERT_EQ(events.size(), 2u);
  // The first callback comes with the fast add-on's stream alone. The later one hands over the
  // whole list so far rather than just the addition, so a receiver replaces its list and does not
  // append.
  EXPECT_EQ(events[0].titles, std::vector<std::string>{"F"});
  // Grouped in the connection's order: the slow add-on's streams go above the fast one's.
  EXPECT_EQ(events[1].titles, (std::vector<std::string>{"S", "F"}));
  EXPECT_EQ(doneAtCallback, (std::vector<bool>{false, false}));

  // No add-ons: nothing is called and the call completes.
  auto none = serviceOf({});
  events.clear();
  blockOn(none.getStreams(Meta("tt1", "movie"), recordInto(events), std::nullopt));
  EXPECT_TRUE(events.empty());
}

// The text has to tell the user which add-on and which catalog failed: the manifest's name, then
// the catalog's id, then the cause. For the first case it starts "Cat Add-on could not list top: "
// and contains "handler error".
TEST_F(AddonClient, CatalogFailuresAndErrorAnswersNameTheAddonAndTheCatalog) {
  AddonStandIn addon;
  addon.setManifest(manifestJson("c", "Cat Add-on", kResources, {{"types", {"movie"}}}));
  auto library = libraryOf({catalogEntry(addon.manifestUrl(), "movie", "top")});
  struct Case {
    const char* label;
    Reply reply;
    // A part of the cause that must appear. The add-on's own "err" text is used where the body has
    // one, even with status 200, and the status code where the body is no JSON.
    const char* reason;
  } cases[] = {
      {"the SDK's failed handler", Reply::json({{"err", "handler error"}}, 500), "handler error"},
      {"an error answer with 200", Reply::json({{"err", "rate limited"}}), "rate limited"},
      {"a 404 page", Reply{404, "Not here", "text/plain"}, "404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    addon.reply("/catalog/movie/top/skip=0.json", c.reply);
    auto service = serviceOf({});
    try {
      blockOn(service.getItems(library, {}, 0));
      ADD_FAILURE() << "no failure";
    } catch (const AddonFailure& e) {
      std::string text = e.what();
      // With 0 as the position, rfind matches only at the start, so nothing may come before the
      // add-on's name.
      EXPECT_EQ(text.rfind("Cat Add-on could not list top: ", 0), 0u) << text;
      EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
  }
  // An empty page is still just empty.
  addon.replyJson("/catalog/movie/top/skip=0.json", {{"metas", Json::array()}});
  auto service = serviceOf({});
  EXPECT_TRUE(blockOn(service.getItems(library, {}, 0)).items.empty());
}

TEST_F(AddonClient, ADrippingAddonEndsAtTheTotalLimit) {
  // Both limits are static and shared by all services, so they are saved here and put back at the
  // end for the tests that follow.
  unsigned savedTotal = StremioConnectionService::totalMs(), savedCatalog = StremioConnectionService::catalogTotalMs();
  // The two limits are set apart because streams and catalogs have their own. Shortened, they let
  // the test end in seconds while still leaving room for the manifest to be read first.
  StremioConnectionService::totalMs() = 1500;
  StremioConnectionService::catalogTotalMs() = 2500;
  AddonStandIn addon;
  addon.setManifest(manifestJson("d", "Dripping", kResources, {{"types", {"movie"}}}));
  // A byte every 100 ms never trips the 30 s inactivity limit.
  addon.reply("/stream/movie/tt1.json", Reply::drip(100));
  addon.reply("/catalog/movie/top/skip=0.json", Reply::drip(100));
  auto service = serviceOf({addon.manifestUrl()});
  std::vector<StreamEvent> events;
  // The time limit reaches the stream caller through the callback, like other add-on failures,
  // whereas the catalog call below throws it.
  blockOn(service.getStreams(Meta("tt1", "movie"), recordInto(events), std::nullopt));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].message.find("did not answer"), std::string::npos) << events[0].message;
  try {
    blockOn(service.getItems(libraryOf({catalogEntry(addon.manifestUrl(), "movie", "top")}), {}, 0));
    ADD_FAILURE() << "no failure";
  } catch (const AddonFailure& e) {
    EXPECT_NE(std::string(e.what()).find("did not answer"), std::string::npos) << e.what();
  }
  StremioConnectionService::totalMs() = savedTotal;
  StremioConnectionService::catalogTotalMs() = savedCatalog;
}

// The configured URL stays the add-on's identity, but its resources live beside the manifest that
// was actually delivered. Base path and query are both taken from the final address:
// /old/manifest.json leads to /v2/cfg/ with k=1.
TEST_F(AddonClient, ARedirectedManifestsResourcesAreAskedAtItsNewAddress) {
  AddonStandIn addon;
  const Json resources = Json::array({"catalog", "meta", "stream"});
  Json manifest = manifestJson("r", "Moved", resources,
                               {{"types", {"movie"}}, {"catalogs", {{{"type", "movie"}, {"id", "top"}, {"extra", {{{"name", "skip"}}}}}}}});
  // The redirect is an absolute URL with a query that the configured address does not have, so its
  // presence on later requests proves where it came from.
  addon.reply("/old/manifest.json",
              Reply{301, "", "text/plain", 0, {{"Location", addon.baseUrl() + "/v2/cfg/manifest.json?k=1"}}});
  addon.reply("/v2/cfg/manifest.json", Reply::json(manifest));
  addon.replyJson("/v2/cfg/meta/movie/tt1.json", {{"meta", metaOf("tt1", "Found")}});
  addon.replyJson("/v2/cfg/stream/movie/tt1.json", {{"streams", {{{"name", "S"}, {"url", "http://x/1"}}}}});
  addon.replyJson("/v2/cfg/catalog/movie/top/skip=0.json", {{"metas", {metaOf("tt1", "Listed")}}});
  std::string configured = addon.baseUrl() + "/old/manifest.json";
  auto service = serviceOf({configured});
  auto found = blockOn(service.getItemById(Meta("tt1", "movie")));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "Found");
  std::vector<StreamEvent> events;
  blockOn(service.getStreams(Meta("tt1", "movie"), recordInto(events), std::nullopt));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].error) << events[0].message;
  // The library entry still names the old address, and its catalog must follow the redirect as the
  // service's own add-ons do.
  EXPECT_EQ(namesOf(blockOn(service.getItems(libraryOf({catalogEntry(configured, "movie", "top")}), {}, 0))),
            std::vector<std::string>{"Listed"});
  // Apart from the old manifest address nothing may be asked outside the new folder. This covers
  // meta, streams and catalog in one check.
  for (const auto& r : addon.requests())
    if (r.path != "/old/manifest.json") {
      EXPECT_EQ(r.path.rfind("/v2/cfg/", 0), 0u) << r.path;
      EXPECT_EQ(r.query, "k=1") << r.path;
    }
  // A relative 302 too.
  StremioConnectionService::manifestCache().clear();
  addon.reply("/rel/manifest.json", Reply{302, "", "text/plain", 0, {{"Location", "/v2/cfg/manifest.json"}}});
  auto relative = serviceOf({addon.baseUrl() + "/rel/manifest.json"});
  // Cleared so that the exact list below starts with the redirected manifest and not with the
  // requests of the first half.
  addon.clearRequests();
  ASSERT_TRUE(blockOn(relative.getItemById(Meta("tt1", "movie"))));
  // The relative target is resolved against the add-on's host, and the meta request goes straight
  // to the new folder without passing through the redirect again.
  EXPECT_EQ(addon.paths(), (std::vector<std::string>{"/rel/manifest.json", "/v2/cfg/manifest.json", "/v2/cfg/meta/movie/tt1.json"}));
  // Redirect targets are remembered apart from the manifests. Ports are reused, so one left here
  // could send a later test's add-on to the wrong path.
  StremioConnectionService::manifestLocations().clear();
}

// Values come from three places in order: the filter the user picked, the first option of a
// required extra stored with the entry, and the manifest's extras when the entry keeps none. Skip
// is sent only if declared, and a catalog without it has a single page. If a required extra has no
// value at all, the catalog is not asked and its page is empty.
TEST_F(AddonClient, CatalogsAreAskedWithTheExtrasTheyDeclare) {
  // Required and with options, so "Drama", the first one, is sent when nothing was picked.
  const Json genre = {{"name", "genre"}, {"options", {"Drama", "Comedy"}}, {"isRequired", true}};
  struct Case {
    const char* label;
    Json catalog;           // as the manifest declares it
    Json stored;            // the entry's "extra", as the library screens kept it
    std::vector<ConnectionFilterItem> filters;
    std::vector<std::string> asked;  // pages 0 and 1
  } cases[] = {
      {"no extras: no skip, one page", {{"type", "movie"}, {"id", "top"}}, nullptr, {}, {"/catalog/movie/top.json"}},
      {"skip declared", {{"type", "movie"}, {"id", "top"}, {"extra", {{{"name", "skip"}}}}}, Json::array(), {},
       {"/catalog/movie/top/skip=0.json", "/catalog/movie/top/skip=1.json"}},
      {"a filter without skip", {{"type", "movie"}, {"id", "top"}, {"extra", {{{"name", "search"}}}}}, Json::array(),
       {{"search", "x"}}, {"/catalog/movie/top/search=x.json"}},
      {"the stored first option of a required extra", {{"type", "movie"}, {"id", "top"}, {"extra", {genre}}},
       Json::array({genre}), {}, {"/catalog/movie/top/genre=Drama.json"}},
      {"a picked value replaces it", {{"type", "movie"}, {"id", "top"}, {"extra", {genre}}}, Json::array({genre}),
       {{"genre", "Comedy"}}, {"/catalog/movie/top/genre=Comedy.json"}},
      {"the manifest's, for an entry that keeps none", {{"type", "movie"}, {"id", "top"}, {"extra", {genre, {{"name", "skip"}}}}},
       Json::array(), {}, {"/catalog/movie/top/genre=Drama&skip=0.json", "/catalog/movie/top/genre=Drama&skip=1.json"}},
      {"a required extra with nothing to send is not asked",
       {{"type", "movie"}, {"id", "top"}, {"extra", {{{"name", "search"}, {"isRequired", true}}}}},
       Json::array({{{"name", "search"}, {"isRequired", true}}}), {}, {}},
      {"the older form", {{"type", "movie"}, {"id", "top"}, {"extraSupported", {"genre", "skip"}}, {"extraRequired", {"genre"}}, {"genres", {"Drama"}}},
       nullptr, {}, {"/catalog/movie/top/genre=Drama&skip=0.json", "/catalog/movie/top/genre=Drama&skip=1.json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    StremioConnectionService::manifestCache().clear();
    AddonStandIn addon;
    addon.setManifest(manifestJson("x", "X", kResources, {{"types", {"movie"}}, {"catalogs", {c.catalog}}}));
    addon.setFallback([](const peers::SeenRequest& r) -> std::optional<Reply> {
      if (r.path.find("/catalog/") == std::string::npos) return std::nullopt;
      // The id is made from the length of the path, and the paths with skip=0 and skip=1 are
      // equally long, 30 characters in the plain case, so both give "tt30". Page 1 thus brings
      // only an item this catalog has already shown and ends there, which keeps the requests at
      // exactly two.
      return Reply::json({{"metas", {metaOf("tt" + std::to_string(r.path.size()), "One")}}, {"hasMore", true}});
    });
    Json entry = Json::parse(catalogEntry(addon.manifestUrl(), "movie", "top"));
    // The entry is stored as JSON text, so it is parsed, given the case's extras and written back.
    // Null stands for an entry saved without them and an empty array for one that kept none.
    entry["item"]["extra"] = c.stored;
    auto library = libraryOf({entry.dump()});
    auto service = serviceOf({});
    auto first = blockOn(service.getItems(library, c.filters, 0));
    auto second = blockOn(service.getItems(library, c.filters, 1));
    EXPECT_EQ(catalogPaths(addon), c.asked);
    // The add-on claims hasMore in each answer. A catalog that cannot skip has no second page to
    // give, so the claim is overruled; otherwise the list would keep asking for the same items.
    if (c.asked.size() < 2) {
      EXPECT_EQ(first.hasMore, false);
      EXPECT_TRUE(second.items.empty());
    }
  }
}

// The older fields are turned into the newer list when the manifest is read, so the rest of the
// client deals with one form. The order is that of extraSupported, "genres" become the options of
// the genre extra, and extraRequired marks it as required.
TEST(AddonManifestForms, TheOlderFormReadsAsExtrasAndFiltersFollow) {
  auto manifest = StremioManifest::fromJson(manifestJson(
      "o", "Old", kResources,
      {{"catalogs",
        {{{"type", "movie"},
          {"id", "top"},
          {"extraSupported", {"search", "genre", "skip"}},
          {"extraRequired", {"genre"}},
          {"genres", {"Action", "Drama"}}}}}}));
  // Both the catalogs and a catalog's extras are optional, hence the two dereferences.
  const auto& extra = *(*manifest.catalogs)[0].extra;
  ASSERT_EQ(extra.size(), 3u);
  EXPECT_EQ(extra[0].name, "search");
  EXPECT_FALSE(extra[0].options);
  EXPECT_EQ(extra[1].name, "genre");
  EXPECT_EQ(extra[1].options, (std::vector<Json>{"Action", "Drama"}));
  EXPECT_EQ(extra[1].isRequired, true);
  EXPECT_FALSE(extra[2].isRequired);
  // The newer list, when given, is the one read.
  auto newer = StremioManifest::fromJson(manifestJson(
      "n", "New", kResources,
      {{"catalogs", {{{"type", "movie"}, {"id", "top"}, {"extra", {{{"name", "skip"}}}}, {"extraSupported", {"genre"}}}}}}));
  // Genre is named only in the older field and must not appear. The two forms are not merged when
  // both are present.
  ASSERT_EQ((*newer.catalogs)[0].extra->size(), 1u);
  EXPECT_EQ((*newer.catalogs)[0].extra->front().name, "skip");
}

TEST_F(AddonClient, TheOlderFormGivesFiltersAndSearch) {
  AddonStandIn addon;
  addon.setManifest(manifestJson("o", "Old", kResources,
                                 {{"types", {"movie"}},
                                  {"catalogs",
                                   {{{"type", "movie"}, {"id", "top"}, {"extraSupported", {"search", "genre"}},
                                     {"genres", {"Action", "Drama"}}}}}}));
  auto service = serviceOf({addon.manifestUrl()});
  auto filters = blockOn(service.getFilters(libraryOf({catalogEntry(addon.manifestUrl(), "movie", "top")})));
  // The filters keep the order of extraSupported. Search has no options and becomes a text field,
  // while genre gets its choices from the separate "genres" list.
  std::vector<ConnectionFilter> expected = {
      {"search", ConnectionFilterType::text, std::nullopt},
      {"genre", ConnectionFilterType::options, std::vector<Json>{"Action", "Drama"}},
  };
  EXPECT_EQ(filters, expected);
}

TEST(AddonStreamChoice, ExternalPagesAndTrackerSources) {
  auto manifest = StremioManifest::fromJson(manifestJson("org.w", "Web", Json::array({"stream"})));
  Meta item("tt1", "movie", {.name = "Film"});
  // The item and manifest are the same throughout, so the cases below differ in the stream alone.
  auto read = [&](Json stream) {
    return StremioConnectionService::videoStreamToStreamList(VideoStream::fromJson(stream), item, std::nullopt, manifest);
  };
  auto page = read({{"name", "Watch"}, {"title", "on the web"}, {"externalUrl", "https://watch.example/tt1"}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->externalUrl, "https://watch.example/tt1");
  // A web page is a valid choice without anything to play. Code that uses a choice must therefore
  // look at externalUrl before it reaches for the source.
  EXPECT_EQ(page->source, nullptr);
  EXPECT_EQ(page->title, "Watch on the web");
  // The second part is the add-on's name from the manifest, so the user sees who offers the page.
  EXPECT_EQ(StreamListState::subtitleOf(*page), "Opens in your browser\n---\nWeb");
  // Only web pages: another scheme is no choice at all.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "stremio:///detail/movie/tt1", "not a url"})
    EXPECT_FALSE(read({{"name", "X"}, {"externalUrl", url}})) << url;
  // Something playable wins over the page.
  auto both = read({{"name", "B"}, {"url", "http://x/1.mp4"}, {"externalUrl", "https://watch.example/"}});
  ASSERT_TRUE(both);
  // The page address is cleared when there is a playable URL, so a choice never holds both and
  // needs no rule for which to open.
  EXPECT_FALSE(both->externalUrl);

  const std::string hash = "0123456789abcdef0123456789abcdef01234567";
  auto torrent = read({{"infoHash", hash},
                       {"sources", {"tracker:udp://open.example:1337/announce", "dht:" + hash,
                                    "tracker:http://t.example/announce", "other:x"}}});
  ASSERT_TRUE(torrent);
  auto* source = dynamic_cast<TorrentSource*>(torrent->source.get());
  ASSERT_NE(source, nullptr);
  // Only entries with the "tracker:" prefix are taken, and the prefix is cut off. The DHT entry
  // and the unknown kind are passed over, and the remaining order is kept.
  EXPECT_EQ(source->trackers,
            (std::vector<std::string>{"udp://open.example:1337/announce", "http://t.example/announce"}));
  // Before the built-in list, each once.
  auto trackers = trackersInOrder(source->trackers, {"udp://builtin.example:80", "http://t.example/announce"});
  EXPECT_EQ(trackers, (std::vector<std::string>{"udp://open.example:1337/announce", "http://t.example/announce",
                                                "udp://builtin.example:80"}));
  // Trackers appear in the given order, each percent-encoded as a whole: ":" as %3A and "/" as
  // %2F. The "urn:btih:" part is encoded in the same way.
  EXPECT_EQ(magnetFor(hash, trackers),
            "magnet:?xt=urn%3Abtih%3A" + hash +
                "&tr=udp%3A%2F%2Fopen.example%3A1337%2Fannounce&tr=http%3A%2F%2Ft.example%2Fannounce"
                "&tr=udp%3A%2F%2Fbuiltin.example%3A80");
}

TEST_F(AddonClient, MetaAsWrittenInTheWild) {
  AddonStandIn addon;
  addon.setManifest(manifestJson("w", "Wild", kResources, {{"types", {"movie", "channel"}}}));
  // UTF-16 with a byte-order mark and no charset.
  std::string json = Json{{"meta", {{"id", "tt1"}, {"type", "movie"}, {"name", "Am\u00e9lie \u6f22"}, {"runtime", 122},
                                    {"behaviorHints", {{"defaultVideoId", "tt1"}}}}}}.dump();
  // Little-endian byte-order mark. The conversion to UTF-16LE does not write one itself, and with
  // no charset named it is the only sign of the encoding.
  std::string utf16 = "\xFF\xFE";
  gsize written = 0;
  // The result is full of zero bytes, so its length has to come from "written" and not from a
  // search for the terminator. GLib allocates the buffer, which is why it is copied and then
  // released with g_free.
  gchar* converted = g_convert(json.data(), gssize(json.size()), "UTF-16LE", "UTF-8", nullptr, &written, nullptr);
  ASSERT_NE(converted, nullptr);
  utf16.append(converted, written);
  g_free(converted);
  addon.reply("/meta/movie/tt1.json", Reply{200, utf16, "application/json"});
  // Channel videos without seasons, a text season, and a key given twice.
  std::string channel = R"({"meta": {"id": "yt_id:UC1", "type": "channel", "name": "Chan", "videos": [
      {"id": "yt_id:UC1:b", "title": "Second", "released": "2024-02-01T00:00:00Z"},
      {"id": "yt_id:UC1:a", "title": "First", "released": "2024-01-01T00:00:00Z"},
      {"id": "s1e1", "season": "1", "episode": 1},
      {"id": "dup", "season": "x", "season": 2, "episode": 1}]}})";
  // Sent as raw text because a JSON object in memory holds one value per key and could not carry
  // the doubled "season".
  addon.reply("/meta/channel/yt_id:UC1.json", Reply{200, channel, "application/json"});
  auto service = serviceOf({addon.manifestUrl()});
  auto movie = blockOn(service.getItemById(Meta("tt1", "movie")));
  ASSERT_TRUE(movie);
  EXPECT_EQ(movie->name, "Am\u00e9lie \u6f22");
  // The add-on sent the number 122 where text is usual. It is kept and given its unit.
  EXPECT_EQ(movie->runtime, "122 min");
  ASSERT_TRUE(movie->behaviorHints) << "hints without hasScheduledVideos are kept";
  EXPECT_EQ(movie->behaviorHints->defaultVideoId, "tt1");

  auto chan = blockOn(service.getItemById(Meta("yt_id:UC1", "channel")));
  ASSERT_TRUE(chan);
  ASSERT_TRUE(chan->videos);
  ASSERT_EQ(chan->videos->size(), 4u);
  // A missing season stays missing. Putting 0 or 1 in its place would make a channel's videos look
  // like episodes.
  EXPECT_EQ((*chan->videos)[0].season, std::nullopt);
  // The text "1" is read as the number 1.
  EXPECT_EQ((*chan->videos)[2].season, 1);
  EXPECT_EQ((*chan->videos)[3].season, 2) << "the last of a key given twice counts";
  // The text reader and the tree reader agree on all of it.
  EXPECT_EQ(StreamMetaResponse::fromText(channel).meta, StreamMetaResponse::fromJson(Json::parse(channel)).meta);
}
