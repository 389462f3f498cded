// Subtitle size and height kept in the user's record under config.subtitles, against the
// PocketBase stand-in: read with bounds, written beside every other key, config.playback untouched.
#include "app/utils/subtitle_look.h"

#include <gtest/gtest.h>

#include "app/utils/playback_config.h"
#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/async.h"

namespace korvel {
namespace {

using nlohmann::json;

// Parses stored JSON into a look, then saves a look through the client and reads it back from both
// the server's record and the session's copy. The order in the saving case matters: the record is
// patched before sign-in, so the session starts with a config that has a theme and playback
// settings but no subtitles, which must read as the default look.
TEST(SubtitleLook, ReadsWithinBoundsAndDefaults) {
  struct Case {
    json stored;
    // Numbers out of range go to the nearest bound, so 9 becomes 2.0 and -4 becomes 50. A value of
    // the wrong type falls back alone: "big" gives 1.0 while 70.6 beside it still rounds to 71.
    SubtitleLook look;
  } cases[] = {
      {json(nullptr), {}},
      {json{{"scale", 1.5}, {"position", 80}}, {1.5, 80}},
      {json{{"scale", 9}, {"position", -4}}, {2.0, 50}},
      {json{{"scale", "big"}, {"position", 70.6}}, {1.0, 71}},
      {json("oops"), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SubtitleLook::fromJson(c.stored), c.look) << c.stored;
}

TEST(SubtitleLook, SavedUnderConfigSubtitlesLeavingPlaybackAsItWas) {
  peers::PocketBaseStandIn server;
  auto auth = std::make_shared<AuthStore>();
  PocketBaseClient pb(server.baseUrl(), auth);
  json user = server.createUser("viewer@example.com", "password123", "Viewer");
  PlaybackConfig playback;
  playback.playbackSpeed = 1.75;
  json playbackJson = json::parse(playback.toJson().dump());
  user = server.patchRecord("users", user["id"], {{"config", {{"theme", "dark"}, {"playback", playbackJson}}}});
  blockOn(pb.collection("users").authWithPassword("viewer@example.com", "password123"));
  EXPECT_EQ(subtitleLookOf(*auth), SubtitleLook{});

  blockOn(saveSubtitleLook(pb, SubtitleLook{1.4, 85}));
  json config = (*server.record("users", user["id"]))["config"];
  EXPECT_EQ(config["subtitles"], (json{{"scale", 1.4}, {"position", 85}}));
  EXPECT_EQ(config["theme"], "dark");
  EXPECT_EQ(config["playback"], playbackJson) << "exactly the keys it had";
  // The session's copy follows, so the next player reads it.
  EXPECT_EQ(subtitleLookOf(*auth), (SubtitleLook{1.4, 85}));

  // With nobody signed in there is no user record to write to, and the save must throw instead of
  // passing silently.
  auth->clear();
  EXPECT_THROW(blockOn(saveSubtitleLook(pb, SubtitleLook{})), std::runtime_error);
}

}  // namespace
}  // namespace korvel
