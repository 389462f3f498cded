// The home tab's "Continue watching" row against the stand-ins: the demo account's libraries on
// the demo add-on, progress saved through the app's watch-history service.
#include "app/features/library_list/ui/continue_watching_card_view.h"
#include "app/features/library_list/ui/continue_watching_row.h"
#include "app/features/watch_history/base_watch_history.h"
#include "app/pages/home_tab_page.h"
#include "app/pages/stremio_item_page.h"
#include "tests/app_ui/demo_account_fixture.h"

namespace korvel::appui {
namespace {

struct ContinueWatching : DemoAccountUi {
  void SetUp() override {
    DemoAccountUi::SetUp();
    startSignedInToDemo({});
  }
  ContinueWatchingRow& row() { return *shownAs<HomeTabPage>()->continueWatching(); }
  std::vector<std::string> shownNames() {
    std::vector<std::string> names;
    for (auto* card : row().cards()) names.push_back(card->poster().item()->name.value_or("?"));
    return names;
  }
  void save(std::string id, std::optional<std::string> season, int64_t progress) {
    // Saved within the same second, they still come back in the order they were saved.
    blockOn(BaseWatchHistory::instance()->saveWatchHistory(WatchHistory{id, season, std::nullopt, progress, 600}));
  }
};

TEST_F(ContinueWatching, PartlyWatchedItemsNewestFirstEachOnceAndTheCardOpensItsSeason) {
  ASSERT_NE(shownAs<HomeTabPage>()->continueWatching(), nullptr);
  ASSERT_TRUE(test::pumpUntil([&] { return row().state().loaded(); }));
  EXPECT_FALSE(row().get_visible()) << "shown with nothing to resume";

  save("kdm5", std::nullopt, 95);      // the last share still worth resuming
  save("kdm4", std::nullopt, 1);       // the first
  save("kdm3", std::nullopt, 96);      // finished
  save("kdm6", std::nullopt, 0);       // not started
  save("kdgz404", std::nullopt, 50);   // no add-on serves it any more
  save("kdm2", std::nullopt, 40);
  save("kds1:1:3", std::string("1"), 60);
  save("kds1:2:1", std::string("2"), 30);  // the same series, watched since

  row().state().reload();
  ASSERT_TRUE(test::pumpUntil([&] { return row().cards().size() >= 4; }, 10000)) << row().cards().size();
  test::settle();
  EXPECT_TRUE(row().get_visible());
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"Demo Show", "The Colour Bars", "Signal Lost", "Quiet Frames"}));
  EXPECT_DOUBLE_EQ(row().cards()[0]->progress().get_fraction(), 0.30);
  // First above the libraries.
  auto children = row().get_parent()->get_children();
  ASSERT_FALSE(children.empty());
  EXPECT_EQ(children.front(), &row());
  screenshot("home-continue-watching.png");

  auto& poster = row().cards()[0]->poster();
  poster.grab_focus();
  ASSERT_TRUE(test::pressKey(poster, GDK_KEY_Return));
  ASSERT_TRUE(waitForPage("StremioItemPage"));
  auto* page = shownAs<StremioItemPage>();
  ASSERT_TRUE(test::pumpUntil([&] { return page->viewer().selector() != nullptr; }));
  test::settle();
  auto tabs = page->viewer().selector()->tabs();
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_EQ(tabs[2]->get_label(), "Season 2");
  EXPECT_TRUE(tabs[2]->get_active()) << "opened on another season than the one watched";
}

}  // namespace
}  // namespace korvel::appui
