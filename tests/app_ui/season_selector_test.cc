// The season selector inside the player's "Seasons" dialog: a chosen URL stream closes the
// dialog and goes back to the player; a torrent stream only closes the episode's sheet.
#include <gtest/gtest.h>

#include "app/features/item/ui/season_selector.h"
#include "app/features/item/ui/streams_sheet.h"
#include "app/features/connection/stremio_connection_service.h"
#include "platform/router/navigator.h"
#include "platform/widgets/dialog.h"
#include "tests/item/item_fixture.h"
#include "tests/support/ui_harness.h"

namespace korvel {
namespace {

using item_test::addonManifest;
using item_test::seriesMeta;

struct SeasonsDialog : ::testing::Test {
  item_test::Account account;
  peers::AddonStandIn addon;
  test::TestWindow window{1024, 700};
  Navigator nav;
  std::string library;
  std::shared_ptr<BaseConnectionService> service;
  std::optional<std::any> dialogResult;

  void SetUp() override {
    addon.setManifest(addonManifest("org.a", "A"));
    nlohmann::json streams = {{"streams",
                               {{{"title", "Direct"}, {"url", addon.baseUrl() + "/media/e.mp4"}},
                                {{"title", "Swarm"}, {"infoHash", "0123456789abcdef0123456789abcdef01234567"}}}}};
    addon.replyJson("/stream/series/tt5:2:1.json", streams);
    std::string connection = account.connection({addon.manifestUrl()});
    library = account.library(connection);
    service = BaseConnectionService::connectionById(blockOn(account.reader()(connection, {})));
    nav.push(std::make_unique<WidgetPage>(Gtk::manage(new Gtk::Label("player")), "Player"),
             PushOptions{Presentation::Page, false});
    window.showContent(nav);
  }

  // The dialog the player opens, holding a selector on the playing episode's season.
  StremioItemSeasonSelector& openDialog(bool withService = true) {
    Meta item = Meta::fromJson(seriesMeta("tt5", "Show", {{0, 1}, {1, 1}, {2, 1}}));
    ItemServices services;
    services.readLibraries = account.libraries();
    auto* selector = Gtk::manage(
        new StremioItemSeasonSelector({item, 2, library, withService ? service : nullptr, true}, services));
    auto page = std::make_unique<WidgetPage>(selector, "Seasons");
    nav.push(std::move(page), PushOptions{Presentation::Dialog, false},
             [this](std::any result) { dialogResult = std::move(result); });
    test::settle();
    return *selector;
  }
  StreamsSheet* sheet() { return dynamic_cast<StreamsSheet*>(nav.top()); }
  bool waitForRows() {
    return test::pumpUntil([&] { return sheet() && sheet()->list() && sheet()->list()->shownRows().size() == 2; });
  }
};

TEST_F(SeasonsDialog, AUrlStreamGoesBackToThePlayerAndATorrentOnlyClosesTheSheet) {
  auto& selector = openDialog();
  // The playing episode's season is selected, also with specials first.
  ASSERT_EQ(selector.tabs().size(), 3u);
  EXPECT_TRUE(selector.tabs()[2]->get_active());

  selector.openEpisode(2, selector.rows()[0]->video());
  ASSERT_TRUE(waitForRows());
  ASSERT_TRUE(test::click(*sheet()->list()->shownRows()[1]));  // the torrent
  ASSERT_TRUE(test::pumpUntil([&] { return !sheet(); }));
  EXPECT_EQ(nav.depth(), 2u) << "the dialog stays open";
  EXPECT_FALSE(dialogResult);

  selector.openEpisode(2, selector.rows()[0]->video());
  ASSERT_TRUE(waitForRows());
  ASSERT_TRUE(test::click(*sheet()->list()->shownRows()[0]));  // the URL
  ASSERT_TRUE(test::pumpUntil([&] { return nav.depth() == 1; }));
  ASSERT_TRUE(dialogResult);
  auto* source = std::any_cast<std::shared_ptr<DocSource>>(&*dialogResult);
  ASSERT_NE(source, nullptr);
  auto* media = dynamic_cast<MediaURLSource*>(source->get());
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->url, addon.baseUrl() + "/media/e.mp4");
  EXPECT_EQ(media->id, "tt5:2:1");
}

// The item may show before its connection is built: an episode chosen then still opens its sheet,
// which fills once the connection comes.
TEST_F(SeasonsDialog, AnEpisodeChosenBeforeTheConnectionExistsGetsItsStreamsOnceItDoes) {
  auto& selector = openDialog(false);
  selector.openEpisode(2, selector.rows()[0]->video());
  ASSERT_TRUE(test::pumpUntil([&] { return sheet() != nullptr; }));
  EXPECT_FALSE(sheet()->list());
  selector.setService(service);
  ASSERT_TRUE(waitForRows());
  ASSERT_TRUE(test::click(*sheet()->list()->shownRows()[0]));
  ASSERT_TRUE(test::pumpUntil([&] { return nav.depth() == 1; }));
  ASSERT_TRUE(dialogResult);
}

}  // namespace
}  // namespace korvel
