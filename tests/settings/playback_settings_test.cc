// Playback preferences: how they are read from the user's record, the settings screen's debounced
// and serial saves against the PocketBase stand-in, and external players launched from a desktop
// file made by the test.
#include "app/features/settings/playback_settings_state.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "app/features/doc_viewer/video/ui/video_viewer.h"
#include "app/utils/external_players.h"
#include "app/utils/languages.h"
#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/async.h"
#include "platform/json/format_error.h"
#include "platform/router/navigator.h"
#include "tests/support/test_app_host.h"
#include "tests/support/ui_harness.h"

namespace korvel {
namespace {

using nlohmann::json;
using test::pumpFor;
using test::pumpUntil;

// A missing config, a config that is not an object and a null setting all give the defaults, while
// a value of the wrong type throws. The integer 2 counts as a valid speed and reads as 2.0, since
// JSON has one number type for both.
TEST(PlaybackConfigRead, DefaultsNumbersAndWrongTypes) {
  PlaybackConfig defaults;
  EXPECT_EQ(getPlaybackConfig(json{{"id", "u1"}}), defaults);
  EXPECT_EQ(getPlaybackConfig(json{{"id", "u1"}, {"config", "oops"}}), defaults);
  EXPECT_EQ(getPlaybackConfig(json{{"id", "u1"}, {"config", {{"playback", {{"autoPlay", nullptr}}}}}}), defaults);
  PlaybackConfig two = getPlaybackConfig(json{{"id", "u1"}, {"config", {{"playback", {{"playbackSpeed", 2}}}}}});
  EXPECT_EQ(two.playbackSpeed, 2.0);
  EXPECT_TRUE(defaults.autoPlay && !defaults.disableSubtitle && !defaults.externalPlayer);
  EXPECT_EQ(defaults.defaultAudioTrack, "eng");
  EXPECT_EQ(defaults.defaultSubtitleTrack, "eng");

  // Each entry becomes the whole playback object, so one key is wrong at a time. The last two
  // cover both levels of externalPlayerId: a number under a platform is refused, and so is a bare
  // string in place of the map.
  for (json bad : {json{{"playbackSpeed", "2"}}, json{{"autoPlay", 1}}, json{{"defaultAudioTrack", 7}},
                   json{{"externalPlayerId", {{"linux", 3}}}}, json{{"externalPlayerId", "vlc"}}}) {
    EXPECT_THROW(getPlaybackConfig(json{{"id", "u1"}, {"config", {{"playback", bad}}}}), FormatError) << bad;
  }
  // A null record means nobody is signed in. The message is compared too, so ADD_FAILURE is needed
  // for the case where nothing is thrown at all.
  try {
    getPlaybackConfig(json(nullptr));
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "User not authenticated");
  }
}

TEST(PlaybackConfigRead, WrittenFormAndMergeKeepOtherKeys) {
  PlaybackConfig c;
  c.playbackSpeed = 2.5;
  std::vector<std::string> keys;
  auto written = c.toJson();
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  // The expected order is not alphabetical, so toJson must keep insertion order; a plain
  // nlohmann::json sorts its keys and would fail here.
  EXPECT_EQ(keys, (std::vector<std::string>{"autoPlay", "playbackSpeed", "defaultAudioTrack", "defaultSubtitleTrack",
                                            "externalPlayer", "externalPlayerId", "disableSubtitle"}));
  json fresh = {{"theme", "dark"}, {"playback", {{"externalPlayerId", {{"macos", "iina"}}}, {"old", 1}}}};
  // The merge keeps what lies outside playback but replaces the playback object, so theme survives
  // and the unknown key old goes. Within externalPlayerId just the named platform's entry is
  // written: nullopt for linux becomes null, and the macos choice stays.
  json merged = mergePlaybackConfig(fresh, c, "linux", std::nullopt);
  EXPECT_EQ(merged["theme"], "dark");
  EXPECT_EQ(merged["playback"]["externalPlayerId"], (json{{"macos", "iina"}, {"linux", nullptr}}));
  EXPECT_EQ(merged["playback"]["playbackSpeed"], 2.5);
  EXPECT_FALSE(merged["playback"].contains("old"));
}

// Shares one AuthStore between the client and the test, so a test can check the session a save
// leaves behind as well as the server's record.
struct SettingsTest : ::testing::Test {
  SettingsTest() : auth(std::make_shared<AuthStore>()), pb(server.baseUrl(), auth) { test::ensureGtk(); }

