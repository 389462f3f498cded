#pragma once
// A signed-in account with a connection to an add-on stand-in that serves a small catalog, the
// item behind each card and its streams: enough to open every browsing screen from the shell.
#include "app/features/item/ui/stream_list_view.h"
#include "app/features/item/ui/streams_sheet.h"
#include "app/pages/home_tab_page.h"
#include "app/pages/stremio_item_page.h"
#include "peers/addon/addon_stand_in.h"
#include "peers/addon/catalog_stand_in.h"
#include "platform/state/query_client.h"
#include "tests/addon/addon_test_support.h"
#include "tests/app_ui/app_ui_fixture.h"
#include "tests/item/item_fixture.h"

namespace korvel::appui {

struct ScreensUi : AppUi {
  static void SetUpTestSuite() {
    AppUi::SetUpTestSuite();
    // Being static, the directory is made once and outlives every suite that shares this function.
    // The variable has to be set before GLib first looks up the cache directory, since GLib keeps
    // that answer for the whole process.
    static testing::TempDir cache;
    setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  }
  // Must stay declared before the catalog, whose initializer uses it: members are built in order
  // of declaration.
  peers::AddonStandIn addon;
  // Few enough cards that a whole row is in view.
  peers::CatalogStandIn catalog{addon, {.count = 4, .pageSize = 50}};
  json account;
  std::string connectionId, libraryId;

  void SetUp() override {
    AppUi::SetUp();
    // The query client is shared by the whole process, so results cached by an earlier test could
    // otherwise answer for this one.
    QueryClient::instance().clear();
    json manifest = item_test::addonManifest("org.test", "Test");
    manifest["resources"].push_back("catalog");
    manifest["catalogs"] = json::array({catalog.manifestCatalog()});
    addon.setManifest(manifest);
    addon.setFallback(catalog.handler());
    addon.replyJson("/meta/movie/tt1.json",
                    {{"meta", {{"id", "tt1"}, {"type", "movie"}, {"name", "A Film"}, {"year", "2021"},
                               {"description", "Something happens."}, {"genre", {"Drama"}}}}});
    addon.replyJson("/stream/movie/tt1.json", item_test::streamsOf({"One", "Two"}, addon.baseUrl()));
    account = server->createUser("kim@example.com", "secret-pass-1", "Kim");
    std::string userId = account["id"];
    std::string type =
        server->insertRecord("connection_type", {{"title", "Stremio"}, {"icon", "e001"}, {"type", "stremio_addons"}})["id"];
    // Stored after the type and the account, because the record refers to both by id.
    connectionId = server->insertRecord("connection", {{"title", "Mine"}, {"type", type},
                                                       {"config", {{"addons", {addon.manifestUrl()}}}},
                                                       {"user", userId}})["id"];
  }
  void TearDown() override {
    AppUi::TearDown();
    QueryClient::instance().clear();
  }
  void addLibrary(const std::string& title, int order) {
    // Each call overwrites libraryId, so openItem uses the library added last; without any, its
    // path would have an empty segment.
    libraryId = server->insertRecord(
        "library", {{"title", title}, {"icon", "58726"}, {"types", {"video"}},
                    {"config", Json::array({testing::catalogEntry(addon.manifestUrl(), "movie", "top")})},
                    {"connection", connectionId}, {"order", order}, {"user", account["id"]}})["id"];
  }
  // The home tab with its rows filled.
  bool openHome() {
    start({}, &account);
    if (!waitForPage("HomeTabPage")) return false;
    // Four is the catalog's count, so one filled row is enough.
    return test::pumpUntil([&] { return test::findAllByName(window(), "StremioCard", true).size() >= 4; });
  }
  StremioItemPage* openItem() {
    EXPECT_TRUE(router().push("/info/stremio/" + connectionId + "/" + libraryId + "/movie/tt1?hero=card-tt1"));
    EXPECT_TRUE(waitForPage("StremioItemPage"));
    auto* page = shownAs<StremioItemPage>();
    // The expectation does not stop the test, and the result is null when another page is shown.
    if (page) EXPECT_TRUE(test::pumpUntil([&] { return !page->state().isLoading(); }));
    return page;
  }
  StreamsSheet* openStreams(StremioItemPage& page) {
    EXPECT_TRUE(test::click(page.viewer().playButton()));
    StreamsSheet* sheet = nullptr;
    EXPECT_TRUE(test::pumpUntil([&] {
      sheet = dynamic_cast<StreamsSheet*>(router().rootNavigator().top());
      // The two rows are the streams "One" and "Two" from SetUp. On a timeout the sheet may be
      // null or still unfilled, so callers check it.
      return sheet && sheet->list() && sheet->list()->shownRows().size() == 2;
    }));
    return sheet;
  }
};

}  // namespace korvel::appui
