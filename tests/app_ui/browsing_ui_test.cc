// The home and search tabs, library rows and the "Show more" grid, driven as a user would in the
// running app against the PocketBase stand-in and an add-on stand-in.
#include <glib.h>

#include "app/features/library_list/ui/render_library_list.h"
#include "app/features/library_list/ui/stremio_card.h"
#include "app/pages/home_tab_page.h"
#include "app/pages/search_page.h"
#include "app/pages/show_more_page.h"
#include "peers/addon/addon_stand_in.h"
#include "peers/addon/catalog_stand_in.h"
#include "platform/state/query_client.h"
#include "tests/addon/addon_test_support.h"
#include "tests/app_ui/app_ui_fixture.h"

namespace korvel::appui {
namespace {

using test::click;
using test::findAllByName;
using test::findButton;
using test::pumpUntil;
using test::showsText;

struct BrowsingUi : AppUi {
  static void SetUpTestSuite() {
    // This static function hides the one in AppUi, and GoogleTest calls only the hiding one, so
    // the base version has to be called by hand or the secret store setting would be missing.
    AppUi::SetUpTestSuite();
    // The shared image loader keeps its disk cache here, not in the user's cache.
    static testing::TempDir cache;
    // The folder is a function static so that it outlives each single test: the variable stays set
    // for the whole process and must keep pointing at a folder that exists.
    setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  }
  peers::AddonStandIn addon;
  // Declared after addon because it is built from it. 130 items in pages of 50 make pages of 50,
  // 50 and 30. Items 13 and 7 are the two odd posters, one absent and one that cannot be decoded,
  // and tests refer to them as tt13 and tt7.
  peers::CatalogStandIn catalog{addon, {.count = 130, .pageSize = 50, .posters = {{13, peers::PosterKind::None}, {7, peers::PosterKind::Corrupt}}}};
  std::string userId, typeId, connectionId;
  json user;
  // A test's own answer to add-on requests. An empty function, or one that returns nullopt, leaves
  // the request to the catalog.
  std::function<std::optional<peers::Reply>(const peers::SeenRequest&)> override;

