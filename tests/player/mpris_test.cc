// The player's media controls as the desktop drives them: gdbus calls on a private session bus
// against a player playing a generated file.
#include <gtest/gtest.h>

#include "platform/core/async.h"
#include "platform/player/mpris_service.h"
#include "tests/player/media_fixture.h"
#include "tests/player/mpris_calls.h"
#include "tests/runner/session_bus.h"
#include "tests/support/ui_harness.h"

namespace korvel::player {
namespace {

using test::pumpUntil;
using test::gdbus;
using test::property;

// The bus is a member, so it is up before SetUp() makes a player and goes only after TearDown()
// has let the service and the player go.
struct Mpris : ::testing::Test {
  void SetUp() override {
    test::ensureGtk();
    ASSERT_FALSE(bus.address().empty()) << bus.error();
    player = Player::create(Player::Options{"null", "null", {}});
    blockOn(player->start());
    ASSERT_TRUE(player->started());
  }
  void TearDown() override {
    // The service was built on the player, so it is released first. The player may be null here if
    // SetUp() stopped early.
    service.reset();
    if (player) player->dispose();
    player.reset();
    EXPECT_TRUE(pumpUntil([] { return Player::teardownsInFlight() == 0; }, 10000));
  }
  // Returns once the file plays and its duration is known, because the metadata checked by the
  // tests includes the length. The service is published before the file opens, so it sees the
  // whole start.
  void publish(MprisService::Controls controls = {}) {
    service = std::make_unique<MprisService>(player, std::move(controls));
    ASSERT_TRUE(pumpUntil([&] { return service->published(); }, 10000));
    service->setTrack({"Demo Show S1", std::string("http://127.0.0.1:9/poster.png")});
    player->open(test::testMedia().episode);
    ASSERT_TRUE(pumpUntil([&] { return player->playing() && player->state().duration > 0; }, 10000));
  }
  runner_test::PrivateSessionBus bus;
  std::shared_ptr<Player> player;
  std::unique_ptr<MprisService> service;
};

TEST_F(Mpris, PlayPauseAndSeekDriveThePlayerAndThePropertiesFollow) {
  publish();
  EXPECT_EQ(property("org.mpris.MediaPlayer2", "DesktopEntry"), "(<'media.korvel.korvel_client'>,)\n");
  EXPECT_EQ(property("org.mpris.MediaPlayer2.Player", "PlaybackStatus"), "(<'Playing'>,)\n");
  std::string metadata = property("org.mpris.MediaPlayer2.Player", "Metadata");
  EXPECT_NE(metadata.find("'xesam:title': <'Demo Show S1'>"), std::string::npos) << metadata;
  EXPECT_NE(metadata.find("'mpris:artUrl': <'http://127.0.0.1:9/poster.png'>"), std::string::npos) << metadata;
  // Only the leading digit is matched, as the container may report slightly more than 6000000.
  EXPECT_NE(metadata.find("'mpris:length': <int64 6"), std::string::npos) << metadata;  // 6 s in microseconds

  EXPECT_EQ(gdbus({"--method", "org.mpris.MediaPlayer2.Player.Pause"}), "()\n");
  ASSERT_TRUE(pumpUntil([&] { return player->state().paused; }));
  EXPECT_EQ(property("org.mpris.MediaPlayer2.Player", "PlaybackStatus"), "(<'Paused'>,)\n");
  EXPECT_EQ(gdbus({"--method", "org.mpris.MediaPlayer2.Player.PlayPause"}), "()\n");
  ASSERT_TRUE(pumpUntil([&] { return !player->state().paused; }));

  // Paused so that the position stands still; during playback it would drift out of the 0.3 s
  // tolerance used below.
  EXPECT_EQ(gdbus({"--method", "org.mpris.MediaPlayer2.Player.Pause"}), "()\n");
  ASSERT_TRUE(pumpUntil([&] { return player->state().paused; }));
  // SetPosition is absolute and in microseconds, so 4000000 is 4 s.
  EXPECT_EQ(gdbus({"--method", "org.mpris.MediaPlayer2.Player.SetPosition", "/org/mpris/MediaPlayer2/korvel/track",
                   "4000000"}),
            "()\n");
  ASSERT_TRUE(pumpUntil([&] { return std::abs(player->state().position - 4) < 0.3; })) << player->state().position;
  // The -- keeps gdbus from taking the negative number for an option. Seek is relative: 4 s less 2
  // s gives 2 s.
  EXPECT_EQ(gdbus({"--method", "org.mpris.MediaPlayer2.Player.Seek", "--", "-2000000"}), "()\n");
  ASSERT_TRUE(pumpUntil([&] { return std::abs(player->state().position - 2) < 0.3; })) << player->state().position;
  std::string position = property("org.mpris.MediaPlayer2.Player", "Position");
  EXPECT_EQ(position.rfind("(<int64 ", 0), 0u) << position;
  // A stale track id or a position past the end moves nothing.
  gdbus({"--method", "org.mpris.MediaPlayer2.Player.SetPosition", "/org/mpris/MediaPlayer2/other", "1000000"});
  // 60 s lies far beyond the 6 s episode.
  gdbus({"--method", "org.mpris.MediaPlayer2.Player.SetPosition", "/org/mpris/MediaPlayer2/korvel/track", "60000000"});
  // A call that must change nothing gives no event to wait for, so the loop runs for a fixed time
  // before the position is compared.
  test::pumpFor(300);
  EXPECT_LT(std::abs(player->state().position - 2), 0.3) << player->state().position;
  // A refused call makes gdbus exit with a failure, which the helper turns into text beginning
  // with "error: ".
  EXPECT_EQ(gdbus({"--method", "org.mpris.MediaPlayer2.Player.OpenUri", "file:///etc/passwd"}).rfind("error: ", 0), 0u);
}

TEST_F(Mpris, NextAndPreviousOnlyWhereTheSeasonListAllows) {
  int next = 0;
  // Only the first callback is set. That makes CanGoNext true, while an empty one leaves
  // CanGoPrevious false.
  publish({[&] { ++next; }, nullptr, nullptr});
  EXPECT_EQ(property("org.mpris.MediaPlayer2.Player", "CanGoNext"), "(<true>,)\n");
  EXPECT_EQ(property("org.mpris.MediaPlayer2.Player", "CanGoPrevious"), "(<false>,)\n");
  EXPECT_EQ(gdbus({"--method", "org.mpris.MediaPlayer2.Player.Next"}), "()\n");
  EXPECT_EQ(gdbus({"--method", "org.mpris.MediaPlayer2.Player.Previous"}), "()\n");  // accepted, does nothing
  // Exactly one shows that Next ran its callback once and that Previous did not end up in it.
  EXPECT_EQ(next, 1);
}

}  // namespace
}  // namespace korvel::player
