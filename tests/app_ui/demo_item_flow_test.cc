// What `make run` offers after a poster: the demo account on the demo add-on, a demo series
// opened from its card, an episode's streams, and the chosen stream in the viewer.
#include "app/features/doc_viewer/ui/doc_viewer.h"
#include "app/features/item/ui/streams_sheet.h"
#include "app/pages/stremio_item_page.h"
#include "tests/app_ui/demo_account_fixture.h"

namespace korvel::appui {
namespace {

// Follows one path through the app: item route, season selector, episode row, streams sheet,
// viewer. SetUp runs the base first, then writes the clip, and then starts the app, because the
// catalog is built from the list of media files at start. The clip is 2048 filler bytes, so the
// test judges which source reaches the viewer and not the playback. The sheet and the viewer are
// both found as the top page of the root navigator.
struct DemoFlow : DemoAccountUi {
  void SetUp() override {
    DemoAccountUi::SetUp();
    testing::writeFile(dir.file("clip.mp4"), std::string(2048, 'v'));
    startSignedInToDemo({dir.file("clip.mp4")});
  }
  Page* top() { return router().rootNavigator().top(); }
};

TEST_F(DemoFlow, FromTheSeriesCardToAnEpisodesStreamInTheViewer) {
  std::string location = "/info/stremio/" + account.connectionId + "/" + account.libraryIds.at(0) + "/series/kds1";
  ASSERT_TRUE(router().push(location, Meta("kds1", "series", {.name = "Demo Show"})));
  ASSERT_TRUE(waitForPage("StremioItemPage"));
  auto* page = shownAs<StremioItemPage>();
  // The selector is null until the item's details have arrived, so it must not be dereferenced
  // before this.
  ASSERT_TRUE(test::pumpUntil([&] { return page->viewer().selector() != nullptr; }));
  test::settle();
  auto& selector = *page->viewer().selector();
  std::vector<std::string> labels;
  for (auto* tab : selector.tabs()) labels.push_back(tab->get_label());
  EXPECT_EQ(labels, (std::vector<std::string>{"Specials", "Season 1", "Season 2"}));
  // "Specials" comes first in the list, yet the tab at index 1, "Season 1", is the one open at the
  // start.
  EXPECT_TRUE(selector.tabs()[1]->get_active());
  EXPECT_TRUE(test::showsText(page->viewer(), "Cast"));
  EXPECT_TRUE(test::showsText(page->viewer(), "Trailers"));
  screenshot("demo-series.png");

  selector.rows()[0]->grab_focus();
  ASSERT_TRUE(test::pressKey(*selector.rows()[0], GDK_KEY_Return));
  // Looked up anew on every poll, since the cast gives null until the sheet is the top page.
  auto sheet = [&] { return dynamic_cast<StreamsSheet*>(top()); };
  ASSERT_TRUE(test::pumpUntil([&] { return sheet() && sheet()->list() && !sheet()->list()->shownRows().empty(); }));
  test::settle();
  EXPECT_TRUE(test::showsText(*sheet(), "Streams for S1 E1"));
  screenshot("demo-episode-streams.png");
  // The first row is the generated video; it opens in the player.
  ASSERT_TRUE(test::click(*sheet()->list()->shownRows()[0]));
  ASSERT_TRUE(test::pumpUntil([&] { return dynamic_cast<DocViewer*>(top()) != nullptr; }));
  auto* viewer = dynamic_cast<DocViewer*>(top());
  ASSERT_TRUE(test::pumpUntil([&] { return viewer->shown() == "video"; }));
  auto* media = dynamic_cast<MediaURLSource*>(viewer->state().source().get());
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->url, addon.baseUrl() + "/media/clip.mp4");
  EXPECT_EQ(media->title, "Demo Show S1");
  // The id joins series, season and episode: kds1, season 1, episode 1, matching the "S1 E1" in
  // the sheet's heading.
  EXPECT_EQ(media->id, "kds1:1:1");
}

}  // namespace
}  // namespace korvel::appui