  void SetUp() override {
    AppUi::SetUp();
    // The query cache is one instance for the process. Without clearing it, a page cached by an
    // earlier test could answer here, and the tests that count catalog requests would come out too
    // low.
    QueryClient::instance().clear();
    addon.setManifest({{"id", "test"}, {"version", "1.0.0"}, {"name", "Test"}, {"types", {"movie"}},
                       {"resources", {"catalog"}}, {"catalogs", {catalog.manifestCatalog()}}});
    // The handler looks at override on every request instead of copying it, so a test can set or
    // drop an answer while the app is running.
    addon.setFallback([this](const peers::SeenRequest& r) {
      if (override)
        if (auto reply = override(r)) return reply;
      return catalog(r);
    });
    // The records build on each other: the connection needs the ids of its type and its user, and
    // each library needs the connection and the user. They can be stored before start() because
    // the server is created together with the fixture.
    user = server->createUser("ann@example.com", "secret-pass-1", "Ann");
    userId = user["id"];
    typeId = server->insertRecord("connection_type", {{"title", "Stremio"}, {"icon", "e001"}, {"type", "stremio_addons"}})["id"];
    connectionId = server->insertRecord(
        "connection", {{"title", "Mine"}, {"type", typeId}, {"config", {{"addons", {addon.manifestUrl()}}}}, {"user", userId}})["id"];
  }
  void TearDown() override {
    // The app is taken down before the cache is cleared, since pages that are still alive could
    // put new entries into it.
    AppUi::TearDown();
    QueryClient::instance().clear();
  }
  // Stores a library for the test user and returns its id, which is the key for listOf() and part
  // of the hero tag in item addresses. Each library made here reads the same "movie/top" catalog,
  // so two of them show the same items, and a check on one row must search inside that row.
  std::string library(const std::string& title, int order) {
    return server->insertRecord("library", {{"title", title},
                                            {"icon", "58726"},
                                            {"types", {"video"}},
                                            {"config", Json::array({testing::catalogEntry(addon.manifestUrl(), "movie", "top")})},
                                            {"connection", connectionId},
                                            {"order", order},
                                            {"user", userId}})["id"];
  }
  void startHome() {
    start({}, &user);
    ASSERT_TRUE(waitForPage("HomeTabPage"));
  }
  // Looks the page up anew on each call and dereferences it unchecked, so it may be used only
  // while the home page is on top. Wait with waitForPage("HomeTabPage") after coming back from
  // another page.
  HomeTabPage& home() { return *shownAs<HomeTabPage>(); }
  std::vector<StremioCard*> cardsOf(Gtk::Widget& root) {
    std::vector<StremioCard*> out;
    for (auto* w : findAllByName(root, "StremioCard", true))
      if (auto* c = dynamic_cast<StremioCard*>(w)) out.push_back(c);
    return out;
  }
  // Returns the first card for the item under root, or null. Null can also mean that the item is
  // loaded but out of view, as rows create widgets only for what is visible. Cards that hold no
  // item yet are skipped.
  StremioCard* cardFor(Gtk::Widget& root, const std::string& id) {
    for (auto* c : cardsOf(root))
      if (c->item() && c->item()->id == id) return c;
    return nullptr;
  }
  // Counts the catalog requests seen since the add-on's list was last cleared. The path must begin
  // with "/catalog/" and contain part; the empty default is found in any string, so it counts them
  // all. With "skip=50" only requests with that text in their path count.
  size_t catalogRequests(const std::string& part = "") {
    size_t n = 0;
    for (const auto& p : addon.paths())
      if (p.find("/catalog/") == 0 && p.find(part) != std::string::npos) ++n;
    return n;
  }
};

TEST_F(BrowsingUi, HomeShowsATitledRowPerLibraryWithPostersBadgesAndCardsThatOpenTheirItem) {
  std::string films = library("Films", 0);
  library("More films", 1);
  startHome();
  // Waiting for the list alone is not enough, because its row can exist before the first page of
  // items has arrived.
  ASSERT_TRUE(pumpUntil([&] { return home().listOf(films) && cardFor(home(), "tt3"); }));
  EXPECT_TRUE(showsText(home(), "Films"));
  EXPECT_TRUE(showsText(home(), "More films"));
  EXPECT_EQ(findAllByName(home(), "Show more", true).size(), 2u);
  // A row holds widgets only for what is in view.
  auto* row = home().listOf(films)->cells();
  // 50 is one full catalog page. Cards are 200 wide at this window size, so about 1280 / 200 = 6.4
  // fit in view, and the limit of 20 leaves room for some spare cells at the edges.
  EXPECT_EQ(row->count(), 50u);
  EXPECT_LT(row->liveCells(), 20u);

  StremioCard* first = cardFor(home(), "tt1");
  ASSERT_TRUE(pumpUntil([&] { return first->poster().hasPicture(); }));
  EXPECT_TRUE(first->showsBadge());  // odd items carry a rating
  EXPECT_TRUE(showsText(*first, first->item()->imdbRating()));
  StremioCard* even = cardFor(home(), "tt2");
  EXPECT_FALSE(even->showsBadge());
  EXPECT_FALSE(first->showsPlaceholder());
  // No poster, or one that does not decode: a card with the item's name, never an empty gap.
  StremioCard* corrupt = cardFor(home(), "tt7");
  ASSERT_TRUE(pumpUntil([&] { return corrupt->showsPlaceholder(); }));
  EXPECT_FALSE(corrupt->poster().hasPicture());
  EXPECT_EQ(corrupt->placeholderName().get_text(), corrupt->item()->name.value_or("?"));
  screenshot("browsing-home.png");

  ASSERT_TRUE(click(*first));
  ASSERT_TRUE(waitForPage("StremioItemPage"));
  // The hero tag joins the zero-based place in the row, the library id, the type and the item id:
  // tt1 is at place 0, and tt3 further down is at place 2. The library id keeps the same item in
  // two rows apart.
  EXPECT_NE(router().location().find("/movie/tt1?hero=0_" + films + "moviett1"), std::string::npos);
  ASSERT_TRUE(router().back() == BackResult::Popped);
  ASSERT_TRUE(waitForPage("HomeTabPage"));

  // The keyboard: a focused card shows its ring over the poster, and Enter opens it.
  StremioCard* third = cardFor(home(), "tt3");
  ASSERT_NE(third, nullptr);
  third->grab_focus();
  ASSERT_TRUE(test::pressKey(*third, GDK_KEY_Shift_L));  // makes the window the active one, as a user's would be
  ASSERT_TRUE(third->has_focus());
  int w = third->get_allocated_width(), h = third->get_allocated_height();
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, w, h);
  gtk_widget_draw(GTK_WIDGET(third->gobj()), Cairo::Context::create(surface)->cobj());
  surface->flush();
  // RGB24 stores each pixel as a 32-bit number whose top byte is unused, hence the mask. The pixel
  // read is the second from the left at half height, where the ring covers the poster.
  guint32 edge = reinterpret_cast<const guint32*>(surface->get_data() + (h / 2) * surface->get_stride())[1] & 0xffffff;
  EXPECT_EQ(edge, 0x90caf9u);
  ASSERT_TRUE(test::pressKey(*third, GDK_KEY_Return));
  ASSERT_TRUE(waitForPage("StremioItemPage"));
  std::string location = router().location();
  std::string tail = "/" + films + "/movie/tt3?hero=2_" + films + "moviett3";
  EXPECT_EQ(location.substr(location.size() - tail.size()), tail) << location;
}

// Reading the libraries again (each build of the tab does, once its first frame is out) keeps the
// rows that are still there in the window: taking them out would drop the posters on their way and
// fetch them all again.
TEST_F(BrowsingUi, ReadingTheLibrariesAgainKeepsTheRowsAndThePostersOnTheirWay) {
  std::string films = library("Films", 0);
  library("More films", 1);
  // Only posters are slowed down; libraries and catalog pages still answer at once. The 1.5
  // seconds are the time in which the reload below has to finish.
  override = [this](const peers::SeenRequest& r) -> std::optional<peers::Reply> {
    if (r.path.find("/poster/") != 0) return std::nullopt;
    auto reply = catalog(r);
    if (reply) reply->latencyMs = 1500;
    return reply;
  };
  startHome();
  ASSERT_TRUE(pumpUntil([&] { return cardFor(home(), "tt1") && addon.count("/poster/top/1.png") == 1; }));
  StremioCard* first = cardFor(home(), "tt1");
  // Ask once more while the poster is still out, and wait for the answer to be shown.
  size_t answers = 0;
  // Connected before reload() so that the answer cannot be missed, and disconnected right after
  // the wait because the slot refers to a local counter.
  sigc::connection watch = home().state().signalChanged().connect([&] {
    if (home().state().value().hasData()) ++answers;
  });
  home().state().reload();
  ASSERT_TRUE(pumpUntil([&] { return answers > 0; }));
  watch.disconnect();
  // Guards the test itself: had the poster already arrived, the checks below would pass without
  // showing that a reload leaves a pending one alone.
  EXPECT_FALSE(first->poster().hasPicture()) << "the answer came while the poster was still out";
  ASSERT_TRUE(pumpUntil([&] { return first->poster().hasPicture(); }));
  // Compares addresses, so a new card showing the same item would fail.
  EXPECT_EQ(cardFor(home(), "tt1"), first) << "the row kept its cards";
  EXPECT_EQ(addon.count("/poster/top/1.png"), 1u) << "the poster on its way was not dropped and asked again";
  EXPECT_NE(home().listOf(films), nullptr);
}

TEST_F(BrowsingUi, ShowMoreGridPagesOnScrollAndFiltersWithChips) {
  std::string films = library("Films", 0);
  startHome();
  ASSERT_TRUE(pumpUntil([&] { return cardFor(home(), "tt1") != nullptr; }));
  auto shows = findAllByName(home(), "Show more", true);
  ASSERT_EQ(shows.size(), 1u);
  ASSERT_TRUE(click(*shows[0]));
  ASSERT_TRUE(waitForPage("ShowMorePage"));
  auto* page = shownAs<ShowMorePage>();
  auto& list = page->list();
  EXPECT_TRUE(showsText(*page, "Films"));
  ASSERT_TRUE(pumpUntil([&] { return list.filters() && list.cells()->count() == 50; }));
  auto* grid = dynamic_cast<VirtualGrid*>(list.cells());
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->columns(), 6);  // 1280 wide
  EXPECT_EQ(grid->spacing(), 24);
  // Counted since the app started: the one request is the home row's, so opening the grid sent
  // none.
  EXPECT_EQ(catalogRequests(), 1u) << "the row's first page is reused";