  // The config is stored before signing in, because the session takes its copy of the record from
  // the sign-in. A null config leaves the record as created. Clearing the requests at the end lets
  // a test count its own saves alone.
  void signIn(json config) {
    user = server.createUser("viewer@example.com", "password123", "Viewer");
    if (!config.is_null()) user = server.patchRecord("users", user["id"], {{"config", config}});
    blockOn(pb.collection("users").authWithPassword("viewer@example.com", "password123"));
    server.clearRequests();
  }
  // Languages and players are fixed here, so the results do not depend on the machine. Each report
  // of a save lands in messages, which belongs to the fixture and so outlives the returned state.
  std::unique_ptr<PlaybackSettingsState> open(unsigned debounceMs = 60) {
    PlaybackSettingsState::Options options;
    options.debounceMs = debounceMs;
    options.languages = []() -> Task<LanguageList> { co_return LanguageList{{"eng", "English"}}; };
    options.players = std::vector<ExternalMediaPlayer>{};
    auto state = std::make_unique<PlaybackSettingsState>(pb, options);
    state->signalSaved().connect([this](const std::string& text, bool) { messages.push_back(text); });
    return state;
  }
  // A save sends a GET before its PATCH, so counting PATCH requests counts the saves that got as
  // far as writing.
  std::vector<peers::RecordedRequest> patches() {
    std::vector<peers::RecordedRequest> out;
    for (auto& r : server.requests())
      if (r.method == "PATCH") out.push_back(r);
    return out;
  }
  // Reads the server's copy, not the session's. Call signIn first, as user has no id before it.
  json storedConfig() { return (*server.record("users", user["id"]))["config"]; }

