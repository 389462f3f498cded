// The dev stack's torrent: the seeder program seeds the demo video over a loopback swarm, the demo
// add-on's torrent stream names it, and the stream chosen through the add-on client plays in the
// document viewer through korvel-torrentd, as `make run` sets them up.
#include <gtest/gtest.h>
#include <glib/gstdio.h>

#include <cstdlib>

#include "app/features/connection/stremio_connection_service.h"
#include "app/features/doc_viewer/ui/doc_viewer.h"
#include "app/features/doc_viewer/video/ui/video_viewer.h"
#include "peers/demo_addon/demo_catalog.h"
#include "peers/demo_addon/demo_media.h"
#include "platform/router/navigator.h"
#include "tests/addon/addon_test_support.h"
#include "tests/support/ui_harness.h"
#include "tests/torrent/seeder_process.h"
#include "tests/torrent/swarm_fixture.h"

namespace korvel {
namespace {

// run-dev gives the engine both ways to the seeder; each alone is enough.
struct Way {
  // Names the case in googletest's messages, through PrintTo below.
  const char* what;
  bool push;     // the seeder calls the engine's peer port
  bool tracker;  // the magnet names the seeder's tracker
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of Way.
// Without it a failure would show the parameter as raw bytes.
void PrintTo(const Way& way, std::ostream* out) { *out << way.what; }

class DevStack : public ::testing::TestWithParam<Way> {};

// The steps depend on each other: the seeder needs the engine's peer port, the catalog needs the
// hash and file name the seeder printed, and the viewer needs the stream found through the add-on.
TEST_P(DevStack, TheDemoTorrentPlaysToItsFirstFrame) {
  const Way way = GetParam();
  test::TestWindow window{1280, 720};
  Navigator navigator;
  // A page at the bottom of the stack, so that the viewer is pushed above something and can be
  // popped again at the end.
  navigator.push(std::make_unique<WidgetPage>(Gtk::manage(new Gtk::Label("Streams")), "Streams"));
  window.showContent(navigator);

  gchar* dir = g_dir_make_tmp("korvel-dev-stack-XXXXXX", nullptr);
  const std::string media = std::string(dir) + "/media";
  g_free(dir);
  test::EngineProcess engine;
  std::vector<std::string> args = {"--media-dir", media};
  if (way.push) args.insert(args.end(), {"--push", "127.0.0.1:" + std::to_string(engine.peerPort())});
  // The constructor returns after the seeder has printed its hash, file name and tracker, so they
  // can be used right away.
  test::SeederProcess seeder(args);
  // What run-dev hands the client.
  setenv("KORVEL_TORRENT_ENGINE", engine.url().c_str(), 1);
  setenv("KORVEL_TORRENT_TRACKERS", way.tracker ? seeder.tracker.c_str() : "", 1);

  peers::AddonStandIn addon;
  peers::DemoCatalog catalog(addon, peers::ensureDemoVideos(media),
                             peers::DemoTorrent{seeder.hash, seeder.fileName, seeder.tracker});
  StremioConnectionService::manifestCache().clear();
  auto service = testing::serviceOf({addon.manifestUrl()});
  std::shared_ptr<DocSource> chosen;
  blockOn(service.getStreams(Meta("kdm1", "movie", {.name = "Test Pattern"}),
                             [&](const std::vector<StreamList>* list, std::exception_ptr error) {
                               // An ASSERT in here leaves only the callback. `chosen` then stays
                               // empty and the check after the call ends the test.
                               ASSERT_FALSE(error);
                               for (auto& entry : *list) {
                                 // The cast gives null for sources that are not torrents, and the
                                 // hash picks the seeded one among the rest.
                                 auto* torrent = dynamic_cast<TorrentSource*>(entry.source.get());
                                 if (torrent && torrent->infoHash == seeder.hash) chosen = entry.source;
                               }
                             },
                             std::nullopt));
  ASSERT_TRUE(chosen) << "the demo add-on names no stream of the seeded torrent";

  auto& page = navigator.push(std::make_unique<DocViewer>(chosen), PushOptions{Presentation::Page, false});
  auto& doc = dynamic_cast<DocViewer&>(page);
  // Any state other than "loading" ends the wait, so an error is reported by the next check at
  // once instead of after 40 seconds.
  ASSERT_TRUE(test::pumpUntil([&] { return doc.shown() != "loading"; }, 40000)) << doc.shown();
  ASSERT_EQ(doc.shown(), "video") << (doc.state().error() ? *doc.state().error() : "");
  auto* viewer = dynamic_cast<VideoViewer*>(doc.viewer());
  ASSERT_NE(viewer, nullptr);
  // EXPECT rather than ASSERT, so that without a frame the screenshot is still saved and the
  // clean-up below still runs.
  EXPECT_TRUE(test::pumpUntil([&] { return viewer->videoArea().framesDrawn() >= 1; }, 30000));
  test::saveScreenshot(window, test::artifactPath(std::string("torrent_dev_stack_first_frame_") +
                                                  (way.push ? "push" : "tracker") + ".png"));

  while (navigator.depth() > 0 && navigator.canPop()) navigator.pop();
  // Gives work queued by the pops a chance to run before the teardowns are counted.
  test::pumpFor(50);
  EXPECT_TRUE(test::pumpUntil([] { return player::Player::teardownsInFlight() == 0; }, 10000));
  // The environment belongs to the whole process, so these would otherwise reach the tests that
  // run after this one.
  unsetenv("KORVEL_TORRENT_ENGINE");
  unsetenv("KORVEL_TORRENT_TRACKERS");
}

INSTANTIATE_TEST_SUITE_P(Ways, DevStack,
                         ::testing::Values(Way{"the seeder calls", true, false}, Way{"through the tracker", false, true}),
                         [](const ::testing::TestParamInfo<Way>& info) {
                           // Test names may hold only letters, digits and underscores, so `what`,
                           // which has spaces, cannot serve here.
                           return std::string(info.param.push ? "SeederCalls" : "ThroughTheTracker");
                         });

}  // namespace
}  // namespace korvel