  auto adj = grid->get_vadjustment();
  // The highest value an adjustment can take is its upper bound less one page, so this scrolls to
  // the very end. That asks for the second page, and 50 + 50 gives the 100 items waited for.
  adj->set_value(adj->get_upper() - adj->get_page_size());
  ASSERT_TRUE(pumpUntil([&] { return list.cells()->count() == 100; }));
  EXPECT_EQ(catalogRequests("skip=50"), 1u);
  screenshot("browsing-grid.png");

  // Only option filters get a chip: "genre", not "search" or "skip".
  auto* chip = list.filters()->chip("genre");
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(list.filters()->chip("search"), nullptr);
  EXPECT_TRUE(showsText(*chip, "Genre"));
  ASSERT_TRUE(click(*chip));
  Gtk::Button* drama = nullptr;
  // Searches the whole window and not just the page, as the list of choices need not be a child of
  // the page.
  ASSERT_TRUE(pumpUntil([&] { return (drama = findButton(window(), "Drama")) != nullptr; }));
  test::settle();
  ASSERT_TRUE(click(*drama));
  // A new filter starts paging again at 0, even though 100 unfiltered items were loaded.
  ASSERT_TRUE(pumpUntil([&] { return catalogRequests("genre=Drama&skip=0") == 1; }));
  // Looked up again instead of using the earlier pointer, since the filter bar may have built a
  // new chip for the choice.
  chip = list.filters()->chip("genre");
  EXPECT_TRUE(showsText(*chip, "Drama"));
  EXPECT_TRUE(chip->get_style_context()->has_class("selected"));
  ASSERT_TRUE(pumpUntil([&] {
    auto cards = cardsOf(list);
    return !cards.empty() && cards[0]->item()->genres == std::vector<std::string>{"Drama"};
  }));
  ASSERT_TRUE(click(*chip));  // removes the choice
  ASSERT_TRUE(pumpUntil([&] { return list.filters()->chip("genre") && showsText(*list.filters()->chip("genre"), "Genre"); }));
  // With the choice removed, the key is the library's plain one again, with no trace of the
  // filter.
  EXPECT_EQ(list.state().itemsKey(), "loadLibrary" + films);
}

