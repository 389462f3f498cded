// Add-on subtitles in the player: listed after the file's own tracks, fetched (gzip unpacked) and
// loaded into the playing video, a failure shown in the sheet without touching playback, and the
// default language picking an add-on subtitle when the file has none in it.
#include <gtest/gtest.h>

#include <fstream>

#include "app/features/connection/stremio_connection_service.h"
#include "app/features/doc_viewer/video/ui/video_viewer.h"
#include "app/features/doc_viewer/video/widgets/choice_sheet.h"
#include "peers/addon/addon_stand_in.h"
#include "platform/core/async.h"
#include "platform/router/navigator.h"
#include "tests/addon/addon_test_support.h"
#include "tests/player/media_fixture.h"
#include "tests/support/ui_harness.h"

namespace korvel {
namespace {

using peers::AddonStandIn;
using peers::Reply;
using test::findByName;
using test::pumpFor;
using test::pumpUntil;
using test::testMedia;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// French as gzipped WebVTT, English as plain SRT, Spanish missing (404), German not a subtitle.
struct SubtitleAddon {
  SubtitleAddon() {
    StremioConnectionService::manifestCache().clear();
    std::string vtt = testMedia().dir + "/fre.vtt";
    std::ofstream(vtt) << "WEBVTT\n\n00:00:00.000 --> 00:00:30.000\nBonjour le monde\n";
    test::runTool({"gzip", "-k", "-f", vtt});
    addon.setManifest(testing::manifestJson("subs", "Stand-in subs", Json::array({"subtitles"}), {{"types", {"movie"}}}));
    addon.reply("/files/fre.vtt.gz", Reply{.body = readAll(vtt + ".gz"), .contentType = "application/gzip"});
    addon.reply("/files/eng.srt",
                Reply{.body = "1\n00:00:00,000 --> 00:00:30,000\nHello from the add-on\n", .contentType = "text/plain"});
    addon.reply("/files/ger.srt", Reply{.body = "<html>Nicht gefunden</html>", .contentType = "text/html"});
    std::string base = addon.baseUrl() + "/files/";
    addon.setFallback([base](const peers::SeenRequest& r) -> std::optional<Reply> {
      if (r.path.rfind("/subtitles/movie/tt1", 0) != 0) return std::nullopt;
      return Reply::json({{"subtitles", Json::array({{{"id", "f"}, {"url", base + "fre.vtt.gz"}, {"lang", "fre"}},
                                                     {{"id", "e"}, {"url", base + "eng.srt"}, {"lang", "eng"}},
                                                     {{"id", "s"}, {"url", base + "spa.srt"}, {"lang", "spa"}},
                                                     {{"id", "g"}, {"url", base + "ger.srt"}, {"lang", "ger"}}})}});
    });
  }
  AddonStandIn addon;
};

struct AddonSubtitlesTest : ::testing::Test {
  AddonSubtitlesTest() {
    navigator.push(std::make_unique<WidgetPage>(Gtk::manage(new Gtk::Label("Below")), "Below"));
    window.showContent(navigator);
  }
  ~AddonSubtitlesTest() override {
    while (navigator.depth() > 0 && navigator.canPop()) navigator.pop();
    pumpFor(50);
    EXPECT_TRUE(pumpUntil([] { return player::Player::teardownsInFlight() == 0; }, 10000));
  }
  VideoViewer& open(const std::string& file, PlaybackConfig config) {
    VideoViewerServices services;
    services.config = config;
    services.languages = []() -> Task<LanguageList> {
      co_return LanguageList{{"fre", "French"}, {"eng", "English"}, {"spa", "Spanish"}, {"ger", "German"}, {"no", "Norwegian"}};
    };
    services.options.player.ao = "null";
    services.controls.hideAfterMs = 600000;
    StremioConfig addons;
    addons.addons = {stub.addon.manifestUrl()};
    auto connection = std::make_shared<StremioConnectionService>("conn1", addons);
    auto* viewer = Gtk::manage(new VideoViewer(std::make_shared<FileSource>("Film", "tt1", file),
                                               Meta("tt1", "movie"), connection, std::nullopt, std::nullopt, services));
    pages.push_back(&navigator.push(std::make_unique<WidgetPage>(viewer, "Viewer"), PushOptions{Presentation::Page, false}));
    auto& shown = *viewer;
    EXPECT_TRUE(pumpUntil([&] { return shown.videoArea().framesDrawn() >= 2 && shown.state().addonSubtitlesKnown(); }, 15000));
    return shown;
  }
  std::vector<std::string> sheetLabels() {
    std::vector<std::string> out;
    test::forEachWidget(*navigator.top(), [&](Gtk::Widget& w) {
      if (auto* row = dynamic_cast<Gtk::ListBoxRow*>(&w)) out.push_back(row->get_name());
    });
    return out;
  }
  bool pick(const std::string& label) {
    auto* row = dynamic_cast<Gtk::ListBoxRow*>(findByName(*navigator.top(), label, true));
    if (!row) return false;
    row->activate();
    test::settle();
    return true;
  }
  std::string statusLine() {
    auto* label = dynamic_cast<Gtk::Label*>(findByName(*navigator.top(), "sheet-status", true));
    return label && label->get_visible() ? label->get_text() : "";
  }
  bool openSubtitles(VideoViewer& page) {
    return test::click(*findByName(page, "Subtitles", true)) &&
           pumpUntil([&] { return navigator.top()->get_name() == "Select Subtitle"; });
  }

