// "Playback Settings" opened from the settings tab of the running app, against the PocketBase
// stand-in: what a new user sees, the slider, the hidden subtitle row, and the saved record.
#include <gtest/gtest.h>

#include "app/features/settings/ui/playback_settings_page.h"
#include "tests/app_ui/app_ui_fixture.h"

namespace korvel::appui {
namespace {

// Follows one user's settings from the defaults on the page to the record on the server. The page
// is reached through the settings tab, its controls are compared with the defaults, then the speed
// and the subtitle switch are changed. The test waits for the record before it reads it, because
// saving happens some time after the change.
TEST_F(AppUi, PlaybackSettingsFromTheSettingsTabShowAndSaveTheUsersChoices) {
  json user = server->createUser("viewer@example.com", "password123", "Viewer");
  // The stored theme is there to show that saving adds the playback part and keeps the rest of the
  // config.
  user = server->patchRecord("users", user["id"], {{"config", {{"theme", "dark"}}}});
  start({}, &user);
  ASSERT_TRUE(router().go("/settings"));
  ASSERT_TRUE(waitForPage("MoreContainer"));
  ASSERT_TRUE(test::click(*test::findButton(window(), "Playback Settings")));
  ASSERT_TRUE(waitForPage("PlaybackSettingsScreen"));
  auto* page = shownAs<PlaybackSettingsPage>();
  ASSERT_TRUE(page);
  // The languages come from the generated file in the bundle.
  ASSERT_TRUE(test::pumpUntil([&] { return page->state().languages().size() > 400; }));

  auto* autoPlay = test::findAs<Gtk::Switch>(*page, "Auto-play", true);
  auto* disable = test::findAs<Gtk::Switch>(*page, "Disable Subtitle", true);
  auto* audio = test::findAs<Gtk::ComboBoxText>(*page, "Default Audio Track", true);
  ASSERT_TRUE(autoPlay && disable && audio);
  EXPECT_TRUE(autoPlay->get_active());
  EXPECT_FALSE(disable->get_active());
  EXPECT_EQ(audio->get_active_text(), "English");
  EXPECT_TRUE(test::showsText(*page, "Current: 1.00x"));
  EXPECT_TRUE(test::findByName(*page, "Default Subtitle Track", true));
  EXPECT_FALSE(test::findByName(*page, "Default Player", true));

  test::findAs<Gtk::Scale>(*page, "Playback Speed", true)->set_value(2.5);
  EXPECT_TRUE(test::showsText(*page, "Current: 2.50x"));
  ASSERT_TRUE(test::click(*disable));
  // The row is taken out of the page, not just greyed out, when subtitles are disabled.
  EXPECT_TRUE(test::pumpUntil([&] { return !test::findByName(*page, "Default Subtitle Track", true); }));
  screenshot("playback_settings.png");

  ASSERT_TRUE(test::pumpUntil([&] {
    auto record = server->record("users", user["id"]);
    return record && (*record)["config"].contains("playback");
  }));
  // The message is looked for in the whole window, as it is not part of the page.
  EXPECT_TRUE(test::pumpUntil([&] { return test::showsText(window(), "Settings saved"); }));
  json config = (*server->record("users", user["id"]))["config"];
  EXPECT_EQ(config["theme"], "dark");
  EXPECT_EQ(config["playback"]["playbackSpeed"], 2.5);
  EXPECT_EQ(config["playback"]["disableSubtitle"], true);
  int patches = 0;
  for (const auto& r : server->requests()) patches += r.method == "PATCH";
  // Two controls were changed but one PATCH was sent, so changes made close together share a save.
  // The theme set up at the start does not count as a request.
  EXPECT_EQ(patches, 1);
}

}  // namespace
}  // namespace korvel::appui