TEST_F(BrowsingUi, CardAndGridSizesFollowTheWindowWidth) {
  std::string films = library("Films", 0);
  startHome();
  ASSERT_TRUE(pumpUntil([&] { return cardFor(home(), "tt1") != nullptr; }));
  auto* row = dynamic_cast<VirtualRow*>(home().listOf(films)->cells());
  ASSERT_NE(row, nullptr);
  struct RowCase {
    int width, itemWidth, height;
  } rows[] = {{800, 120, 180}, {801, 200, 300}};
  for (const auto& c : rows) {
    SCOPED_TRACE(c.width);
    ASSERT_TRUE(resizeTo(c.width));
    ASSERT_TRUE(pumpUntil([&] { return row->itemWidth() == c.itemWidth; }));
    EXPECT_EQ(row->itemHeight(), c.height);
    // The item size changes first and the allocation follows with a later layout pass, so the
    // height has to be waited for.
    ASSERT_TRUE(pumpUntil([&] { return row->get_allocated_height() == c.height; }));
  }
  ASSERT_TRUE(click(*findAllByName(home(), "Show more", true).at(0)));
  ASSERT_TRUE(waitForPage("ShowMorePage"));
  auto* grid = dynamic_cast<VirtualGrid*>(shownAs<ShowMorePage>()->list().cells());
  struct GridCase {
    // Pairs one pixel apart pin the limits: from 1200 to 1199 the grid goes from 6 columns to 5
    // and the gap from 24 to 16, and from 600 to 599 it goes to 3 columns and a gap of 8.
    int width, columns, spacing;
  } grids[] = {{2000, 10, 24}, {1200, 6, 24}, {1199, 5, 16}, {600, 5, 16}, {599, 3, 8}};  // the shell's wide bar needs 600
  for (const auto& c : grids) {
    SCOPED_TRACE(c.width);
    ASSERT_TRUE(resizeTo(c.width));
    ASSERT_TRUE(pumpUntil([&] { return grid->columns() == c.columns; }));
    EXPECT_EQ(grid->spacing(), c.spacing);
  }
}