  // Members are built in this order: the client needs the server's address and the auth store, so
  // both must stay above pb.
  peers::PocketBaseStandIn server;
  std::shared_ptr<AuthStore> auth;
  PocketBaseClient pb;
  json user;
  std::vector<std::string> messages;
};

// The same session is read twice: the strict reader throws on the bad types, while the one used
// for playing answers with a plain default config.
TEST_F(SettingsTest, AWronglyTypedStoredValueFallsBackToTheDefaultsForPlaying) {
  signIn({{"playback", {{"playbackSpeed", "fast"}, {"disableSubtitle", "yes"}}}});
  EXPECT_THROW(getPlaybackConfig(*auth), FormatError);
  EXPECT_EQ(playbackConfigOrDefaults(*auth), PlaybackConfig{});
}

TEST_F(SettingsTest, QuickChangesMakeOneUpdateThatKeepsEveryOtherKey) {
  signIn({{"theme", "dark"}, {"playback", {{"externalPlayerId", {{"macos", "iina"}}}}}});
  auto state = open();
  EXPECT_EQ(state->currentSpeedText(), "Current: 1.00x");
  state->setPlaybackSpeed(2.5);
  EXPECT_EQ(state->currentSpeedText(), "Current: 2.50x");
  // Expected back as exactly 2.0, so the speed is rounded on its way to the record and not stored
  // raw.
  state->setPlaybackSpeed(2.004);
  state->setDisableSubtitle(true);
  EXPECT_FALSE(state->showsDefaultSubtitle());
  // Another device changes the record before the save runs.
  server.patchRecord("users", user["id"], {{"config", {{"theme", "light"}, {"playback", storedConfig()["playback"]}}}});
  // Waiting for idle as well as the message means a second save, if there were one, would be
  // caught by the PATCH count below.
  ASSERT_TRUE(pumpUntil([&] { return !messages.empty() && state->idle(); }));
  EXPECT_EQ(messages, std::vector<std::string>{"Settings saved"});
  EXPECT_EQ(patches().size(), 1u);
  json config = storedConfig();
  // The session still said dark when the save began; light was on the server alone. The save must
  // therefore fetch the record afresh and merge into that.
  EXPECT_EQ(config["theme"], "light");
  EXPECT_EQ(config["playback"]["playbackSpeed"], 2.0);
  EXPECT_EQ(config["playback"]["disableSubtitle"], true);
  EXPECT_EQ(config["playback"]["defaultSubtitleTrack"], "eng");  // kept while hidden
  EXPECT_EQ(config["playback"]["externalPlayerId"], (json{{"macos", "iina"}, {"linux", nullptr}}));
  // The session holds the saved values for the next video.
  EXPECT_EQ(getPlaybackConfig(*auth).playbackSpeed, 2.0);
}

// With a 10 ms debounce and answers held for 250 ms, a later edit comes due long before the
// earlier save is finished.
TEST_F(SettingsTest, SavesRunOneAtATimeSoTheLatestValuesWin) {
  signIn(nullptr);
  auto state = open(10);
  server.setDelayMs(250);
  state->setPlaybackSpeed(1.5);
  ASSERT_TRUE(pumpUntil([&] { return !server.requests().empty(); }));
  state->setPlaybackSpeed(3.0);  // while the first save is out
  // Outlasts the debounce, so 3.0 is due while the first save is still out. It has to wait, and
  // 4.0 then takes its place in the second save.
  pumpFor(50);
  state->setPlaybackSpeed(4.0);
  ASSERT_TRUE(pumpUntil([&] { return state->idle() && messages.size() >= 2; }, 8000));
  std::vector<std::string> methods;
  for (auto& r : server.requests()) methods.push_back(r.method);
  // Overlapping saves would show two GETs in a row, and a third pair would mean 3.0 had been sent
  // on its own.
  EXPECT_EQ(methods, (std::vector<std::string>{"GET", "PATCH", "GET", "PATCH"}));
  EXPECT_EQ(storedConfig()["playback"]["playbackSpeed"], 4.0);
}

TEST_F(SettingsTest, ClosingSoonAfterAChangeSavesItAndAFailureIsReported) {
  signIn(nullptr);
  auto state = open(500);
  state->setAutoPlay(false);
  // Destroying the state must not drop the waiting save, which has to run to its end without the
  // object it came from.
  state.reset();  // well within the half second
  ASSERT_TRUE(pumpUntil([&] { return patches().size() == 1; }));
  // Leaves time for a stray message to arrive, so that the empty list below means something.
  pumpFor(50);
  EXPECT_EQ(storedConfig()["playback"]["autoPlay"], false);
  EXPECT_TRUE(messages.empty());  // the screen is gone: nothing to tell

  state = open(10);
  // A save starts with its GET, so that is the request that fails.
  server.failNext(1);
  state->setExternalPlayer(true);
  ASSERT_TRUE(pumpUntil([&] { return !messages.empty() && state->idle(); }));
  // Searching from position 0 can match at the start alone, so this checks the prefix and leaves
  // the error's own text open.
  EXPECT_EQ(messages[0].rfind("Failed to save settings: ", 0), 0u) << messages[0];
  EXPECT_TRUE(state->config().externalPlayer);  // the edit stays for the next save
}

TEST(Languages, TheGeneratedListHasTheCodesPlayersReport) {
  // Reads the list the build put in its bundle, so the bundle must exist before this test runs.
  LanguageList list = blockOn(loadLanguages(std::string(KORVEL_BUILD_DIR) + "/bundle/data/data/languages.json"));
  ASSERT_GT(list.size(), 400u);
  EXPECT_EQ(languageName(list, "eng"), "English");
  EXPECT_EQ(languageName(list, "nor"), "Norwegian");
  EXPECT_EQ(languageName(list, "ger"), "German");  // the bibliographic code Matroska files use
  EXPECT_EQ(languageName(list, "deu"), "German");
  // An unknown code comes back as its own name, and a missing file gives an empty list instead of
  // an exception.
  EXPECT_EQ(languageName(list, "xx-unknown"), "xx-unknown");
  EXPECT_TRUE(blockOn(loadLanguages(std::string("/nonexistent/languages.json"))).empty());
}

// A desktop file whose program writes the arguments it was given, one a line. Made before main():
// GLib reads the data directories once, when something first asks.
const std::string& playerHome() {
  // The initializer runs once, so every caller gets the same folder and the same args file.
  static const std::string home = [] {
    gchar* dir = g_dir_make_tmp("korvel-apps-XXXXXX", nullptr);
    std::string h = dir;
    g_free(dir);
    g_mkdir_with_parents((h + "/applications").c_str(), 0700);
    std::string script = h + "/record-args";
    // The arguments go to args.tmp and are then renamed. A rename within one folder is atomic, so
    // a test that waits for args to exist cannot read a half-written file.
    testing::writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + h +
                                   "/args.tmp\"\nmv \"" + h + "/args.tmp\" \"" + h + "/args\"\n");
    // The desktop entry's Exec line names the script itself, so it needs the execute bit.
    g_chmod(script.c_str(), 0700);
    testing::writeFile(h + "/applications/korvel-test-player.desktop",
                       "[Desktop Entry]\nType=Application\nName=Test Player\nExec=" + script +
                           " %u\nMimeType=video/mp4;video/x-matroska;\n");
    // What update-desktop-database keeps on a real desktop; GIO finds handlers of a type by it.
    testing::writeFile(h + "/applications/mimeinfo.cache",
                       "[MIME Cache]\nvideo/mp4=korvel-test-player.desktop;\nvideo/x-matroska=korvel-test-player.desktop;\n");
    g_setenv("XDG_DATA_HOME", h.c_str(), TRUE);
    return h;
  }();
  return home;
}
// Initializing this constant is what calls playerHome before main(), ahead of the fixtures.
const bool kPlayerInstalled = !playerHome().empty();

