// The item page in the whole app: layouts, the handed and the deep-linked item, the failure
// screen, "Play" and its streams sheet, the season selector with watch progress, the stream
// list's filter and the viewer it opens.
#include "app/features/doc_viewer/ui/doc_viewer.h"
#include "app/features/doc_viewer/video/ui/video_viewer.h"
#include "app/features/item/ui/stream_list_view.h"
#include "app/features/item/ui/streams_sheet.h"
#include "app/features/watch_history/base_watch_history.h"
#include "app/pages/stremio_item_page.h"
#include "peers/addon/addon_stand_in.h"
#include "platform/state/query_client.h"
#include "tests/app_ui/app_ui_fixture.h"
#include "tests/item/item_fixture.h"

namespace korvel::appui {
namespace {

using item_test::addonManifest;
using item_test::seriesMeta;
using item_test::streamsOf;
using test::click;
using test::isShown;
using test::showsText;

json fullMovie(const std::string& id) {
  return json{{"id", id},
              {"type", "movie"},
              {"name", "The Full Film"},
              {"year", "2021"},
              {"imdbRating", "7.4"},
              {"description", "A test card waits for a signal."},
              {"genre", {"Drama", "Demo"}},
              {"runtime", "8 s"},
              {"credits_cast",
               {{{"character", "The Signal"}, {"name", "Ada Pattern"}, {"profile_path", "/ada.jpg"}, {"id", 1}},
                {{"character", "The Tone"}, {"name", "Bo Sine"}, {"profile_path", "https://cdn.example/bo.png"}, {"id", 2}},
                {{"character", "Static"}, {"name", "Dee Noise"}, {"id", 3}}}},
              {"credits_crew", {{{"department", "Directing"}, {"job", "Director"}, {"name", "C. Bars"}, {"id", 4}}}},
              {"trailerStreams", {{{"title", "Official Trailer"}, {"ytId", "dQw4w9WgXcQ"}},
                                  {{"title", "Broken"}, {"ytId", "../../evil?x=1"}}}}};
}

// Members are initialised in declaration order after the base, so the account is created on the
// base's server before SetUp runs, and userId must stay below user.
struct ItemPageUi : AppUi {
  json user = server->createUser("ann@example.com", "secret-pass-1", "Ann");
  std::string userId = user["id"];
  peers::AddonStandIn addon, second;
  std::string connection, library;

  void SetUp() override {
    AppUi::SetUp();
    // Several tests use the same ids, such as tt1, so an item cached earlier could otherwise be
    // shown in place of this test's reply.
    QueryClient::instance().clear();
    addon.setManifest(addonManifest("org.first", "First"));
    second.setManifest(addonManifest("org.second", "Second", false));
    // Each record needs the id of the one before it: the connection names its type, and the
    // library names the connection.
    std::string type =
        server->insertRecord("connection_type", {{"title", "Stremio"}, {"icon", "e001"}, {"type", "stremio_addons"}})["id"];
    // The order of the add-ons matters: the filter test expects the first one's streams and chip
    // to lead.
    connection = server->insertRecord("connection", {{"title", "Mine"}, {"type", type},
                                                     {"config", {{"addons", {addon.manifestUrl(), second.manifestUrl()}}}},
                                                     {"user", userId}})["id"];
    library = server->insertRecord("library", {{"title", "Films"}, {"icon", "58726"}, {"types", {"movie"}},
                                               {"config", json::array({"{}"})}, {"connection", connection},
                                               {"order", 1}, {"user", userId}})["id"];
    // The app starts last, so that its first reads already find the connection and the library.
    start({}, &user);
    ASSERT_TRUE(waitForPage("HomeTabPage"));
  }
  void TearDown() override {
    QueryClient::instance().clear();
    AppUi::TearDown();
  }