  SubtitleAddon stub;
  test::TestWindow window{1280, 720};
  Navigator navigator;
  std::vector<Page*> pages;
};

PlaybackConfig noDefaultSubtitle() {
  PlaybackConfig c;
  c.defaultSubtitleTrack = "ita";
  return c;
}

TEST_F(AddonSubtitlesTest, TheSheetListsFileTracksThenAddonsAndLoadsTheChosenOne) {
  auto& page = open(testMedia().movie, noDefaultSubtitle());
  player::Player& p = page.state().player();
  // The add-on was asked with what is known of the local file.
  auto paths = stub.addon.paths();
  std::string size = std::to_string(readAll(testMedia().movie).size());
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_TRUE(g_regex_match_simple(("^/subtitles/movie/tt1/videoHash=[0-9a-f]{16}&videoSize=" + size +
                                    "&filename=movie\\.mkv\\.json$").c_str(), paths[1].c_str(), GRegexCompileFlags(0),
                                   GRegexMatchFlags(0)))
      << paths[1];

  // Held inside every cue, so what is on screen depends on the choice alone.
  ASSERT_TRUE(pumpUntil([&] { return p.state().position >= 1.0; }, 10000));
  p.pause();
  ASSERT_TRUE(pumpUntil([&] { return p.state().paused; }));
  ASSERT_TRUE(openSubtitles(page));
  std::string dot = " \u00b7 Stand-in subs";
  EXPECT_EQ(sheetLabels(), (std::vector<std::string>{"Off", "Norwegian · Norsk · SRT", "English · SRT", "French" + dot, "English" + dot,
                                                     "Spanish" + dot, "German" + dot}));
  std::string before = p.state().subtitleId;

  // Failures keep the sheet open with one line, and playback as it was.
  struct Failure {
    std::string label, line;
  } failures[] = {{"German" + dot, "Could not load the subtitle: not a subtitle file"},
                  {"Spanish" + dot, "Could not load the subtitle: the server answered 404"}};
  for (const auto& f : failures) {
    ASSERT_TRUE(pick(f.label));
    EXPECT_TRUE(pumpUntil([&] { return statusLine() == f.line; })) << statusLine();
    EXPECT_EQ(navigator.top()->get_name(), "Select Subtitle");
    EXPECT_EQ(p.state().subtitleId, before);
    EXPECT_TRUE(p.state().paused);
  }

  test::saveScreenshot(window, test::artifactPath("video_subtitle_sheet_failure.png"));

  // The gzipped one plays: the sheet closes, its line is on screen, and it is marked next time.
  ASSERT_TRUE(pick("French" + dot));
  ASSERT_TRUE(pumpUntil([&] { return navigator.top() == pages.back(); }, 10000)) << statusLine();
  EXPECT_TRUE(pumpUntil([&] { return p.propertyText("sub-text") == std::optional<std::string>("Bonjour le monde"); }, 10000));
  pumpUntil([&] { return page.videoArea().framesDrawn() >= 60; }, 3000);
  test::saveScreenshot(window, test::artifactPath("video_addon_subtitle.png"));
  ASSERT_TRUE(openSubtitles(page));
  EXPECT_EQ(sheetLabels().size(), 7u);  // the loaded one is not listed twice
  auto* marked = dynamic_cast<Gtk::ListBoxRow*>(findByName(*navigator.top(), "French" + dot, true));
  ASSERT_TRUE(marked);
  EXPECT_TRUE(marked->get_style_context()->has_class("korvel-marked"));
  // Chosen again: selected from the tracks, not fetched again.
  size_t fetches = stub.addon.count("/files/fre.vtt.gz");
  // A track inside the file shows its line once packets are read again.
  p.play();
  ASSERT_TRUE(pick("English · SRT"));
  EXPECT_TRUE(pumpUntil([&] { return p.propertyText("sub-text") == std::optional<std::string>("Hello world"); }));
  ASSERT_TRUE(openSubtitles(page));
  ASSERT_TRUE(pick("French" + dot));
  EXPECT_TRUE(pumpUntil([&] { return p.propertyText("sub-text") == std::optional<std::string>("Bonjour le monde"); }));
  EXPECT_EQ(stub.addon.count("/files/fre.vtt.gz"), fetches);
}

TEST_F(AddonSubtitlesTest, TheDefaultLanguagePicksAnAddonSubtitleOnlyWhenTheFileHasNone) {
  struct Case {
    const char* what;
    std::string file;
    std::string language;
    bool disabled;
    std::optional<std::string> shown;  // the line on screen
  } cases[] = {
      {"no English track: the add-on's", testMedia().episode, "eng", false, "Hello from the add-on"},
      {"the file's own English track wins", testMedia().movie, "eng", false, "Hello world"},
      {"subtitles off stay off", testMedia().episode, "eng", true, std::nullopt},
      {"no subtitle in that language anywhere", testMedia().episode, "ita", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stub.addon.clearRequests();
    PlaybackConfig config;
    config.defaultSubtitleTrack = c.language;
    config.disableSubtitle = c.disabled;
    auto& page = open(c.file, config);
    player::Player& p = page.state().player();
    if (c.shown) {
      EXPECT_TRUE(pumpUntil([&] { return p.propertyText("sub-text") == c.shown; }, 10000)) << p.propertyText("sub-text").value_or("-");
      // And it stays: nothing loaded later takes its place.
      pumpFor(500);
      EXPECT_EQ(p.propertyText("sub-text"), c.shown);
    } else {
      pumpFor(500);
      EXPECT_EQ(p.state().subtitleId, "no");
    }
    if (c.file == testMedia().episode && c.shown)
      test::saveScreenshot(window, test::artifactPath("video_addon_subtitle_default.png"));
    navigator.pop();
    pages.pop_back();
    pumpUntil([] { return player::Player::teardownsInFlight() == 0; }, 10000);
  }
}

}  // namespace
}  // namespace korvel
