// The video viewer's behaviour on real files played by libmpv (without a picture), with the real
// watch-history service and database: resume, default tracks, choices, saves, the end of a file,
// the episode switch and closing.
#include "app/features/doc_viewer/video/video_viewer_state.h"

#include "app/features/connection/stremio_connection_service.h"

#include <gtest/gtest.h>

#include "peers/addon/addon_stand_in.h"
#include "platform/core/async.h"
#include "tests/player/media_fixture.h"
#include "tests/player/mpris_calls.h"
#include "tests/runner/session_bus.h"
#include "tests/support/ui_harness.h"
#include "tests/watch_history/history_fixture.h"

namespace korvel {
namespace {

using test::pumpFor;
using test::pumpUntil;
using test::testMedia;
using nlohmann::json;
using testing_support::Installation;

// Runs the viewer's state object without its widgets, on real files and against a local server,
// and compares what libmpv reports with what the history service has stored. The helpers for
// arithmetic, titles and ids are checked first, with no player. The fixture then supplies the
// viewer's services: `seasonRequests` collects what the viewer asks of the seasons dialog and
// `nextEpisode` is the answer it gets. A test that opens a second viewer resets the first one
// beforehand. Saves are not awaited, so saved() pumps the main loop before it looks.
TEST(PlaybackArithmetic, SecondsFromProgressAndProgressFromPosition) {
  struct Case {
    double duration, progress;
    // The share is held to 0 to 100 and the result rounded to whole seconds. 33 percent of 5400 is
    // 1782; 150 counts as 100 and -5 as 0; half of 3 s is 1.5 and becomes 2.
    int64_t seconds;
  } cases[] = {{5400, 33, 1782}, {100, 150, 100}, {100, -5, 0}, {3, 50, 2}, {0, 40, 0}, {8, 50, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(calculateSecondsFromProgress(c.duration, c.progress), c.seconds) << c.duration << " " << c.progress;
  EXPECT_EQ(progressPercent(60, 6000), 1);
  EXPECT_EQ(progressPercent(1, 200), 1);  // 0.5 rounds away from zero
  EXPECT_EQ(progressPercent(0, 100), 0);
  // A duration of zero, as before a file's length is known, gives 0 and no division by zero.
  EXPECT_EQ(progressPercent(10, 0), 0);
}

TEST(PlaybackArithmetic, TitlesAndHistoryIds) {
  // Only the lower-case ending is cut, so "Movie.MP4" stays whole, and a name that is nothing but
  // the ending becomes empty.
  EXPECT_EQ(playerTitle("Movie.mp4"), "Movie");
  EXPECT_EQ(playerTitle("Movie.MP4"), "Movie.MP4");
  EXPECT_EQ(playerTitle(".mp4"), "");
  FileSource a("a", "external", "/videos/../videos/a.mkv"), b("b", "external", "/videos/b.mkv");
  FileSource download("d", "task-7", "/downloads/d.mkv");
  // Files with the id "external" share that id, so their path identifies them, with ".." resolved
  // to give one file one id. Sources with another id keep it, like "task-7", whatever their path.
  EXPECT_EQ(historyIdOf(a), "/videos/a.mkv");
  EXPECT_EQ(historyIdOf(b), "/videos/b.mkv");
  EXPECT_EQ(historyIdOf(download), "task-7");
  EXPECT_EQ(historyIdOf(MediaURLSource("tt1", "T", "http://x/y")), "tt1");
}

// The fixture for a viewer with a real history service behind it. The constructor readies GTK and
// starts the installation, and each test then opens the viewers it needs.
struct ViewerTest : ::testing::Test {
  ViewerTest() : home(server.baseUrl(), dir.path(), "viewer") {
    test::ensureGtk();
    home.start(60000);
  }
  ~ViewerTest() override {
    // The viewer goes first, while the service it saves to still stands. The wait then lets the
    // players finish tearing down before the other members are destroyed.
    viewer.reset();
    EXPECT_TRUE(pumpUntil([] { return player::Player::teardownsInFlight() == 0; }, 10000));
  }

  using Inputs = VideoViewerState::Inputs;
  // Builds a viewer and starts it without waiting for the file; waitLoaded() does that. The
  // default save interval is ten minutes, which keeps periodic saves out of the way, and tests
  // that want ticks pass 50 ms. The callbacks read the fixture when they run, so `nextEpisode` may
  // also be set after this call.
  void open(Inputs inputs, PlaybackConfig config = {}, unsigned saveMs = 600000) {
    VideoViewerState::Services services;
    services.watchHistory = home.service;
    services.config = config;
    services.languages = [this]() -> Task<LanguageList> { co_return languages; };
    // Notes the request and answers at once with whatever `nextEpisode` holds at that moment,
    // which is null unless the test has set it.
    services.openSeasons = [this](SeasonsRequest request) -> Task<std::shared_ptr<DocSource>> {
      seasonRequests.push_back(request);
      co_return nextEpisode;
    };
    VideoViewerState::Options options;
    options.saveIntervalMs = saveMs;
    options.player = player::Player::Options{"null", "null", {}};
    viewer = std::make_unique<VideoViewerState>(std::move(inputs), std::move(services), options);
    viewer->start();
  }
  // Gives no series, season or library, so the end of this file has no seasons to open.
  static Inputs movie(const std::string& id = "tt1") {
    return Inputs{std::make_shared<FileSource>("Movie", id, testMedia().movie), std::nullopt, nullptr, std::nullopt,
                  std::nullopt};
  }
  // An episode with everything the seasons dialog needs.
  static Inputs episode(std::shared_ptr<DocSource> source) {
    return Inputs{std::move(source), Meta("tt9", "series"), nullptr, std::string("1"), std::string("lib1")};
  }
  // Waits for both, since a loaded file may not have its default tracks and speed yet, and a test
  // that chose its own before then would compete with them.
  bool waitLoaded() {
    return pumpUntil([&] { return viewer->loaded().has_value() && viewer->defaultsApplied(); }, 60000);
  }
  player::Player& p() { return viewer->player(); }
  // Empty if nothing is stored. The season is part of the lookup, so a record saved with one has
  // to be asked for with the same one.
  std::optional<WatchHistory> saved(const std::string& id, std::optional<std::string> season = std::nullopt) {
    pumpFor(50);  // saves are not awaited by the viewer
    return home.lookup(id, season);
  }

  // The order matters: `home` is built from the server's address and the directory's path, so both
  // come before it. Destruction runs the other way, from the viewer back to the directory.
  testing_support::TempDir dir;
  peers::PocketBaseStandIn server;
  Installation home;
  // Norwegian is listed under "nor" and "no", so a track tagged with either code gets its name.
  LanguageList languages{{"fre", "French"}, {"eng", "English"}, {"nor", "Norwegian"}, {"no", "Norwegian"}};
  std::vector<SeasonsRequest> seasonRequests;
  std::shared_ptr<DocSource> nextEpisode;
  std::unique_ptr<VideoViewerState> viewer;
};

TEST_F(ViewerTest, ResumesAtTheStoredShareClampedToTheEnd) {
  struct Case {
    // Half of the 8 s is 4, and the range around it leaves room for the seek and a little playing.
    // 150 is held to 100 percent, which means a start close to the end.
    int64_t progress;
    double from, to;
  } cases[] = {{50, 3.9, 5.5}, {150, 7.0, 8.1}};
  for (const auto& c : cases) {
    home.save("tt1", c.progress, 8.0);
    open(movie());
    ASSERT_TRUE(waitLoaded()) << c.progress;
    ASSERT_TRUE(pumpUntil([&] { return p().state().position > 0; }));
    EXPECT_GE(p().state().position, c.from) << c.progress;
    EXPECT_LE(p().state().position, c.to) << c.progress;
    // Gone before the next round saves other progress under the same id, so that two viewers do
    // not work on one record.
    viewer.reset();
  }
}

// The Norwegian subtitle has the language code "no", the same text that libmpv uses for a track
// switched off. Mixing up the two would turn Norwegian on when subtitles are disabled, or leave
// them off when English is wanted.
TEST_F(ViewerTest, AppliesTheDefaultTracksAndNeverTakesNorwegianForOff) {
  struct Case {
    bool disableSubtitle;
    std::string subtitleLanguage;  // of the track expected on; "" for off
  } cases[] = {{true, ""}, {false, "eng"}};
  for (const auto& c : cases) {
    PlaybackConfig config;
    config.playbackSpeed = 1.25;
    config.disableSubtitle = c.disableSubtitle;
    open(movie(), config);
    ASSERT_TRUE(waitLoaded());
    auto languageOf = [&](const std::vector<player::Track>& tracks, const std::string& id) -> std::string {
      for (const auto& t : tracks)
        if (t.id == id) return t.language.value_or("");
      return "";
    };
    // languageOf() gives "" for an unknown track and also for a track without a language. The case
    // with subtitles off therefore asks for the id "no" as well.
    EXPECT_TRUE(pumpUntil([&] {
      const auto& s = p().state();
      return s.speed == 1.25 && languageOf(p().tracks().audio, s.audioId) == "eng" &&
             languageOf(p().tracks().subtitle, s.subtitleId) == c.subtitleLanguage &&
             (c.subtitleLanguage != "" || s.subtitleId == "no");
    })) << "disableSubtitle " << c.disableSubtitle << ": aid " << p().state().audioId << " sid "
        << p().state().subtitleId;
    viewer.reset();
  }
}

TEST_F(ViewerTest, ListsChoicesWithNamesAndKeepsTheUsersChoiceAfterLaterTrackReports) {
  open(movie());
  ASSERT_TRUE(waitLoaded());
  // The names come from a coroutine of their own, so the labels are read only when the whole list
  // has arrived.
  ASSERT_TRUE(pumpUntil([&] { return viewer->languages().size() == languages.size(); }));
  std::vector<std::string> audio, subtitles;
  for (const auto& c : viewer->audioChoices()) audio.push_back(c.label);
  for (const auto& c : viewer->subtitleChoices()) subtitles.push_back(c.label);
  EXPECT_EQ(audio, (std::vector<std::string>{"French · Mono · AAC", "English · Mono · AAC"}));
  EXPECT_EQ(subtitles, (std::vector<std::string>{"Off", "Norwegian · Norsk · SRT", "English · SRT"}));
  // The playing tracks carry the mark from the first report on.
  auto first = viewer->audioChoices();
  EXPECT_EQ(std::count_if(first.begin(), first.end(), [](auto& c) { return c.selected; }), 1);

  std::string french = viewer->audioChoices()[0].id;
  // These go to the player directly and not through the viewer's choose methods, so nothing tells
  // the viewer that the user has chosen.
  p().selectAudio(french);
  p().setSpeed(2.0);
  // Every selection makes libmpv report the track list again.
  ASSERT_TRUE(pumpUntil([&] { return p().state().audioId == french && p().state().speed == 2.0; }));
  p().selectSubtitle("no");
  // Leaves time for the track reports that follow the subtitle change. Defaults applied again on
  // such a report would undo the French sound or the speed of 2.0.
  pumpFor(300);
  EXPECT_EQ(p().state().audioId, french);
  EXPECT_EQ(p().state().speed, 2.0);
  EXPECT_TRUE(viewer->audioChoices()[0].selected);
  EXPECT_TRUE(viewer->subtitleChoices()[0].selected);
}

TEST_F(ViewerTest, SavesOnCloseOnlyWhatWasLoadedAndKeepsProgressOfAFileThatFailed) {
  open(movie());
  ASSERT_TRUE(waitLoaded());
  // The record must show at least 25 percent. Cut to whole seconds, 2.2 s counts as 2, and 2 of 8
  // is exactly 25.
  ASSERT_TRUE(pumpUntil([&] { return p().state().position >= 2.2; }, 10000));
  EXPECT_FALSE(saved("tt1"));  // the save at start had nothing to write
  viewer->close();
  auto record = saved("tt1");
  ASSERT_TRUE(record);
  EXPECT_GE(record->progress, 25);
  EXPECT_EQ(record->duration, 8.0);
  viewer.reset();

  // A file that never loads leaves its progress as it was, and its "end" opens nothing.
  home.save("broken", 40, 100.0);
  Inputs inputs = episode(std::make_shared<FileSource>("Broken", "broken", testMedia().dir + "/missing.mkv"));
  // Saves every 50 ms, so in the 1500 ms below there are some thirty ticks that could overwrite
  // the stored 40.
  open(std::move(inputs), {}, 50);
  pumpFor(1500);
  EXPECT_FALSE(viewer->loaded());
  viewer->close();
  EXPECT_EQ(saved("broken")->progress, 40);
  EXPECT_TRUE(seasonRequests.empty());
}

TEST_F(ViewerTest, TheEndOpensSeasonsOnceAndTheNextEpisodeSavesUnderItsOwnId) {
  peers::AddonStandIn files;
  // The first episode serves the 8 s movie file and the second a file of about 6 s, so the
  // durations tell whose record was written.
  files.serveFile("/ep1.mkv", testMedia().movie, "video/x-matroska");
  files.serveFile("/ep2.mkv", testMedia().episode, "video/x-matroska");
  nextEpisode = std::make_shared<MediaURLSource>("tt9:1:2", "Show S1", files.baseUrl() + "/ep2.mkv");
  // 80 percent of 8 s is 6.4, rounded to 6, so playback resumes about two seconds before the end.
  home.save("tt9:1:1", 80, 8.0, std::string("1"));
  open(episode(std::make_shared<MediaURLSource>("tt9:1:1", "Show S1", files.baseUrl() + "/ep1.mkv", "1")), {}, 50);
  ASSERT_TRUE(pumpUntil([&] { return !seasonRequests.empty(); }, 60000));
  EXPECT_EQ(seasonRequests[0].initialSeason, 1);
  EXPECT_EQ(seasonRequests[0].library, "lib1");
  // source() already names the new episode while loaded() is still empty. This gap between the two
  // is what the next checks are about.
  EXPECT_EQ(viewer->source().id, "tt9:1:2");
  // A tick while the new file loads saves nothing: the old file's place must not land on the new id.
  EXPECT_FALSE(viewer->loaded());
  // Called by hand so that one save surely falls into the gap, whatever the timer does.
  viewer->saveWatchHistory();
  EXPECT_FALSE(saved("tt9:1:2"));
  ASSERT_TRUE(waitLoaded());
  EXPECT_EQ(viewer->loaded()->id, "tt9:1:2");
  // Still one request after the new file has loaded, so the first file's end was not acted on
  // twice.
  EXPECT_EQ(seasonRequests.size(), 1u);
  ASSERT_TRUE(pumpUntil([&] { return p().state().position >= 1.5; }, 10000));
  viewer->close();
  // This source was made without a season, unlike the first one, so its record is looked up
  // without one.
  auto record = saved("tt9:1:2");
  ASSERT_TRUE(record);
  // The tolerance of one second leaves out the 8 s of the first file, so a duration carried over
  // from it would fail.
  EXPECT_NEAR(double(record->duration), 6.0, 1.0);
  // Its place saved as it was left: the last frame, in whole seconds (7 of 8).
  EXPECT_EQ(saved("tt9:1:1", std::string("1"))->progress, 88);
}

TEST_F(ViewerTest, AMovieEndsWithoutSeasonsAndClosingDuringTheLookupOpensNothing) {
  // 95 percent of 8 s is 7.6, rounded to 8, so the file is at its end almost as soon as it has
  // loaded.
  home.save("tt1", 95, 8.0);
  open(movie());
  ASSERT_TRUE(pumpUntil([&] { return p().completed(); }, 60000));
  pumpFor(200);
  EXPECT_TRUE(seasonRequests.empty());
  EXPECT_FALSE(viewer->seasonsOpen());
  viewer.reset();

  open(movie("tt2"));
  // Holds on to the player after the viewer is gone, so that its state can still be read.
  auto player = viewer->playerHandle();
  viewer.reset();  // the lookup is still on the database worker
  // Time for the lookup to come back to a viewer that no longer exists. Its answer must not make
  // the player open the file.
  pumpFor(800);
  EXPECT_TRUE(player->disposed());
  EXPECT_FALSE(player->state().loadedPath);
}

TEST_F(ViewerTest, FilesHandedOverByTheDesktopKeepTheirOwnProgress) {
  // A copy with the same content, so only the path can tell the two files apart.
  std::string copy = testMedia().dir + "/copy.mkv";
  ASSERT_TRUE(test::runTool({"cp", testMedia().movie, copy}));
  open(Inputs{std::make_shared<FileSource>("movie", "external", testMedia().movie), std::nullopt, nullptr,
              std::nullopt, std::nullopt});
  ASSERT_TRUE(waitLoaded());
  ASSERT_TRUE(pumpUntil([&] { return p().state().position >= 2.2; }, 10000));
  viewer->close();
  EXPECT_TRUE(saved(testMedia().movie));
  EXPECT_FALSE(saved("external"));
  viewer.reset();

  open(Inputs{std::make_shared<FileSource>("copy", "external", copy), std::nullopt, nullptr, std::nullopt,
              std::nullopt});
  ASSERT_TRUE(waitLoaded());
  // The first file was left beyond 2.2 s, so a start below 1.5 s cannot be its place taken over by
  // the copy.
  ASSERT_TRUE(pumpUntil([&] { return p().state().position > 0; }));
  EXPECT_LT(p().state().position, 1.5);  // not resumed at the other file's place
}

TEST_F(ViewerTest, AStreamsProxyHeadersGoWithEveryRequestForItsFile) {
  peers::AddonStandIn files;
  files.serveFile("/v.mkv", testMedia().episode, "video/x-matroska");
  // Of the two headers one is text and the other a number, and only the text may be sent.
  json stream = {{"url", files.baseUrl() + "/v.mkv"},
                 {"behaviorHints", {{"proxyHeaders", {{"request", {{"Referer", "https://example.org/"},
                                                                   {"X-Count", 3}}}}}}}};
  auto manifest = StremioManifest::fromJson(json{{"id", "org.m"}, {"name", "M"}, {"version", "1.0.0"},
                                                 {"resources", {"stream"}}, {"types", {"movie"}}, {"catalogs", json::array()}});
  // The source comes from the conversion of an add-on's stream, so the test covers reading the
  // headers out of behaviorHints as well as sending them.
  auto choice = StremioConnectionService::videoStreamToStreamList(VideoStream::fromJson(stream), Meta("tt3", "movie"),
                                                                  std::nullopt, manifest);
  ASSERT_TRUE(choice);
  open(Inputs{choice->source, std::nullopt, nullptr, std::nullopt, std::nullopt});
  ASSERT_TRUE(waitLoaded());
  auto seen = files.requests();
  // With no requests the loop below would pass without checking anything. It looks at each request
  // because libmpv may fetch one file in several.
  ASSERT_FALSE(seen.empty());
  for (const auto& r : seen) {
    EXPECT_EQ(findHeader(r.headers, "Referer"), "https://example.org/");
    EXPECT_EQ(findHeader(r.headers, "X-Count"), "");  // not text: not sent
  }
}

TEST_F(ViewerTest, AnAddonAddressOtherThanHttpIsNotPlayed) {
  // libmpv has a meaning for each of these schemes, and three of the addresses point to a file
  // that exists. That nothing plays must come from the viewer refusing the address and not from a
  // missing file.
  for (std::string url : {std::string("av://lavfi:testsrc"), "file://" + testMedia().movie, "edl://" + testMedia().movie,
                          "lavf://" + testMedia().movie}) {
    open(Inputs{std::make_shared<MediaURLSource>("tt4", "T", url), std::nullopt, nullptr, std::nullopt, std::nullopt});
    pumpFor(600);
    EXPECT_FALSE(p().state().loadedPath) << url;
    // Nothing may be loading either, so the address was not merely slow to open.
    EXPECT_FALSE(p().state().loading) << url;
    viewer.reset();
  }
}


TEST_F(ViewerTest, WhilePlayingTheDesktopsMediaControlsReachItAndNextOpensTheSeasons) {
  // Started before the viewer, so that its media controls appear on a bus of this test's own and
  // not on the one of the user's desktop.
  runner_test::PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty()) << bus.error();
  open(episode(std::make_shared<FileSource>("Show S1", "tt9:1:1", testMedia().episode)));
  ASSERT_TRUE(waitLoaded());
  // The property comes back as the text gdbus prints, a variant in a tuple with a line break, and
  // is compared whole.
  ASSERT_TRUE(pumpUntil([&] { return test::property("org.mpris.MediaPlayer2.Player", "PlaybackStatus") == "(<'Playing'>,)\n"; }, 10000));
  EXPECT_NE(test::property("org.mpris.MediaPlayer2.Player", "Metadata").find("'xesam:title': <'Show S1'>"), std::string::npos);
  EXPECT_EQ(test::property("org.mpris.MediaPlayer2.Player", "CanGoNext"), "(<true>,)\n");
  // Paused from the desktop, so the file cannot reach its end and open the seasons by itself.
  EXPECT_EQ(test::gdbus({"--method", "org.mpris.MediaPlayer2.Player.Pause"}), "()\n");
  ASSERT_TRUE(pumpUntil([&] { return p().state().paused; }));
  // Makes sure that the single request counted below comes from Next and not from the end of the
  // file.
  ASSERT_TRUE(seasonRequests.empty());
  EXPECT_EQ(test::gdbus({"--method", "org.mpris.MediaPlayer2.Player.Next"}), "()\n");
  // No wait here: the request must have been noted by the time the Next call has returned.
  ASSERT_EQ(seasonRequests.size(), 1u);
  EXPECT_EQ(seasonRequests[0].initialSeason, 1);
  viewer->close();
  // Closed: nobody answers on the name any more.
  EXPECT_EQ(test::property("org.mpris.MediaPlayer2", "Identity").rfind("error: ", 0), 0u);
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// A delay as libmpv reports it, in whole milliseconds (it keeps them as floats); -99999 when unread.
int64_t delayMs(player::Player& p, const char* name) {
  auto v = p.propertyNumber(name);
  // The rounding hides float noise: 0.3 kept as a float is about 0.30000001 and still gives 300.
  return v ? int64_t(std::llround(*v * 1000)) : -99999;
}

// The language of the track with this id, or "" if no track has it or the track names none. For
// subtitles switched off, the id "no" is expected to match no track, so the result is "".
std::string languageOf(const std::vector<player::Track>& tracks, const std::string& id) {
  for (const auto& t : tracks)
    if (t.id == id) return t.language.value_or("");
  return "";
}

// Finds the id of the first track in a language, so the tests need not assume how libmpv numbers
// the tracks. "" means there is none.
std::string trackOf(const std::vector<player::Track>& tracks, const std::string& language) {
  for (const auto& t : tracks)
    if (t.language == language) return t.id;
  return "";
}

// The choices made for a series or a movie come back on reopening it and on its next episode,
// ahead of the settings' defaults; another item keeps the defaults.
TEST_F(ViewerTest, ChoicesAreRememberedPerSeriesAcrossReopenAndTheNextEpisode) {
  peers::AddonStandIn files;
  // Both episodes serve the same file, so the French sound and the Norwegian subtitle can be found
  // again in the second.
  files.serveFile("/ep1.mkv", testMedia().movie, "video/x-matroska");
  files.serveFile("/ep2.mkv", testMedia().movie, "video/x-matroska");
  PlaybackConfig config;  // English sound and English subtitles by default
  open(episode(std::make_shared<MediaURLSource>("tt9:1:1", "Show S1", files.baseUrl() + "/ep1.mkv", "1")), config);
  ASSERT_TRUE(waitLoaded());
  // The key is the series and not the episode "tt9:1:1", which is what lets the next episode share
  // the choices.
  EXPECT_EQ(viewer->choicesKey(), "tt9");
  // Each choice made here differs from what the defaults give, so a default that came back would
  // be seen.
  viewer->chooseAudio(trackOf(p().tracks().audio, "fre"));
  viewer->chooseSubtitle(trackOf(p().tracks().subtitle, "no"));
  viewer->chooseSpeed(1.5);
  viewer->setSubtitleDelay(0.3);
  viewer->setAudioDelay(-0.2);
  ASSERT_TRUE(pumpUntil([&] { return languageOf(p().tracks().audio, p().state().audioId) == "fre"; }));

  // The next episode, through the seasons dialog, starts with them.
  nextEpisode = std::make_shared<MediaURLSource>("tt9:1:2", "Show S1", files.baseUrl() + "/ep2.mkv", "1");
  // Goes straight to the seasons dialog, which answers with `nextEpisode` at once, so the first
  // file need not be played to its end.
  spawn(viewer->onLibrarySelect());
  // The new id has to be seen first. Asked earlier, waitLoaded() could be satisfied by the first
  // episode, which is still loaded.
  ASSERT_TRUE(pumpUntil([&] { return viewer->source().id == "tt9:1:2"; }));
  ASSERT_TRUE(waitLoaded());
  // The "no" here is the language of the chosen track. After reopening, further down, it is
  // compared with the track id and means off.
  auto applied = [&] {
    const auto& s = p().state();
    return languageOf(p().tracks().audio, s.audioId) == "fre" && languageOf(p().tracks().subtitle, s.subtitleId) == "no" &&
           s.speed == 1.5 && delayMs(p(), "sub-delay") == 300 && delayMs(p(), "audio-delay") == -200;
  };
  EXPECT_TRUE(pumpUntil(applied)) << "aid " << p().state().audioId << " sid " << p().state().subtitleId << " speed "
                                  << p().state().speed << " sub-delay " << delayMs(p(), "sub-delay");
  // Subtitles turned off stay off on reopening, whatever the default says.
  viewer->chooseSubtitle("no");
  // With the first viewer and its player gone, the choices can only come back from where they were
  // stored.
  viewer.reset();
  EXPECT_TRUE(pumpUntil([] { return player::Player::teardownsInFlight() == 0; }, 10000));

  open(episode(std::make_shared<MediaURLSource>("tt9:1:2", "Show S1", files.baseUrl() + "/ep2.mkv", "1")), config);
  ASSERT_TRUE(waitLoaded());
  EXPECT_TRUE(pumpUntil([&] {
    const auto& s = p().state();
    return languageOf(p().tracks().audio, s.audioId) == "fre" && s.subtitleId == "no" && s.speed == 1.5 &&
           delayMs(p(), "sub-delay") == 300;
  })) << "sid " << p().state().subtitleId;
  viewer.reset();
  EXPECT_TRUE(pumpUntil([] { return player::Player::teardownsInFlight() == 0; }, 10000));

  // Another movie: the settings' defaults.
  open(movie("tt2"), config);
  ASSERT_TRUE(waitLoaded());
  EXPECT_TRUE(pumpUntil([&] {
    const auto& s = p().state();
    return languageOf(p().tracks().audio, s.audioId) == "eng" && languageOf(p().tracks().subtitle, s.subtitleId) == "eng" &&
           s.speed == 1.0 && delayMs(p(), "sub-delay") == 0;
  }));
  // Using the defaults is not a choice: nothing is recorded for this movie and nothing of "tt9"
  // shows up under it.
  EXPECT_EQ(viewer->choices(), PlaybackChoices{});
}

// Delays move in 100 ms steps without drift and take exact values, as libmpv reports them.
TEST_F(ViewerTest, DelaysStepAndTakeExactValuesAsLibmpvReports) {
  open(movie());
  ASSERT_TRUE(waitLoaded());
  // Each step adds to the value read back, so errors could build up: three plain additions of 0.1
  // give 0.30000000000000004 in a double. The result is therefore compared with 0.7 exactly.
  for (int i = 0; i < 7; ++i) viewer->setSubtitleDelay(viewer->subtitleDelay() + 0.1);
  EXPECT_EQ(viewer->subtitleDelay(), 0.7);
  EXPECT_EQ(delayMs(p(), "sub-delay"), 700);
  viewer->setSubtitleDelay(80);
  EXPECT_EQ(delayMs(p(), "sub-delay"), 80000);
  // The sound is stepped below zero from its own start, untouched by the 80 s just given to the
  // subtitles.
  for (int i = 0; i < 3; ++i) viewer->setAudioDelay(viewer->audioDelay() - 0.1);
  EXPECT_EQ(delayMs(p(), "audio-delay"), -300);
  // The same holds for a subtitle added from outside the file.
  ASSERT_TRUE(p().addSubtitle(testMedia().dir + "/eng.srt", "Added", "eng"));
  // Not a multiple of the 100 ms step, so the exact value has to get through without being rounded
  // to one.
  viewer->setSubtitleDelay(-1.25);
  EXPECT_EQ(delayMs(p(), "sub-delay"), -1250);
}

}  // namespace
}  // namespace korvel
