// A torrent in the player: the engine streams it from a slow loopback swarm, the player buffers,
// and the statistics overlay shows the engine's figures over the picture.
#include <gtest/gtest.h>

#include "app/features/doc_viewer/torrent/ui/torrent_stats.h"
#include "app/features/doc_viewer/video/ui/video_viewer.h"
#include "platform/router/navigator.h"
#include "tests/support/ui_harness.h"
#include "tests/torrent/swarm_fixture.h"

namespace korvel {
namespace {

// The order matters here: the environment points at the loopback engine before the source exists,
// the engine must know the torrent before the seeder connects, and init() must finish before the
// viewer gets the source.
TEST(TorrentViewer, TheOverlayShowsWhileTheTorrentBuffers) {
  test::TestWindow window{1280, 720};
  Navigator navigator;
  navigator.push(std::make_unique<WidgetPage>(Gtk::manage(new Gtk::Label("Below")), "Below"));
  window.showContent(navigator);

  test::EngineProcess engine;
  setenv("KORVEL_TORRENT_ENGINE", engine.url().c_str(), 1);
  setenv("KORVEL_TORRENT_TRACKERS", "", 1);
  // Slower than the video's bit rate: playing it must stop and wait for pieces.
  test::Seeder seeder(96 * 1024);
  auto source = std::make_shared<TorrentSource>("tt1", "Show S1", test::seededTorrent().hash, "Show S1.mp4");
  bool done = false;
  // The source and the flag go in as parameters because a coroutine copies its parameters into its
  // frame. Captures would live in the temporary lambda, which is gone once this statement ends.
  spawn([](std::shared_ptr<TorrentSource> s, bool* done) -> Task<void> {
    co_await s->init();
    *done = true;
  }(source, &done));
  // A 200 for this hash means the engine has the torrent and can take a peer for it. An HttpError
  // only means "not yet", so it keeps the poll going.
  ASSERT_TRUE(test::pumpUntil([&] {
    try {
      return engine.get("/torrents/" + test::seededTorrent().hash + "/stats/v1").status == 200;
    } catch (const HttpError&) {
      return false;
    }
  }, 10000));
  seeder.connectTo(engine.peerPort());
  ASSERT_TRUE(test::pumpUntil([&] { return done; }, 20000));

  VideoViewerServices services;
  services.languages = []() -> Task<LanguageList> { co_return LanguageList{}; };
  services.options.player.ao = "null";
  // Ten minutes, far beyond the 20-second waits below, so the controls do not hide during the
  // test.
  services.controls.hideAfterMs = 600000;
  auto* viewer = Gtk::manage(new VideoViewer(source, std::nullopt, nullptr, std::nullopt, std::nullopt, services));
  navigator.push(std::make_unique<WidgetPage>(viewer, "Viewer"), PushOptions{Presentation::Page, false});
  TorrentStats* stats = viewer->torrentStats();
  ASSERT_NE(stats, nullptr);
  ASSERT_TRUE(test::pumpUntil([&] {
    return test::isShown(*stats) && test::findByName(*stats, "TorrentStatsState", true) != nullptr;
  }, 20000));
  auto* state = test::findAs<Gtk::Label>(*stats, "TorrentStatsState", true);
  EXPECT_EQ(state->get_text(), "Downloading");
  auto* peers = test::findAs<Gtk::Label>(*stats, "Peers", true);
  ASSERT_NE(peers, nullptr);
  // The single seeder makes the first figure 1; the figure after the slash is left open.
  EXPECT_EQ(peers->get_text().substr(0, 2), "1/");
  test::saveScreenshot(window, test::artifactPath("torrent_viewer_buffering.png"));

  while (navigator.depth() > 0 && navigator.canPop()) navigator.pop();
  test::pumpFor(50);
  // Player teardown outlives the pop, so it is awaited while the engine and the window still
  // exist.
  EXPECT_TRUE(test::pumpUntil([] { return player::Player::teardownsInFlight() == 0; }, 10000));
  unsetenv("KORVEL_TORRENT_ENGINE");
}

}  // namespace
}  // namespace korvel
