// Auto-play at the end of an episode against a real add-on stand-in: the next episode (in its
// season, then the next season's first), the stream of the same add-on and binge group, the
// countdown with "Play now" and "Cancel", and the seasons dialog when nothing matches or it is off.
#include "app/features/doc_viewer/video/auto_play.h"

#include <gtest/gtest.h>

#include "app/features/connection/stremio_connection_service.h"
#include "app/features/doc_viewer/video/ui/video_viewer.h"
#include "app/features/doc_viewer/video/widgets/next_up_card.h"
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

Video video(const std::string& id, int64_t season, int64_t episode, const std::string& name = "") {
  Video v;
  v.id = id;
  v.season = season;
  v.episode = episode;
  if (!name.empty()) v.name = name;
  return v;
}

Meta show() {
  Meta item("tt9", "series");
  item.name = "Show";
  // Listed out of order, with a special: watching goes by season, then episode.
  item.videos = std::vector<Video>{video("tt9:2:1", 2, 1, "Return"), video("tt9:1:2", 1, 2, "Second"),
                                   video("tt9:0:1", 0, 1, "Special"), video("tt9:1:1", 1, 1, "Pilot")};
  return item;
}

TEST(AutoPlayNext, NextInTheSeasonThenTheFirstOfTheNext) {
  struct Case {
    const char* current;
    std::optional<std::string> next;
  } cases[] = {{"tt9:1:1", "tt9:1:2"}, {"tt9:1:2", "tt9:2:1"}, {"tt9:2:1", std::nullopt}, {"tt9:0:1", "tt9:1:1"},
               {"tt9:7:7", std::nullopt}};
  Meta item = show();
  for (const auto& c : cases) {
    auto next = nextEpisodeOf(item, c.current);
    EXPECT_EQ(next ? std::optional<std::string>(next->id) : std::nullopt, c.next) << c.current;
  }
  EXPECT_FALSE(nextEpisodeOf(Meta("tt1", "movie"), "tt1"));
  EXPECT_EQ(episodeLabel(video("x", 1, 2, "Second")), "S1 E2 · Second");
}

Json stream(const std::string& name, const std::string& url, const std::string& group) {
  Json s = {{"name", name}, {"url", url}};
  if (!group.empty()) s["behaviorHints"] = {{"bingeGroup", group}};
  return s;
}

// Two add-ons: "hd" with two groups for the next episodes, "other" with the same group names.
struct Addons {
  Addons() {
    StremioConnectionService::manifestCache().clear();
    for (auto* a : {&hd, &other}) {
      a->serveFile("/ep1.mkv", testMedia().movie, "video/x-matroska");
      a->serveFile("/ep2.mkv", testMedia().episode, "video/x-matroska");
    }
    hd.setManifest(testing::manifestJson("hd", "HD add-on", Json::array({"stream"}), {{"types", {"series"}}}));
    other.setManifest(testing::manifestJson("other", "Other add-on", Json::array({"stream"}), {{"types", {"series"}}}));
    serve(hd, "hd");
    serve(other, "other");
  }
  void serve(AddonStandIn& addon, const std::string& who) {
    std::string base = addon.baseUrl();
    addon.setFallback([this, base, who](const peers::SeenRequest& r) -> std::optional<Reply> {
      auto is = [&](const char* id) { return r.path == std::string("/stream/series/") + id + ".json"; };
      Json streams = Json::array();
      if (is("tt9:1:1")) streams.push_back(stream(who + " 1080p", base + "/ep1.mkv", "group-1080p"));
      if (is("tt9:1:2")) {
        streams.push_back(stream(who + " 720p", base + "/ep2.mkv?720", "group-720p"));
        streams.push_back(stream(who + " 1080p", base + "/ep2.mkv?1080", nextGroup));
      }
      if (streams.empty()) return std::nullopt;
      return Reply::json({{"streams", streams}});
    });
  }
  std::string nextGroup = "group-1080p";  // what the next episode's matching stream says
  AddonStandIn hd, other;
};