struct ExternalPlayerTest : ::testing::Test {
  std::string home = playerHome();
};

TEST_F(ExternalPlayerTest, LinuxListsInstalledVideoApplicationsAndOpensTheUrlAsOneArgument) {
  auto players = externalPlayersFor("linux");
  // The machine's own players may be listed too, so the test looks for its entry and does not
  // count.
  EXPECT_NE(std::find(players.begin(), players.end(), ExternalMediaPlayer{"Test Player", "korvel-test-player.desktop"}),
            players.end());
  EXPECT_EQ(externalPlayersFor("macos").size(), 5u);
  EXPECT_TRUE(externalPlayersFor("windows").empty());

  // The space, semicolon, $( ) and & would each split the URL or run something if a shell saw it.
  // The script writes one line per argument, so a single line equal to the URL proves it arrived
  // whole.
  std::string url = "http://127.0.0.1:9/a b;$(touch x)&c=1";
  // The result is empty on success and holds the reason on failure, so the EXPECT_TRUE checks
  // further down expect a refusal.
  auto failure = launchExternalPlayer("korvel-test-player.desktop", url);
  ASSERT_FALSE(failure) << *failure;
  ASSERT_TRUE(pumpUntil([&] { return g_file_test((home + "/args").c_str(), G_FILE_TEST_EXISTS); }, 5000));
  std::string args = testing::readFile(home + "/args");
  EXPECT_EQ(args, url + "\n");
  EXPECT_FALSE(g_file_test("x", G_FILE_TEST_EXISTS));

  for (std::string refused : {"javascript:alert(1)", "ftp://host/v.mp4", "/etc/passwd", "-e foo"})
    EXPECT_TRUE(launchExternalPlayer("korvel-test-player.desktop", refused)) << refused;
  EXPECT_TRUE(launchExternalPlayer("missing.desktop", "https://example.com/v.mp4"));
}

TEST_F(ExternalPlayerTest, WithTheSwitchOnAVideoOpensInTheChosenApplicationInsteadOfPlayingHere) {
  // The folder is shared with the test above, whose args file would end the wait at once with old
  // content.
  g_remove((home + "/args").c_str());
  test::TestWindow window(800, 600);
  Navigator navigator;
  // Gives the viewer a page to return to, so the depth goes from 2 back to 1 when it leaves.
  navigator.push(std::make_unique<WidgetPage>(Gtk::manage(new Gtk::Label("Below")), "Below"));
  window.showContent(navigator);
  VideoViewerServices services;
  services.config.externalPlayer = true;
  services.config.externalPlayerId = std::map<std::string, std::optional<std::string>>{
      {"linux", "korvel-test-player.desktop"}, {"macos", "iina"}};
  services.languages = nullptr;
  auto* viewer = Gtk::manage(new VideoViewer(std::make_shared<FileSource>("A film", "external", "/videos/a film.mkv"),
                                             std::nullopt, nullptr, std::nullopt, std::nullopt, services));
  navigator.push(std::make_unique<WidgetPage>(viewer, "Viewer"));
  // Checked before the main loop turns again: the hand-over is decided during the push, and the
  // built-in player is not started.
  EXPECT_TRUE(viewer->handedOff());
  EXPECT_FALSE(viewer->state().player().started());
  ASSERT_TRUE(pumpUntil([&] { return g_file_test((home + "/args").c_str(), G_FILE_TEST_EXISTS); }, 5000));
  // GIO hands a local file to the program as its path: one argument, the space kept.
  EXPECT_EQ(testing::readFile(home + "/args"), "/videos/a film.mkv\n");
  EXPECT_TRUE(pumpUntil([&] { return navigator.depth() == 1; }));  // the viewer leaves once handed over
}

}  // namespace
}  // namespace korvel
