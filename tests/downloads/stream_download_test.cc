// The stream list's download controls: a button on direct streams only, the ring with stop once a
// task exists, delete after a failure, and "Download started"; the sheet and the downloads tab
// showing the one state of each task.
#include <gtest/gtest.h>

#include "app/features/downloads/ui/stream_download_control.h"
#include "app/features/downloads/ui/download_item.h"
#include "app/features/item/ui/stream_list_view.h"
#include "app/pages/download_page.h"
#include "platform/http/http_client.h"
#include "platform/widgets/message_bar.h"
#include "tests/downloads/downloads_fixture.h"
#include "tests/item/item_fixture.h"
#include "tests/support/ui_harness.h"

using namespace korvel;
using namespace korvel::testing;
using korvel::peers::DownloadServer;
using korvel::peers::ServedFile;
using nlohmann::json;

namespace {

struct StreamDownloads : ::testing::Test {
  TempDir dir;
  DownloadServer files;
  item_test::Account account;
  peers::AddonStandIn addon;
  std::string library;
  test::TestWindow window{900, 600};
  MessageBarHost host;
  std::shared_ptr<DownloadService> service =
      std::make_shared<DownloadService>(Downloader::create(quickOptions(dir)));
  std::unique_ptr<StreamListView> view;

  void SetUp() override {
    // 64 chunks at 10 ms each keep the transfer going for over half a second, long enough to see
    // the ring and press stop.
    files.serve("/media/ep.mp4", ServedFile{.body = DownloadServer::pattern(1 << 20, 5), .chunkDelayMs = 10, .chunkSize = 16 * 1024});
    addon.setManifest(item_test::addonManifest("org.a", "A"));
    // Three kinds of stream: one that downloads, one whose address isn't served and so fails, and
    // one with only an info hash and no address to fetch.
    json streams = {{"streams",
                     {{{"title", "Direct"}, {"url", files.url("/media/ep.mp4")}},
                      {{"title", "Gone"}, {"url", files.url("/media/gone.mkv")}},
                      {{"title", "Swarm"}, {"infoHash", "0123456789abcdef0123456789abcdef01234567"}}}}};
    addon.replyJson("/stream/movie/tt1.json", streams);
    std::string connection = account.connection({addon.manifestUrl()});
    library = account.library(connection);
    blockOn(service->initialize());
    window.showContent(host);
    open();
  }
  void TearDown() override {
    // The view shares the service, so it goes first and isn't left showing a service that has been
    // disposed.
    view.reset();
    service->dispose();
  }
  // Also called in the middle of a test to build a second list over the same service. The old view
  // is taken out of the host before it is destroyed, and the function returns once the three rows
  // are there.
  void open() {
    if (view) host.remove();
    view.reset();
    auto response = blockOn(BaseConnectionService::connectionByIdRaw(account.pb, account.connection({addon.manifestUrl()})));
    auto state = std::make_unique<StreamListState>(BaseConnectionService::connectionById(response), account.libraries(),
                                                   library, Meta("tt1", "movie", {.name = "Film"}), std::nullopt);
    view = std::make_unique<StreamListView>(std::move(state), false, service);
    host.add(*view);
    view->show();
    ASSERT_TRUE(test::pumpUntil([&] { return view->shownRows().size() == 3; }));
    test::settle();
  }
  StreamRow* row(size_t i) { return view->shownRows().at(i); }
  // Gives null when the row has no such button, which the tests use to check that a control is
  // absent.
  Gtk::Button* button(size_t i, const std::string& name) { return test::findAs<Gtk::Button>(*row(i), name, true); }
  // Derives the id from the address just as the app code does, so a test can find the record of a
  // download that was started by a click.
  std::string idOf(const std::string& path) { return StreamDownloadsState::taskIdFor(files.url(path)); }
};

}  // namespace