struct AutoPlayTest : ::testing::Test {
  AutoPlayTest() {
    navigator.push(std::make_unique<WidgetPage>(Gtk::manage(new Gtk::Label("Below")), "Below"));
    window.showContent(navigator);
    StremioConfig config;
    config.addons = {addons.other.manifestUrl(), addons.hd.manifestUrl()};
    connection = std::make_shared<StremioConnectionService>("conn1", config);
  }
  ~AutoPlayTest() override {
    while (navigator.depth() > 0 && navigator.canPop()) navigator.pop();
    pumpFor(50);
    EXPECT_TRUE(pumpUntil([] { return player::Player::teardownsInFlight() == 0; }, 10000));
  }
  // The first episode's stream from the "hd" add-on, as the stream list hands it over.
  std::shared_ptr<DocSource> firstEpisodeStream() {
    std::vector<StreamList> got;
    bool done = false;
    auto run = [](std::shared_ptr<BaseConnectionService> c, std::vector<StreamList>* got, bool* done) -> Task<void> {
      co_await c->getStreams(show().copyWith("tt9:1:1"), [got](const std::vector<StreamList>* list, std::exception_ptr) {
        if (list) *got = *list;
      }, std::string("1"));
      *done = true;
    };
    spawn(run(connection, &got, &done));
    EXPECT_TRUE(pumpUntil([&] { return done; }, 20000));
    for (auto& s : got)
      if (s.streamSource.id == "hd") return s.source;
    ADD_FAILURE() << "no stream from the hd add-on";
    return nullptr;
  }
  VideoViewer& open(bool autoPlay) {
    VideoViewerServices services;
    services.languages = nullptr;
    services.config.autoPlay = autoPlay;
    services.options.player.ao = "null";
    services.options.nextCountdownSeconds = 3;
    services.controls.hideAfterMs = 600000;
    services.seasonsBody = [this](const SeasonsRequest&, std::function<void(std::shared_ptr<DocSource>)>) {
      ++seasonsOpened;
      return Gtk::manage(new Gtk::Label("Episodes"));
    };
    auto source = firstEpisodeStream();
    auto* viewer = Gtk::manage(new VideoViewer(source, show(), connection, std::string("1"), std::string("lib1"), services));
    pages.push_back(&navigator.push(std::make_unique<WidgetPage>(viewer, "Viewer"), PushOptions{Presentation::Page, false}));
    EXPECT_TRUE(pumpUntil([&] { return viewer->state().defaultsApplied(); }, 60000));
    return *viewer;
  }
  void toTheEnd(VideoViewer& viewer) {
    viewer.state().player().seekTo(viewer.state().player().state().duration - 0.5);
  }
  std::string url(VideoViewer& viewer) {
    auto* source = dynamic_cast<const URLSource*>(&viewer.state().source());
    return source ? source->url : "";
  }

  Addons addons;
  std::shared_ptr<StremioConnectionService> connection;
  test::TestWindow window{1280, 720};
  Navigator navigator;
  std::vector<Page*> pages;
  int seasonsOpened = 0;
};

TEST_F(AutoPlayTest, WithAMatchTheCountdownPlaysTheSameAddonsSameGroupStream) {
  auto& viewer = open(true);
  EXPECT_EQ(url(viewer), addons.hd.baseUrl() + "/ep1.mkv");
  toTheEnd(viewer);
  ASSERT_TRUE(pumpUntil([&] { return viewer.nextUpCard().get_visible(); }, 60000));
  EXPECT_EQ(viewer.nextUpCard().countdownText(), "Next episode in 3 s");
  EXPECT_TRUE(test::showsText(viewer, "S1 E2 · Second"));
  test::saveScreenshot(window, test::artifactPath("auto_play_countdown.png"));
  // Left alone, it counts down and plays the next episode by itself.
  EXPECT_TRUE(pumpUntil([&] { return viewer.nextUpCard().countdownText() == "Next episode in 1 s"; }, 20000));
  ASSERT_TRUE(pumpUntil([&] { return viewer.state().source().id == "tt9:1:2"; }, 20000));
  EXPECT_EQ(url(viewer), addons.hd.baseUrl() + "/ep2.mkv?1080") << "the hd add-on's stream of the same group";
  EXPECT_FALSE(viewer.nextUpCard().get_visible());
  ASSERT_TRUE(pumpUntil([&] { return viewer.state().loaded() && viewer.state().loaded()->id == "tt9:1:2"; }, 60000));
  EXPECT_EQ(seasonsOpened, 0);
}

TEST_F(AutoPlayTest, PlayNowGoesAtOnceAndCancelStaysAtTheEnd) {
  auto& viewer = open(true);
  toTheEnd(viewer);
  ASSERT_TRUE(pumpUntil([&] { return viewer.nextUpCard().get_visible(); }, 60000));
  ASSERT_TRUE(test::click(viewer.nextUpCard().cancelButton()));
  EXPECT_TRUE(pumpUntil([&] { return !viewer.nextUpCard().get_visible(); }));
  pumpFor(1500);
  EXPECT_EQ(viewer.state().source().id, "tt9:1:1") << "cancelled, nothing plays next";
  EXPECT_EQ(seasonsOpened, 0);
  navigator.pop();

  auto& again = open(true);
  toTheEnd(again);
  ASSERT_TRUE(pumpUntil([&] { return again.nextUpCard().get_visible(); }, 60000));
  ASSERT_TRUE(test::click(again.nextUpCard().playNowButton()));
  ASSERT_TRUE(pumpUntil([&] { return again.state().source().id == "tt9:1:2"; }));
  EXPECT_EQ(url(again), addons.hd.baseUrl() + "/ep2.mkv?1080");
}

TEST_F(AutoPlayTest, WithoutAGroupMatchOrWithAutoPlayOffTheSeasonsOpen) {
  addons.nextGroup = "group-4k";  // the next episode has no stream of the group that played
  auto& viewer = open(true);
  toTheEnd(viewer);
  ASSERT_TRUE(pumpUntil([&] { return navigator.top() && navigator.top()->get_name() == "Seasons"; }, 60000));
  EXPECT_FALSE(viewer.nextUpCard().get_visible());
  EXPECT_EQ(seasonsOpened, 1);
  navigator.pop();
  navigator.pop();

  addons.nextGroup = "group-1080p";
  auto& off = open(false);
  toTheEnd(off);
  ASSERT_TRUE(pumpUntil([&] { return navigator.top() && navigator.top()->get_name() == "Seasons"; }, 60000));
  EXPECT_FALSE(off.nextUpCard().get_visible());
  EXPECT_EQ(seasonsOpened, 2);
}

}  // namespace
}  // namespace korvel
