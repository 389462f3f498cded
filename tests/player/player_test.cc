// The player over real libmpv, playing files made by ffmpeg: positions, tracks, commands, end of
// file, load failures, request headers, teardown; and the picture drawn into a GLArea.
#include "platform/player/player.h"

#include <gtest/gtest.h>

#include "peers/addon/addon_stand_in.h"
#include "platform/core/async.h"
#include "platform/player/video_area.h"
#include "tests/player/media_fixture.h"
#include "tests/support/ui_harness.h"

namespace korvel::player {
namespace {

using test::pumpUntil;
using test::testMedia;

struct PlayerTest : ::testing::Test {
  void SetUp() override { test::ensureGtk(); }
  void TearDown() override {
    if (player) player->dispose();
    player.reset();
    // The teardown of a handle can outlast dispose(), so each test waits for the count to reach
    // zero and leaves none running into the next.
    EXPECT_TRUE(pumpUntil([] { return Player::teardownsInFlight() == 0; }, 10000));
  }
  void startHeadless() {
    player = Player::create(Player::Options{"null", "null", {}});
    blockOn(player->start());
    ASSERT_TRUE(player->started());
  }
  bool waitLoaded(unsigned ms = 10000) {
    return pumpUntil([&] { return player->state().loadedPath.has_value(); }, ms);
  }
  std::shared_ptr<Player> player;
};

TEST_F(PlayerTest, OpensAtTheStartPositionAndListsTracksWithThePseudoTracks) {
  startHeadless();
  std::vector<std::string> loaded;
  // Filled in from what open() returns, after the handler is connected. The handler reads it by
  // reference, so the signal has to come later from the loop and not from inside open().
  int64_t entry = 0;
  player->signalFileLoaded().connect([&](const std::string& path, int64_t e) {
    loaded.push_back(path);
    EXPECT_EQ(e, entry);
  });
  entry = player->open(testMedia().movie, 3);
  EXPECT_GT(entry, 0);
  ASSERT_TRUE(waitLoaded());
  EXPECT_EQ(loaded, std::vector<std::string>{testMedia().movie});
  // Duration and position may arrive after the file counts as loaded, so they are waited for and
  // not read at once.
  ASSERT_TRUE(pumpUntil([&] { return player->state().duration > 0 && player->state().position >= 3; }));
  EXPECT_NEAR(player->state().duration, 8, 0.5);
  EXPECT_TRUE(pumpUntil([&] { return player->playing(); }));

  const Tracks& tracks = player->tracks();
  // Two pseudo tracks, "auto" and "no", come before the two real ones, so the file's own tracks
  // begin at index 2.
  ASSERT_EQ(tracks.audio.size(), 4u);
  EXPECT_EQ(tracks.audio[0].id, "auto");
  EXPECT_EQ(tracks.audio[1].id, "no");
  EXPECT_EQ(tracks.audio[2].language, "fre");
  EXPECT_EQ(tracks.audio[3].language, "eng");
  EXPECT_EQ(tracks.audio[3].title, "English");
  ASSERT_EQ(tracks.subtitle.size(), 4u);
  // Here "no" is the language tag of the Norwegian track. As a track id the same text means that
  // no track is selected.
  EXPECT_EQ(tracks.subtitle[2].language, "no");
  EXPECT_EQ(tracks.subtitle[3].language, "eng");
}

TEST_F(PlayerTest, CommandsChangeWhatLibmpvReports) {
  startHeadless();
  player->open(testMedia().movie);
  ASSERT_TRUE(waitLoaded());
  std::string english = player->tracks().audio[3].id;
  player->selectAudio(english);
  // Selects by id, so this turns subtitles off and does not pick the Norwegian track.
  player->selectSubtitle("no");
  player->setSpeed(1.5);
  player->setVolume(140);  // kept within 0…100
  player->pause();
  // The commands take effect later, so one condition waits until the reported state shows all of
  // them together.
  EXPECT_TRUE(pumpUntil([&] {
    const auto& s = player->state();
    return s.audioId == english && s.subtitleId == "no" && s.speed == 1.5 && s.volume == 100 && s.paused;
  }));
  EXPECT_FALSE(player->playing());
  player->seekTo(5);
  EXPECT_TRUE(pumpUntil([&] { return player->state().position >= 4.9; }));
  player->seekBy(-2);
  // 5 s less 2 s is about 3 s. The player is still paused, so playback cannot blur the result.
  EXPECT_TRUE(pumpUntil([&] { return player->state().position < 3.5; }));
}

TEST_F(PlayerTest, ReportsTheEndOnceAndKeepsTheLastFrame) {
  startHeadless();
  std::vector<bool> completed;
  player->signalCompleted().connect([&](bool c) { completed.push_back(c); });
  // Half a second before the end of the 8 s movie, which keeps the wait short.
  player->open(testMedia().movie, 7.5);
  ASSERT_TRUE(pumpUntil([&] { return player->completed(); }, 10000));
  // Leaves time for a second completed signal to arrive, which the exact comparison below would
  // catch.
  test::pumpFor(300);
  EXPECT_EQ(completed, std::vector<bool>{true});
  EXPECT_TRUE(player->state().loadedPath.has_value());  // keep-open: still loaded at the end
  EXPECT_FALSE(player->playing());
  // Pausing at the end is the caller's choice, never libmpv's (its own pause lands late).
  EXPECT_FALSE(player->state().paused);
}

// open() plays the file whatever pause the handle is left with as it starts (libmpv's own pause at
// an end, held back by a pause over that end, used to land right after open() asked for play);
// only a pause asked of the player holds. libmpv is paused directly to put one there.
TEST_F(PlayerTest, TheFileOpenedAfterAnEndPlaysUnlessTheCallerPaused) {
  struct Case {
    const char* name;
    bool callerPauses;  // through the player, as the controls do, instead of libmpv on its own
  };
  for (const Case& c : {Case{"libmpv's late pause", false}, Case{"the caller's pause", true}}) {
    SCOPED_TRACE(c.name);
    startHeadless();
    std::vector<bool> completed;
    // The signal carries false as well as true: true at the end of the first file, then false when
    // the next one is opened.
    player->signalCompleted().connect([&](bool v) { completed.push_back(v); });
    player->open(testMedia().movie, 7.5);
    ASSERT_TRUE(pumpUntil([&] { return player->completed(); }, 10000));
    player->pause();
    ASSERT_TRUE(pumpUntil([&] { return player->state().paused; }));

    player->open(testMedia().episode);
    if (c.callerPauses) {
      // Asked for after open() but before the file has loaded, so the pause has to survive the
      // load.
      player->pause();
    } else {
      int yes = 1;
      // Set on the handle and not through pause(), so the player must not count it as the caller's
      // wish and has to play anyway.
      player->api()->set_property(player->handle(), "pause", MPV_FORMAT_FLAG, &yes);
    }
    ASSERT_TRUE(waitLoaded());
    if (c.callerPauses) {
      EXPECT_TRUE(pumpUntil([&] { return player->state().paused; }));
      test::pumpFor(300);
      EXPECT_FALSE(player->playing());
    } else {
      EXPECT_TRUE(pumpUntil([&] { return player->playing(); }, 10000));
    }
    // The first file's end is not heard again as the second one's.
    EXPECT_EQ(completed, (std::vector<bool>{true, false}));
    // The handler above refers to this round's vector, so the player goes before the round ends.
    // The next round starts with a fresh one.
    player->dispose();
    player.reset();
  }
}

TEST_F(PlayerTest, AFileThatCannotOpenIsReportedAndNeverLoadedOrCompleted) {
  startHeadless();
  std::vector<std::string> failed;
  bool loaded = false, completed = false;
  player->signalLoadFailed().connect([&](int64_t, const std::string& e) { failed.push_back(e); });
  player->signalFileLoaded().connect([&](const std::string&, int64_t) { loaded = true; });
  // Collected with |= so that a false does not count as completion, while a single true sticks.
  player->signalCompleted().connect([&](bool c) { completed |= c; });
  player->open(testMedia().dir + "/missing.mkv");
  ASSERT_TRUE(pumpUntil([&] { return !failed.empty(); }, 10000));
  test::pumpFor(200);
  EXPECT_FALSE(loaded);
  EXPECT_FALSE(completed);
  // A failed load must also end the buffering state, or the player would seem to be loading for
  // good.
  EXPECT_FALSE(player->buffering());
}

TEST_F(PlayerTest, SendsRequestHeadersAsGivenAndDropsOnesThatCouldSplitTheRequest) {
  peers::AddonStandIn server;
  server.serveFile("/video.mkv", testMedia().movie, "video/x-matroska");
  startHeadless();
  // The comma in the first value matters, because libmpv takes its header fields as a
  // comma-separated list. The second value holds a line break that would begin a Host header of
  // its own, and the third name holds a space.
  player->open(server.baseUrl() + "/video.mkv", 0,
               {{"X-Token", "a, b"}, {"X-Evil", "x\r\nHost: elsewhere"}, {"Bad Name", "v"}});
  ASSERT_TRUE(waitLoaded());
  auto seen = server.requests();
  ASSERT_FALSE(seen.empty());
  // libmpv may fetch one file with several requests, so the headers are checked on each of them.
  for (const auto& request : seen) {
    // Header names are compared without regard to case. A missing header and an empty one both
    // give an empty string.
    auto header = [&](const std::string& name) -> std::string {
      for (const auto& [k, v] : request.headers)
        if (g_ascii_strcasecmp(k.c_str(), name.c_str()) == 0) return v;
      return "";
    };
    EXPECT_EQ(header("X-Token"), "a, b");
    EXPECT_EQ(header("X-Evil"), "");
    // Matched as a prefix, since the port follows the address.
    EXPECT_EQ(header("Host").rfind("127.0.0.1", 0), 0u);
  }
}

TEST_F(PlayerTest, DisposedWhileStartingNeverStartsAndLeavesNoHandle) {
  player = Player::create(Player::Options{"null", "null", {}});
  auto task = player->start();
  bool ended = false;
  // The task and the flag are parameters and not captures, because a coroutine keeps its
  // parameters in its own frame, while captures live only as long as the lambda object.
  auto run = [](Task<void> t, bool* flag) -> Task<void> {
    co_await std::move(t);
    *flag = true;
  };
  run(std::move(task), &ended).detach();
  player->dispose();
  // The pending start has to finish after dispose() and not hang, even though it leaves the player
  // unstarted.
  ASSERT_TRUE(pumpUntil([&] { return ended; }, 10000));
  EXPECT_FALSE(player->started());
  player->open(testMedia().movie);  // a no-op, not a crash
}

TEST(VideoAreaTest, DrawsFramesIntoTheGlAreaAndFreesItsContextBeforeTheHandle) {
  test::TestWindow window(640, 360);
  // Made with the default options and not the null outputs, since this test needs real frames.
  auto player = Player::create();
  auto* area = Gtk::manage(new VideoArea(player));
  // A GLArea has no GL context until it is realized, so the area is shown before the player
  // starts.
  window.showContent(*area);
  blockOn(player->start());
  blockOn(player->outputReady());
  ASSERT_TRUE(area->hasRenderContext());
  player->open(testMedia().movie);
  EXPECT_TRUE(pumpUntil([&] { return area->framesDrawn() >= 3; }, 60000));
  player->dispose();
  // Checked straight after dispose() with no pumping between: libmpv requires the render context
  // to be freed before its handle is destroyed, so this cannot be left to a later turn of the
  // loop.
  EXPECT_FALSE(area->hasRenderContext());
  EXPECT_TRUE(pumpUntil([] { return Player::teardownsInFlight() == 0; }, 10000));
}

}  // namespace
}  // namespace korvel::player