TEST_F(StreamDownloads, DirectStreamsDownloadStopAndComeBackWithTheirRing) {
  EXPECT_TRUE(button(0, "Download"));
  EXPECT_TRUE(button(1, "Download"));
  EXPECT_FALSE(test::findByName(*row(2), "stream-download", true));  // a torrent has no control

  ASSERT_TRUE(test::click(*button(0, "Download")));
  ASSERT_TRUE(test::pumpUntil([&] { return host.showing() && host.text() == "Download started"; }));
  ASSERT_TRUE(test::pumpUntil([&] { return button(0, "Stop download") != nullptr; }));
  EXPECT_FALSE(button(0, "Download"));
  EXPECT_TRUE(test::findByName(*row(0), "download-ring", true));
  auto record = blockOn(service->getById(idOf("/media/ep.mp4")));
  ASSERT_TRUE(record);
  // The name joins the title of the item, "Film", with the extension from the address; the
  // stream's own title "Direct" plays no part.
  EXPECT_EQ(record->task.filename, "Film.mp4");
  test::saveScreenshot(window, test::artifactPath("stream-download-ring.png"));

  // Created without the pausable flag, it pauses all the same: the server honours Range.
  ASSERT_TRUE(test::pumpUntil([&] { return blockOn(service->getById(idOf("/media/ep.mp4")))->resumable; }));
  ASSERT_TRUE(test::click(*button(0, "Stop download")));
  ASSERT_TRUE(test::pumpUntil([&] { return blockOn(service->getById(idOf("/media/ep.mp4")))->status == TaskStatus::paused; }));

  // A fresh list finds the record and shows its ring instead of the button.
  open();
  EXPECT_FALSE(button(0, "Download"));
  EXPECT_TRUE(test::findByName(*row(0), "download-ring", true));
}

TEST_F(StreamDownloads, AFailedDownloadOffersDeleteAndThenTheButtonAgain) {
  ASSERT_TRUE(test::click(*button(1, "Download")));
  // The address isn't served, so the task fails by itself and delete takes the place of stop.
  ASSERT_TRUE(test::pumpUntil([&] { return button(1, "Delete download") != nullptr; }));
  EXPECT_FALSE(button(1, "Stop download"));
  ASSERT_TRUE(test::click(*button(1, "Delete download")));
  ASSERT_TRUE(test::pumpUntil([&] { return button(1, "Download") != nullptr; }));
  // The button could return while the record stayed behind, so the record is checked separately.
  EXPECT_FALSE(blockOn(service->getById(idOf("/media/gone.mkv"))));
}

TEST_F(StreamDownloads, TheSheetAndTheDownloadsTabShowOneStateOfEachTask) {
  test::TestWindow tabWindow{900, 600};
  DownloadPage tab(service, HttpClient::shared());
  tabWindow.showContent(tab);
  auto tabStatus = [&] {
    for (auto* w : test::findAllByName(tab, "download-item", true))
      if (auto* l = test::findAs<Gtk::Label>(*w, "download-status")) return std::string(l->get_text());
    return std::string();
  };
  auto tabButton = [&](const std::string& name) {
    auto* w = test::findByName(tab, "download-item", true);
    return w ? test::findAs<Gtk::Button>(*w, name, true) : nullptr;
  };

  ASSERT_TRUE(test::click(*button(0, "Download")));
  // Started in the sheet: the tab lists it at once, running.
  ASSERT_TRUE(test::pumpUntil([&] { return tabStatus().rfind("Downloading... ", 0) == 0; }));
  ASSERT_TRUE(test::pumpUntil([&] { return blockOn(service->getById(idOf("/media/ep.mp4")))->resumable; }));
  // Paused in the tab: the sheet offers to resume it, not to stop it.
  ASSERT_TRUE(test::click(*tabButton("Pause")));
  ASSERT_TRUE(test::pumpUntil([&] { return button(0, "Resume download") != nullptr; }));
  EXPECT_FALSE(button(0, "Stop download"));
  EXPECT_EQ(tabStatus(), "Paused");
  // Resumed in the sheet: both follow it to its end.
  files.file("/media/ep.mp4").chunkDelayMs = 0;
  ASSERT_TRUE(test::click(*button(0, "Resume download")));
  ASSERT_TRUE(test::pumpUntil([&] { return tabStatus() == "Downloaded"; }));
  ASSERT_TRUE(test::pumpUntil([&] { return test::findByName(*row(0), "Downloaded", true) != nullptr; }));
  EXPECT_FALSE(button(0, "Stop download"));
  EXPECT_FALSE(test::findByName(*row(0), "download-ring", true));
  EXPECT_TRUE(button(0, "Delete download"));
  test::saveScreenshot(tabWindow, test::artifactPath("downloads-tab-from-sheet.png"));
  tabWindow.hide();
  test::settle();
  test::saveScreenshot(window, test::artifactPath("stream-download-finished.png"));

  // A list opened later reads the same: finished, not a ring with Stop.
  open();
  EXPECT_TRUE(test::findByName(*row(0), "Downloaded", true));
  EXPECT_FALSE(button(0, "Stop download"));
  EXPECT_TRUE(button(1, "Download"));  // another stream has no task of its own
}