TEST_F(BrowsingUi, FailuresShowInTheirPlacesAndRecover) {
  // The backend down: the home failure view, and "Try Again" once it is back.
  std::string films = library("Films", 0);
  startHome();
  ASSERT_TRUE(pumpUntil([&] { return cardFor(home(), "tt1") != nullptr; }));
  server->setDown(true);
  home().state().reload();
  ASSERT_TRUE(pumpUntil([&] { return showsText(home(), "Oops! Something went wrong"); }));
  screenshot("browsing-home-failure.png");
  server->setDown(false);
  ASSERT_TRUE(click(*findButton(home(), "Try Again")));
  ASSERT_TRUE(pumpUntil([&] { return cardFor(home(), "tt1") != nullptr; }));

  // A row whose catalog answers with an error page: the failure box with "Retry".
  QueryClient::instance().clear();
  override = [](const peers::SeenRequest& r) -> std::optional<peers::Reply> {
    // This fails every catalog request, whichever library asks. The Films row has to survive on
    // the items it already holds.
    if (r.path.find("/catalog/") == 0) return peers::Reply{500, "<html>down</html>", "text/html"};
    return std::nullopt;
  };
  std::string broken = library("Broken", 1);
  home().state().reload();
  ASSERT_TRUE(pumpUntil([&] { return home().listOf(broken) && findButton(*home().listOf(broken), "Retry"); }));
  EXPECT_TRUE(pumpUntil([&] {
    // rfind with position 0 tests for a prefix. The text after the line break is left unchecked.
    for (const auto& t : test::shownTexts(*home().listOf(broken)))
      if (t.rfind("Something went wrong while loading the library \n", 0) == 0) return true;
    return false;
  }));
  EXPECT_TRUE(cardFor(*home().listOf(films), "tt1")) << "the other row is not affected";
  override = nullptr;
  ASSERT_TRUE(click(*findButton(*home().listOf(broken), "Retry")));
  // Searched inside the broken row, because the Films row has a tt1 of its own that would satisfy
  // a search of the whole page.
  ASSERT_TRUE(pumpUntil([&] { return cardFor(*home().listOf(broken), "tt1") != nullptr; }));
  EXPECT_FALSE(findButton(*home().listOf(broken), "Retry"));
}

TEST_F(BrowsingUi, AUserWithoutLibrariesSeesTheGettingStartedFlow) {
  // No library is inserted, so the user has a connection but nothing to show.
  startHome();
  ASSERT_TRUE(pumpUntil([&] { return test::findByName(home(), "GettingStartedScreen", true) != nullptr; }));
  screenshot("browsing-empty-home.png");
}

TEST_F(BrowsingUi, SearchWaitsForTheLastKeystrokeAndClearsAtOnce) {
  std::string films = library("Films", 0);
  start({}, &user);
  ASSERT_TRUE(waitForPage("HomeTabPage"));
  ASSERT_TRUE(router().go("/search"));
  ASSERT_TRUE(waitForPage("SearchPage"));
  auto* page = shownAs<SearchPage>();
  EXPECT_TRUE(showsText(*page, "Search for your favorite content"));
  // The page first checks whether the libraries can search. Clearing the requests after that
  // leaves only those caused by typing.
  ASSERT_TRUE(pumpUntil([&] { return !page->state().checking(); }));
  addon.clearRequests();
  ASSERT_TRUE(test::typeText(page->searchField(), "st"));
  ASSERT_TRUE(test::typeText(page->searchField(), "ar"));
  // Still empty right after two bursts of typing: the text is not taken over until the keys have
  // been quiet for a while.
  EXPECT_EQ(page->state().queryText(), "");
  ASSERT_TRUE(pumpUntil([&] { return catalogRequests("search=") > 0; }, 4000));
  // The condition is never true, so this simply runs the main loop for 300 ms, giving a stray
  // second search time to show up before the count.
  pumpUntil([] { return false; }, 300);
  EXPECT_EQ(catalogRequests("search="), 1u);
  EXPECT_EQ(catalogRequests("search=star&skip=0"), 1u);
  ASSERT_NE(page->results(), nullptr);
  EXPECT_TRUE(pumpUntil([&] { return page->results()->listOf(films) != nullptr; }));
  screenshot("browsing-search.png");

  // A search that matches nothing ends its row's loading placeholder: the row is simply empty.
  ASSERT_TRUE(test::typeText(page->searchField(), "zzz"));
  // Typing adds to what the field holds, so "star" and "zzz" make "starzzz".
  ASSERT_TRUE(pumpUntil([&] { return catalogRequests("search=starzzz") > 0; }, 4000));
  auto* row = page->results()->listOf(films);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(pumpUntil([&] {
    return row->state().itemsState() && row->state().itemsState()->status == AsyncStatus::Data &&
           test::findAllByName(*row, "SpinnerCards", true).empty();
  })) << "no placeholder once the answer is in";
  // The clear button: the empty state at once.
  Gdk::Rectangle icon = page->searchField().get_icon_area(Gtk::ENTRY_ICON_SECONDARY);
  ASSERT_GT(icon.get_width(), 0) << "the clear button shows while the field holds text";
  ASSERT_TRUE(test::clickAt(page->searchField(), icon.get_x() + icon.get_width() / 2, icon.get_y() + icon.get_height() / 2));
  // Checked without pumping the main loop first: clearing must not go through the typing delay.
  EXPECT_EQ(page->state().queryText(), "");
  test::settle();
  EXPECT_TRUE(showsText(*page, "Search for your favorite content"));
}