  // For movie tt1 this ends in "/movie/tt1?hero=card-tt1"; the page gives the hero part back as
  // its hero tag.
  std::string location(const std::string& type, const std::string& id) {
    return "/info/stremio/" + connection + "/" + library + "/" + type + "/" + id + "?hero=card-" + id;
  }
  // With nothing handed over, the page has only the ids in its location, as with a deep link. A
  // Meta passed here stands for the item that a card already holds.
  StremioItemPage* open(const std::string& type, const std::string& id, std::any handed = {}) {
    EXPECT_TRUE(router().push(location(type, id), std::move(handed)));
    EXPECT_TRUE(waitForPage("StremioItemPage"));
    return shownAs<StremioItemPage>();
  }
  // The item page, the streams sheet and the viewer are all pages of the root navigator, so this
  // tells which of them is in front.
  Page* top() { return router().rootNavigator().top(); }
  template <typename W = Gtk::Widget>
  W* find(Gtk::Widget& root, const std::string& name) {
    return test::findAs<W>(root, name, true);
  }
  // The marker keeps a missing label apart from an empty one and lets a comparison fail with
  // readable text instead of dereferencing null.
  std::string labelText(Gtk::Widget& root, const std::string& name) {
    auto* label = find<Gtk::Label>(root, name);
    return label ? std::string(label->get_text()) : std::string("<none>");
  }
  // Null whenever another page is on top, so it serves to wait both for the sheet to open and for
  // it to close.
  StreamsSheet* sheet() { return dynamic_cast<StreamsSheet*>(top()); }
  // The sheet can be up before its list exists, so each step is checked for null and looked up
  // again on every pass. The count must match exactly, which also lets a test wait for a filter to
  // take rows away.
  bool waitForRows(size_t n) {
    return test::pumpUntil([&] { return sheet() && sheet()->list() && sheet()->list()->shownRows().size() == n; });
  }
};

TEST_F(ItemPageUi, WideAndNarrowLayoutsAndTheDetailsBlocks) {
  addon.replyJson("/meta/movie/tt1.json", {{"meta", fullMovie("tt1")}});
  auto* page = open("movie", "tt1");
  ASSERT_TRUE(test::pumpUntil([&] { return !page->state().isLoading(); }));
  test::settle();
  auto& viewer = page->viewer();
  EXPECT_EQ(page->state().heroTag(), "card-tt1");

  // Tests both sides of the breakpoint: 900 is still narrow with a header of 404 px, and one pixel
  // more makes it wide with 504 px.
  ASSERT_TRUE(resizeTo(900));
  EXPECT_FALSE(viewer.wide());
  EXPECT_EQ(viewer.inset(), 16);
  EXPECT_EQ(viewer.header().get_allocated_height(), 500 - 96);
  screenshot("item-page-narrow.png");
  ASSERT_TRUE(resizeTo(901));
  EXPECT_TRUE(viewer.wide());
  EXPECT_EQ(viewer.header().get_allocated_height(), 600 - 96);
  ASSERT_TRUE(resizeTo(1280));
  EXPECT_EQ(viewer.inset(), 190);
  screenshot("item-page-wide.png");

  EXPECT_EQ(labelText(viewer, "item-name"), "The Full Film");
  EXPECT_EQ(labelText(viewer, "year"), "2021");
  EXPECT_EQ(labelText(viewer, "rating"), "7.4");
  EXPECT_EQ(labelText(viewer, "Genres"), "Drama, Demo");
  EXPECT_EQ(labelText(viewer, "Runtime"), "8 s");
  // The reply has no country, so the row is left out altogether rather than shown empty.
  EXPECT_EQ(find(viewer, "Country"), nullptr);
  for (const char* heading : {"Description", "Additional Information", "Cast", "Crew", "Trailers"})
    EXPECT_TRUE(showsText(viewer, heading)) << heading;
  // A crew member is captioned with the department, not the job.
  EXPECT_TRUE(showsText(viewer, "Directing"));
  EXPECT_FALSE(showsText(viewer, "Director"));
  // The trailer whose id is not a YouTube id gets no tile.
  EXPECT_EQ(test::findAllByName(viewer, "trailer").size(), 1u);
  auto people = test::findAllByName(viewer, "person");
  // Three cast members and one from the crew; the one without a picture still counts.
  ASSERT_EQ(people.size(), 4u);
  EXPECT_FALSE(page->viewer().selector());
}

// What the walk saw at 700, 1280 and 1920 wide: trailer titles clear of the thumbnail's play icon,
// the item's title whole in its bar, the streams sheet's title off the sheet's edge.
TEST_F(ItemPageUi, AtEveryWidthTitlesSitWholeAndClearOfTheirIcons) {
  addon.replyJson("/meta/movie/tt1.json", {{"meta", fullMovie("tt1")}});
  addon.replyJson("/stream/movie/tt1.json", streamsOf({"One", "Two"}, addon.baseUrl()));
  auto* page = open("movie", "tt1");
  ASSERT_TRUE(test::pumpUntil([&] { return !page->state().isLoading(); }));
  // Converts a widget's place to window coordinates, so that widgets in different containers can
  // be compared.
  auto boundsIn = [&](Gtk::Widget& w) {
    int x = 0, y = 0;
    w.translate_coordinates(window(), 0, 0, x, y);
    return Gdk::Rectangle(x, y, w.get_allocated_width(), w.get_allocated_height());
  };
  for (auto [width, height] : {std::pair{700, 720}, std::pair{1280, 720}, std::pair{1920, 1080}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    ASSERT_TRUE(resizeTo(width, height));
    auto& viewer = page->viewer();
    // The title: one whole line in its bar, its full height shown.
    auto* name = find<Gtk::Label>(viewer, "item-name");
    ASSERT_NE(name, nullptr);
    int minimum = 0, natural = 0;
    // The natural height is what the label needs to show its text uncut, so a smaller allocation
    // means that the title is clipped.
    name->get_preferred_height(minimum, natural);
    Gdk::Rectangle nameBox = boundsIn(*name);
    EXPECT_GE(nameBox.get_height(), natural) << "the title is cut";
    auto* bar = find(viewer, "pinned-bar");
    ASSERT_NE(bar, nullptr);
    Gdk::Rectangle barBox = boundsIn(*bar);
    EXPECT_GE(nameBox.get_y(), barBox.get_y());
    EXPECT_LE(nameBox.get_y() + nameBox.get_height(), barBox.get_y() + barBox.get_height());
    // The trailer's title beneath its thumbnail, not across its icon.
    auto* trailer = find(viewer, "trailer");
    ASSERT_NE(trailer, nullptr);
    auto* title = find(*trailer, "trailer-title");
    // The thumbnail has no name to look up: it is taken as the first child of the box that holds
    // the title, so this depends on the order of the tile's children.
    auto* thumb = title ? dynamic_cast<Gtk::Box*>(title->get_parent())->get_children().front() : nullptr;
    ASSERT_TRUE(title && thumb);
    Gdk::Rectangle titleBox = boundsIn(*title), thumbBox = boundsIn(*thumb);
    EXPECT_GE(titleBox.get_y(), thumbBox.get_y() + thumbBox.get_height()) << "the title lies over the thumbnail";
    // The title must also end inside the strip that holds the tiles, since what reaches below the
    // strip is cut off.
    Gdk::Rectangle strip = boundsIn(*find(viewer, "Trailers-list"));
    EXPECT_LE(titleBox.get_y() + titleBox.get_height(), strip.get_y() + strip.get_height()) << "the title is cut off";
    screenshot("item-page-at-" + std::to_string(width) + ".png");
  }
  // The streams sheet's title keeps off the sheet's left edge.
  ASSERT_TRUE(resizeTo(1280));
  ASSERT_TRUE(click(page->viewer().playButton()));
  ASSERT_TRUE(waitForRows(2));
  test::settle();
  Gtk::Widget* sheetTitle = nullptr;
  // Looks for the title by its text and keeps the first visible label that reads exactly
  // "Streams".
  test::forEachWidget(*sheet(), [&](Gtk::Widget& w) {
    if (auto* l = dynamic_cast<Gtk::Label*>(&w); l && !sheetTitle && l->get_text() == "Streams" && test::isShown(*l)) sheetTitle = l;
  });
  ASSERT_NE(sheetTitle, nullptr);
  // Measured from the sheet's own left edge, so where the sheet sits in the window does not
  // matter.
  EXPECT_GE(boundsIn(*sheetTitle).get_x() - boundsIn(*sheet()).get_x(), 12) << "the sheet's title sits on its edge";
  screenshot("streams-sheet-title.png");
}

TEST_F(ItemPageUi, AnItemWithoutExtrasShowsNoAdditionalInformation) {
  addon.replyJson("/meta/movie/tt2.json", {{"meta", {{"id", "tt2"}, {"type", "movie"}, {"name", "Bare"}}}});
  auto* page = open("movie", "tt2");
  ASSERT_TRUE(test::pumpUntil([&] { return !page->state().isLoading(); }));
  test::settle();
  // The description heading stays even when the item has no description, unlike the headings
  // below.
  EXPECT_TRUE(showsText(page->viewer(), "Description"));
  for (const char* heading : {"Additional Information", "Cast", "Crew", "Trailers"})
    EXPECT_FALSE(showsText(page->viewer(), heading)) << heading;
}

TEST_F(ItemPageUi, TheHandedItemShowsAtOnceAndADeepLinkShowsOnlyASpinner) {
  // The meta request hangs until the test lets the item arrive (a fresh request, see release).
  auto release = [&](StremioItemPage& page) {
    // Changing the reply does not end the request that already hangs, so a second one is sent
    // through the page's own query key.
    addon.replyJson("/meta/movie/tt1.json", {{"meta", fullMovie("tt1")}});
    QueryClient::instance().query<ConnectionRaw>(page.state().queryKey(), {})->refetch();
  };
  addon.reply("/meta/movie/tt1.json", peers::Reply::hang());
  auto* page = open("movie", "tt1", Meta("tt1", "movie", {.name = "From the card"}));
  auto& viewer = page->viewer();
  EXPECT_EQ(labelText(viewer, "item-name"), "From the card");
  // The handed item makes Play usable at once, while the ring shows that the full item is still on
  // its way.
  EXPECT_TRUE(isShown(viewer.playRing()));
  EXPECT_TRUE(test::isUsable(viewer.playButton()));
  release(*page);
  ASSERT_TRUE(test::pumpUntil([&] { return labelText(viewer, "item-name") == "The Full Film"; }));
  EXPECT_FALSE(isShown(viewer.playRing()));
  router().rootNavigator().pop();

  // The first half left tt1 in the cache; without this the deep link could show it immediately and
  // never need its spinner.
  QueryClient::instance().clear();
  addon.reply("/meta/movie/tt1.json", peers::Reply::hang());
  auto* deep = open("movie", "tt1");
  EXPECT_TRUE(find(deep->viewer(), "item-loading"));
  // With no item at all there is nothing to name or play, so neither the title bar nor the button
  // exists yet.
  EXPECT_EQ(find(deep->viewer(), "pinned-bar"), nullptr);
  EXPECT_EQ(find(deep->viewer(), "Play"), nullptr);
  release(*deep);
  ASSERT_TRUE(test::pumpUntil([&] { return labelText(deep->viewer(), "item-name") == "The Full Film"; }));
  EXPECT_EQ(find(deep->viewer(), "item-loading"), nullptr);
}

TEST_F(ItemPageUi, NoItemAnywhereShowsTheFailure) {
  auto* page = open("movie", "tt404");
  // Neither add-on has a reply for this id and no item was handed over, so the page has nothing to
  // fall back on.
  ASSERT_TRUE(test::pumpUntil([&] { return page->showsError(); }));
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the message free.
  EXPECT_EQ(page->errorText().get_text().rfind("Something went wrong ", 0), 0u);
  EXPECT_TRUE(isShown(page->errorText()));
}

TEST_F(ItemPageUi, PlayWhileLoadingShowsTheStreamsOnceTheServiceExists) {
  // The first meta request never ends; the item arrives only when the test asks again.
  addon.reply("/meta/movie/tt1.json", peers::Reply::hang());
  addon.replyJson("/stream/movie/tt1.json", streamsOf({"One", "Two"}, addon.baseUrl()));
  auto* page = open("movie", "tt1", Meta("tt1", "movie", {.name = "From the card"}));
  // Play is pressed while only the card's item is known. The sheet must open with a loading mark
  // and, once the item arrives, fill itself without a second click.
  ASSERT_TRUE(click(page->viewer().playButton()));
  ASSERT_TRUE(test::pumpUntil([&] { return sheet() != nullptr; }));
  EXPECT_TRUE(showsText(*sheet(), "Streams"));
  EXPECT_TRUE(find(*sheet(), "service-loading"));
  addon.replyJson("/meta/movie/tt1.json", {{"meta", fullMovie("tt1")}});
  QueryClient::instance().query<ConnectionRaw>(page->state().queryKey(), {})->refetch();
  ASSERT_TRUE(waitForRows(2));
  EXPECT_EQ(find(*sheet(), "service-loading"), nullptr);
  // The first stream has the keyboard: Down reaches the second, and nothing closed the sheet.
  auto rows = sheet()->list()->shownRows();
  ASSERT_TRUE(test::pumpUntil([&] { return rows[0]->has_focus(); })) << "the sheet opened with nothing focused";
  ASSERT_TRUE(test::pressKey(*rows[0], GDK_KEY_Down));
  // The rows are read from the list again on each pass rather than from the earlier copy, and the
  // sheet must still be on top.
  ASSERT_TRUE(test::pumpUntil([&] { return sheet() && sheet()->list()->shownRows()[1]->has_focus(); }));
  screenshot("streams-sheet.png");
}

TEST_F(ItemPageUi, ASeriesWithoutVideosHasNoSelectorAndPlayListsItsOwnStreams) {
  addon.replyJson("/meta/series/tt7.json", {{"meta", {{"id", "tt7"}, {"type", "series"}, {"name", "Empty Show"}}}});
  addon.replyJson("/stream/series/tt7.json", streamsOf({"Whole"}, addon.baseUrl()));
  auto* page = open("series", "tt7");
  ASSERT_TRUE(test::pumpUntil([&] { return !page->state().isLoading(); }));
  EXPECT_FALSE(page->viewer().selector());
  EXPECT_EQ(find(page->viewer(), "StremioItemSeasonSelector"), nullptr);
  ASSERT_TRUE(click(page->viewer().playButton()));
  ASSERT_TRUE(waitForRows(1));
  // Play asks for streams under the id of the series itself, as there is no episode to choose, and
  // it asks just once.
  EXPECT_EQ(addon.count("/stream/series/tt7.json"), 1u);
}

TEST_F(ItemPageUi, TheSelectorOpensOnTheFirstRegularSeasonWithProgressAndOpensEpisodes) {
  // The pairs are season and episode: one special in season 0, two episodes in season 1 and one in
  // season 2. Video ids follow the same pattern, so tt5:1:2 is season 1, episode 2.
  addon.replyJson("/meta/series/tt5.json", {{"meta", seriesMeta("tt5", "Show", {{0, 1}, {1, 1}, {1, 2}, {2, 1}})}});
  addon.replyJson("/stream/series/tt5:1:2.json", streamsOf({"S1E2"}, addon.baseUrl()));
  auto history = BaseWatchHistory::instance();
  ASSERT_TRUE(history);
  // Saved before the page opens, so the selector finds it on its first read; 45 becomes a ring of
  // 0.45.
  blockOn(history->saveWatchHistory(WatchHistory{"tt5:1:1", std::nullopt, std::nullopt, 45, 100}));
  // Progress imported from elsewhere may be out of range; the ring stays whole.
  blockOn(history->saveWatchHistory(WatchHistory{"tt5:1:2", std::nullopt, std::nullopt, 250, 100}));

  auto* page = open("series", "tt5");
  ASSERT_TRUE(test::pumpUntil([&] { return page->viewer().selector() != nullptr; }));
  auto& selector = *page->viewer().selector();
  std::vector<std::string> labels;
  for (auto* tab : selector.tabs()) labels.push_back(tab->get_label());
  EXPECT_EQ(labels, (std::vector<std::string>{"Specials", "Season 1", "Season 2"}));
  // Specials is the first tab, yet season 1 is the one open at the start.
  EXPECT_TRUE(selector.tabs()[1]->get_active());
  ASSERT_EQ(selector.rows().size(), 2u);
  // The rings fill after the rows are built, so the values are compared only once the first has
  // moved off zero.
  ASSERT_TRUE(test::pumpUntil([&] { return selector.rows()[0]->ring().value() > 0; }));
  EXPECT_DOUBLE_EQ(selector.rows()[0]->ring().value(), 0.45);
  // A stored 250 would give 2.5; the ring stops at 1.0.
  EXPECT_DOUBLE_EQ(selector.rows()[1]->ring().value(), 1.0);
  EXPECT_TRUE(showsText(*selector.rows()[0], "1. Episode 1"));
  screenshot("season-selector.png");

  ASSERT_TRUE(click(*selector.tabs()[0]));
  // Switching tabs changes the rows, so they are fetched from the selector again. The special has
  // no saved progress and its ring stays at 0.
  ASSERT_EQ(selector.rows().size(), 1u);
  EXPECT_DOUBLE_EQ(selector.rows()[0]->ring().value(), 0.0);
  ASSERT_TRUE(click(*selector.tabs()[1]));
  ASSERT_EQ(selector.rows().size(), 2u);

  // Enter on a focused row opens it, wherever the page is scrolled.
  selector.rows()[1]->grab_focus();
  ASSERT_TRUE(test::pressKey(*selector.rows()[1], GDK_KEY_Return));
  ASSERT_TRUE(waitForRows(1));
  EXPECT_TRUE(showsText(*sheet(), "Streams for S1 E2"));
  // Progress made while the sheet was open shows once it closes.
  blockOn(history->saveWatchHistory(WatchHistory{"tt5:2:1", std::nullopt, std::nullopt, 30, 100}));
  ASSERT_TRUE(click(*find(*sheet(), "Close")));
  ASSERT_TRUE(test::pumpUntil([&] { return !sheet(); }));
  // The progress was saved for season 2 while season 1 was showing, so it can be seen only on this
  // tab.
  ASSERT_TRUE(click(*selector.tabs()[2]));
  ASSERT_TRUE(test::pumpUntil([&] { return selector.rows()[0]->ring().value() > 0; }));
  EXPECT_DOUBLE_EQ(selector.rows()[0]->ring().value(), 0.30);

  // The player covers the page; what it saved shows on the rings once it closes.
  router().rootNavigator().push(std::make_unique<WidgetPage>(Gtk::manage(new Gtk::Label("Playing")), "VideoViewerStandIn"));
  // The selector must be unmapped before the save, so that the refreshed ring can be put down to
  // the page's return.
  ASSERT_TRUE(test::pumpUntil([&] { return !selector.get_mapped(); }));
  blockOn(history->saveWatchHistory(WatchHistory{"tt5:2:1", std::nullopt, std::nullopt, 80, 100}));
  router().rootNavigator().pop();
  // The bound lies between the old 0.30 and the new 0.80, so the wait cannot end on the stale
  // value.
  ASSERT_TRUE(test::pumpUntil([&] { return selector.rows()[0]->ring().value() > 0.5; }));
  EXPECT_DOUBLE_EQ(selector.rows()[0]->ring().value(), 0.80);

  ASSERT_TRUE(click(selector.randomButton()));
  ASSERT_TRUE(test::pumpUntil([&] { return sheet() != nullptr; }));
  bool named = false;
  // The random button may pick any of the four episodes, the special included, so any one of these
  // titles will do.
  for (const char* title : {"Streams for S0 E1", "Streams for S1 E1", "Streams for S1 E2", "Streams for S2 E1"})
    named = named || showsText(*sheet(), title);
  EXPECT_TRUE(named);
}

TEST_F(ItemPageUi, VideosOfNoSeasonHaveTheirOwnTabAndCarryNoSeason) {
  // One ordinary episode plus two videos with neither season nor episode. The later upload is
  // added first, so finding the earlier one on top shows that the tab sorts by release date.
  json meta = seriesMeta("tt6", "Channel", {{1, 1}});
  meta["videos"].push_back({{"id", "tt6:up2"}, {"title", "Upload two"}, {"released", "2024-02-01T00:00:00Z"}});
  meta["videos"].push_back({{"id", "tt6:up1"}, {"title", "Upload one"}, {"released", "2024-01-01T00:00:00Z"}});
  addon.replyJson("/meta/series/tt6.json", {{"meta", meta}});
  addon.replyJson("/stream/series/tt6:up1.json",
                  {{"streams", {{{"name", "T"}, {"infoHash", "0123456789abcdef0123456789abcdef01234567"}}}}});
  auto* page = open("series", "tt6");
  ASSERT_TRUE(test::pumpUntil([&] { return page->viewer().selector() != nullptr; }));
  auto& selector = *page->viewer().selector();
  std::vector<std::string> labels;
  for (auto* tab : selector.tabs()) labels.push_back(tab->get_label());
  EXPECT_EQ(labels, (std::vector<std::string>{"Season 1", "Videos"}));
  ASSERT_TRUE(click(*selector.tabs()[1]));
  ASSERT_EQ(selector.rows().size(), 2u);
  EXPECT_EQ(selector.rows()[0]->video().id, "tt6:up1") << "by release";
  screenshot("videos-tab.png");
  selector.rows()[0]->grab_focus();
  ASSERT_TRUE(test::pressKey(*selector.rows()[0], GDK_KEY_Return));
  ASSERT_TRUE(waitForRows(1));
  EXPECT_TRUE(showsText(*sheet(), "Streams for Upload one"));
  // The streams are requested under the video's own id, not one put together from season and
  // episode.
  EXPECT_EQ(addon.count("/stream/series/tt6:up1.json"), 1u);
  const auto& choice = sheet()->list()->state().streams()[0];
  auto* torrent = dynamic_cast<TorrentSource*>(choice.source.get());
  ASSERT_NE(torrent, nullptr);
  // The season must stay unset rather than become 0, which is the number of the specials.
  EXPECT_EQ(torrent->season, std::nullopt);
  // Without season and episode the file name comes from the series name alone; the title of the
  // upload is not used.
  EXPECT_EQ(torrent->fileName, "Channel.mp4");
  EXPECT_EQ(sheet()->list()->state().season(), std::nullopt);
}

TEST_F(ItemPageUi, AddonsThatFailAreNamedOverTheItemAndUnderTheStreams) {
  addon.reply("/meta/movie/tt1.json", peers::Reply{500, "<html>down</html>", "text/html"});
  addon.reply("/stream/movie/tt1.json", peers::Reply{503, "", "text/plain"});
  second.reply("/stream/movie/tt1.json", peers::Reply{404, "", "text/plain"});
  // The handed item keeps the page in use when the meta request fails, so the trouble appears as a
  // notice above it instead of the failure screen.
  auto* page = open("movie", "tt1", Meta("tt1", "movie", {.name = "From the card"}));
  ASSERT_TRUE(test::pumpUntil([&] { return page->state().notice().has_value(); }));
  auto& viewer = page->viewer();
  EXPECT_TRUE(viewer.notice().is_visible());
  EXPECT_NE(viewer.noticeText().get_text().find("First"), std::string::npos) << viewer.noticeText().get_text();
  EXPECT_TRUE(showsText(viewer, "From the card"));
  screenshot("item-notice.png");
  // Retry asks again; a mended add-on's item takes the card's place and the notice goes.
  addon.replyJson("/meta/movie/tt1.json", {{"meta", fullMovie("tt1")}});
  ASSERT_TRUE(click(viewer.noticeRetry()));
  ASSERT_TRUE(test::pumpUntil([&] { return !page->state().notice(); }));
  EXPECT_FALSE(viewer.notice().is_visible());

  ASSERT_TRUE(click(viewer.playButton()));
  // Waits until the list has finished, as the number of failed add-ons could still grow before
  // that.
  ASSERT_TRUE(test::pumpUntil([&] { return sheet() && sheet()->list() && sheet()->list()->state().finished(); }));
  auto& list = *sheet()->list();
  EXPECT_EQ(list.shown(), "empty");
  ASSERT_TRUE(list.failures().is_visible());
  // Both kinds of failure count: the 503 from the first add-on and the 404 from the second.
  EXPECT_EQ(std::string(list.failures().get_label()), "2 add-ons did not answer");
  EXPECT_FALSE(list.failures().get_expanded());
  screenshot("streams-did-not-answer-closed.png");
  // The reasons start folded away and must open from the keyboard as well, so the expander is
  // focused and Enter pressed.
  list.failures().grab_focus();
  ASSERT_TRUE(test::pressKey(list.failures(), GDK_KEY_Return));
  ASSERT_TRUE(test::pumpUntil([&] { return list.failures().get_expanded(); }));
  std::string reasons = list.failureReasons().get_text();
  EXPECT_NE(reasons.find("First: "), std::string::npos) << reasons;
  EXPECT_NE(reasons.find("Second: "), std::string::npos) << reasons;
  EXPECT_TRUE(list.failureReasons().is_visible());
  screenshot("streams-did-not-answer.png");
}

TEST_F(ItemPageUi, TheStreamListFiltersByAddonAndOpensTheViewer) {
  addon.replyJson("/meta/movie/tt1.json", {{"meta", fullMovie("tt1")}});
  // The first add-on's reply is delayed, so the second one's stream arrives before it; the order
  // checked below then cannot come from the order of arrival.
  addon.replyJson("/stream/movie/tt1.json", streamsOf({"A-one", "A-two"}, addon.baseUrl()), 200, 600);
  second.replyJson("/stream/movie/tt1.json", streamsOf({"B-one"}, second.baseUrl()));
  auto* page = open("movie", "tt1");
  ASSERT_TRUE(test::pumpUntil([&] { return !page->state().isLoading(); }));
  ASSERT_TRUE(click(page->viewer().playButton()));
  // Two streams from the first add-on and one from the second.
  ASSERT_TRUE(waitForRows(3));
  auto& list = *sheet()->list();
  // The second add-on answered first, yet the first one's streams, and chip, come first: the
  // connection's order.
  EXPECT_EQ(list.state().addons()[0].title, "First");
  EXPECT_TRUE(showsText(*list.shownRows()[0], "A-one"));
  EXPECT_TRUE(showsText(*list.shownRows()[2], "B-one"));
  auto* chip = list.chip("First");
  ASSERT_TRUE(chip);
  ASSERT_TRUE(click(*chip));
  ASSERT_TRUE(waitForRows(2));
  EXPECT_TRUE(showsText(list, "A-one"));
  EXPECT_FALSE(showsText(list, "B-one"));
  // Pressing the same chip again lifts the filter, which brings the third row back.
  ASSERT_TRUE(click(*chip));
  ASSERT_TRUE(waitForRows(3));
  EXPECT_TRUE(showsText(list, "---\nSecond"));

  ASSERT_TRUE(click(*list.shownRows()[0]));
  ASSERT_TRUE(test::pumpUntil([&] { return dynamic_cast<DocViewer*>(top()) != nullptr; }));
  auto* viewer = dynamic_cast<DocViewer*>(top());
  ASSERT_TRUE(test::pumpUntil([&] { return viewer->shown() == "video"; }));
  // The cast checks the kind of source as well: a stream with a plain address must reach the
  // viewer as a media URL.
  auto* media = dynamic_cast<MediaURLSource*>(viewer->state().source().get());
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->url, addon.baseUrl() + "/media/A-one.mp4");
  // The viewer got what the video viewer needs for the seasons: the item, service, library.
  EXPECT_EQ(viewer->state().extras().meta->id, "tt1");
  EXPECT_EQ(viewer->state().extras().library, library);
  EXPECT_TRUE(viewer->state().extras().service);
  test::settle();
  // The source is checked again in the video viewer itself, to show that the choice made in the
  // list got through to the player.
  auto* player = dynamic_cast<VideoViewer*>(viewer->viewer());
  ASSERT_TRUE(player);
  auto* played = dynamic_cast<const MediaURLSource*>(&player->state().source());
  ASSERT_TRUE(played);
  EXPECT_EQ(played->url, addon.baseUrl() + "/media/A-one.mp4");
  screenshot("viewer-video.png");
  // Back returns to the list beneath.
  viewer->close();
  // The sheet is found only when it is on top, so this shows both that the viewer has gone and
  // that the list outlived it.
  ASSERT_TRUE(test::pumpUntil([&] { return sheet() != nullptr; }));
}

TEST_F(ItemPageUi, AThousandStreamsMakeOnlyAScreenfulOfRows) {
  addon.replyJson("/meta/movie/tt1.json", {{"meta", fullMovie("tt1")}});
  std::vector<std::string> titles;
  for (int i = 0; i < 1000; ++i) titles.push_back("S" + std::to_string(i));
  addon.replyJson("/stream/movie/tt1.json", streamsOf(titles, addon.baseUrl()));
  auto* page = open("movie", "tt1");
  ASSERT_TRUE(test::pumpUntil([&] { return !page->state().isLoading(); }));
  ASSERT_TRUE(click(page->viewer().playButton()));
  // This count covers all entries of the list, whether or not they have a widget.
  ASSERT_TRUE(test::pumpUntil([&] { return sheet() && sheet()->list() && sheet()->list()->shownCount() == 1000; }));
  test::settle();
  auto& list = *sheet()->list();
  // The sheet may still be rising: rows show once it has its place.
  ASSERT_TRUE(test::pumpUntil([&] { return !list.shownRows().empty(); }));
  // Counts the rows that exist as widgets. The limit is checked again after the jump to row 700,
  // so moving far must not leave extra rows behind.
  EXPECT_LT(list.liveRows(), 40u);
  // The keyboard reaches a row far below the view, which is then built and focused.
  ASSERT_TRUE(list.rowList().focusIndex(700));
  test::settle();
  auto* row = dynamic_cast<StreamRow*>(list.rowList().cellAt(700));
  // A cell at index 700 exists only because focusing it had it built.
  ASSERT_NE(row, nullptr);
  // Titles are numbered from 0, so index 700 must show S700.
  EXPECT_EQ(row->entry().title, "S700");
  EXPECT_TRUE(row->is_focus());
  EXPECT_LT(list.liveRows(), 40u);
  ASSERT_TRUE(test::pressKey(*row, GDK_KEY_Return));
  ASSERT_TRUE(test::pumpUntil([&] { return dynamic_cast<DocViewer*>(top()) != nullptr; }));
  auto* media = dynamic_cast<MediaURLSource*>(dynamic_cast<DocViewer*>(top())->state().source().get());
  ASSERT_NE(media, nullptr);
  // Enter must open the stream of the row that has the focus, not one of those built at the start.
  EXPECT_EQ(media->url, addon.baseUrl() + "/media/S700.mp4");
}

TEST_F(ItemPageUi, NoStreamFound) {
  addon.replyJson("/meta/movie/tt1.json", {{"meta", fullMovie("tt1")}});
  auto* page = open("movie", "tt1");
  ASSERT_TRUE(test::pumpUntil([&] { return !page->state().isLoading(); }));
  ASSERT_TRUE(click(page->viewer().playButton()));
  // Neither add-on has a stream reply here, so the list ends in its empty state with no rows to
  // wait for.
  ASSERT_TRUE(test::pumpUntil([&] { return sheet() && sheet()->list() && sheet()->list()->shown() == "empty"; }));
  test::settle();
  EXPECT_TRUE(showsText(*sheet(), "No stream found"));
  // Escape closes the sheet; the item page stays.
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Escape));
  ASSERT_TRUE(test::pumpUntil([&] { return !sheet(); }));
  // Escape must close one page only; had it gone further, the item page would no longer be on top.
  EXPECT_TRUE(dynamic_cast<StremioItemPage*>(top()));
}

}  // namespace
}  // namespace korvel::appui