TEST_F(BrowsingUi, WhenNoLibraryCanSearchTheSearchTabSaysSoAndSendsNoSearch) {
  // Replaces the manifest from SetUp before the app starts. Its catalog takes only "skip", so
  // there is no library that a search could be sent to.
  addon.setManifest({{"id", "test"}, {"version", "1.0.0"}, {"name", "Test"}, {"types", {"movie"}},
                     {"resources", {"catalog"}},
                     {"catalogs", {{{"type", "movie"}, {"id", "top"}, {"name", "top"}, {"extra", {{{"name", "skip"}}}}}}}});
  library("Films", 0);
  start({}, &user);
  ASSERT_TRUE(waitForPage("HomeTabPage"));
  ASSERT_TRUE(router().go("/search"));
  ASSERT_TRUE(waitForPage("SearchPage"));
  auto* page = shownAs<SearchPage>();
  ASSERT_TRUE(pumpUntil([&] { return !page->state().checking(); }));
  addon.clearRequests();
  ASSERT_TRUE(test::typeText(page->searchField(), "star"));
  ASSERT_TRUE(pumpUntil([&] { return showsText(*page, "None of your libraries supports search"); }, 4000));
  EXPECT_EQ(catalogRequests("search="), 0u);
  screenshot("browsing-search-unsupported.png");
}

TEST_F(BrowsingUi, OpeningTheSearchTabPutsTheTypingIntoItsField) {
  library("Films", 0);
  startHome();
  ASSERT_TRUE(pumpUntil([&] { return !cardsOf(home()).empty(); }));
  // Puts the focus on a card first, so that finding it in the search field later proves that
  // opening the tab moved it.
  cardsOf(home()).front()->grab_focus();
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_2, GDK_CONTROL_MASK));
  ASSERT_TRUE(waitForPage("SearchPage"));
  auto* page = shownAs<SearchPage>();
  ASSERT_TRUE(pumpUntil([&] { return page->searchField().has_focus(); }))
      << "Ctrl+2; focus on " << [&] { std::string o; for (Gtk::Widget* w = window().get_focus(); w; w = w->get_parent()) o += std::string(w->get_name()) + " < "; return o; }();
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_s));
  EXPECT_EQ(page->searchField().get_text(), "s");

  // Away and back by a click on the tab: the field again.
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_1, GDK_CONTROL_MASK));
  ASSERT_TRUE(waitForPage("HomeTabPage"));
  cardsOf(home()).front()->grab_focus();
  auto* tab = test::findAs<Gtk::Button>(window(), "tab-search", true);
  ASSERT_TRUE(tab && click(*tab));
  ASSERT_TRUE(waitForPage("SearchPage"));
  ASSERT_TRUE(pumpUntil([&] { return page->searchField().has_focus(); })) << "a click on the tab";
  // A keyboard user walking the tab bar stays on it.
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_1, GDK_CONTROL_MASK));
  ASSERT_TRUE(waitForPage("HomeTabPage"));
  auto* homeTab = test::findAs<Gtk::Button>(window(), "tab-home", true);
  homeTab->grab_focus();
  ASSERT_TRUE(test::pressKey(*homeTab, GDK_KEY_Right));
  ASSERT_TRUE(waitForPage("SearchPage"));
  // Gives a late focus change time to happen; checked at once, the tab could still have the focus
  // only because the page had not taken it yet.
  test::settle();
  EXPECT_TRUE(tab->has_focus());
}

TEST_F(BrowsingUi, SearchLeavesOutLibrariesWithoutAMatchAndSaysWhenNothingIsFound) {
  // This catalog does accept "search", so it is asked and answers with an empty list, unlike a
  // library that cannot search at all.
  json other = {{"type", "movie"}, {"id", "other"}, {"name", "other"}, {"extra", {{{"name", "search"}}, {{"name", "skip"}}}}};
  addon.setManifest({{"id", "test"}, {"version", "1.0.0"}, {"name", "Test"}, {"types", {"movie"}},
                     {"resources", {"catalog"}}, {"catalogs", {catalog.manifestCatalog(), other}}});
  // The second catalog never has a match.
  override = [](const peers::SeenRequest& r) -> std::optional<peers::Reply> {
    if (r.path.find("/catalog/movie/other") != 0) return std::nullopt;
    return peers::Reply::json({{"metas", json::array()}});
  };
  std::string films = library("Films", 0);
  // Inserted directly because library() can only point at the "top" catalog.
  std::string shorts = server->insertRecord(
      "library", {{"title", "Shorts"}, {"icon", "58726"}, {"types", {"video"}},
                  {"config", Json::array({testing::catalogEntry(addon.manifestUrl(), "movie", "other")})},
                  {"connection", connectionId}, {"order", 1}, {"user", userId}})["id"];
  startHome();
  ASSERT_TRUE(router().go("/search"));
  ASSERT_TRUE(waitForPage("SearchPage"));
  auto* page = shownAs<SearchPage>();
  ASSERT_TRUE(pumpUntil([&] { return !page->state().checking(); }));
  ASSERT_TRUE(test::typeText(page->searchField(), "Item 1"));
  ASSERT_TRUE(pumpUntil([&] { return page->results() && page->results()->listOf(films) && page->results()->listOf(shorts); }, 4000));
  // A list stays reachable through listOf() while its section is hidden, so visibility is read
  // from the list's parent. A missing list or parent counts as not shown.
  auto sectionShown = [&](const std::string& id) {
    auto* list = page->results()->listOf(id);
    return list && list->get_parent() && test::isShown(*list->get_parent());
  };
  // Waits for a real empty answer, since a row that is still loading has no items either and must
  // not be mistaken for one without a match.
  ASSERT_TRUE(pumpUntil([&] { return page->results()->listOf(shorts)->state().answeredEmpty(); }));
  test::settle();
  EXPECT_FALSE(sectionShown(shorts)) << "an empty band with \"Show more\" for a library with no match";
  EXPECT_TRUE(sectionShown(films));
  EXPECT_FALSE(test::isShown(page->results()->nothingFound()));
  // Item 13 has no poster: among the results it is a card with its name.
  ASSERT_TRUE(pumpUntil([&] { return cardFor(*page, "tt13") != nullptr; }));
  StremioCard* none = cardFor(*page, "tt13");
  EXPECT_TRUE(none->showsPlaceholder());
  EXPECT_TRUE(test::isShown(none->placeholderName()));
  EXPECT_EQ(none->placeholderName().get_text(), "Item 13");
  EXPECT_FALSE(none->showsBadge());
  screenshot("browsing-search-one-library-left.png");

  ASSERT_TRUE(test::typeText(page->searchField(), "zzz"));
  ASSERT_TRUE(pumpUntil([&] { return test::isShown(page->results()->nothingFound()); }, 4000));
  EXPECT_EQ(page->results()->nothingFound().get_text(), "Nothing found for \"Item 1zzz\"");
  EXPECT_FALSE(sectionShown(films));
  EXPECT_FALSE(sectionShown(shorts));
  screenshot("browsing-search-nothing-found.png");

  // Something found again: the rows come back and the line goes.
  page->searchField().set_text("Item");
  // set_text replaces the whole query, where typeText would have added to "Item 1zzz". Both
  // conditions are polled together, so the rows must be back and the line gone at the same moment.
  ASSERT_TRUE(pumpUntil([&] { return sectionShown(films) && !test::isShown(page->results()->nothingFound()); }, 4000));
}

}  // namespace
}  // namespace korvel::appui
