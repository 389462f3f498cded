// The statistics overlay: the engine's document read strictly, the poll that never piles up on a
// hung engine, and what the overlay shows for each kind of document.
#include <gtest/gtest.h>

#include "app/features/doc_viewer/torrent/torrent_stats_state.h"
#include "app/features/doc_viewer/torrent/ui/torrent_stats.h"
#include "peers/torrent_engine_stand_in/torrent_engine_stand_in.h"
#include "tests/support/ui_harness.h"

using namespace korvel;
using namespace korvel::test;
using nlohmann::json;

namespace {

const std::string kHash = "0123456789abcdef0123456789abcdef01234567";

json liveDoc() {
  return {{"snapshot",
           {{"downloaded_and_checked_bytes", 1610612736},
            {"fetched_bytes", 1700000000},
            {"uploaded_bytes", 1536},
            {"downloaded_and_checked_pieces", 12},
            {"total_piece_download_ms", 3400},
            {"peer_stats",
             {{"queued", 1}, {"connecting", 2}, {"live", 3}, {"seen", 7}, {"dead", 0}, {"not_needed", 0}, {"steals", 0}}}}},
          {"average_piece_download_time", {{"secs", 2}, {"nanos", 500000000}}},
          {"download_speed", {{"mbps", 12.5}, {"human_readable", "1.49 MB/s"}}},
          {"upload_speed", {{"mbps", 0.1}, {"human_readable", "12.00 KB/s"}}},
          {"time_remaining", {{"duration", {{"secs", 95}, {"nanos", 0}}}, {"human_readable", "1m 35s"}}}};
}

// A discarded value leaves the live key out, while null writes it as null; the engine's reader
// must take both as no live data. The progress of 425 out of 1000 gives the 42.5 percent expected
// below.
json statsDoc(json live) {
  json doc = {{"state", "Downloading"}, {"file_progress", {100, 2.9}}, {"error", nullptr},
              {"progress_bytes", 425},  {"uploaded_bytes", 0},         {"total_bytes", 1000},
              {"finished", false}};
  if (!live.is_discarded()) doc["live"] = live;
  return doc;
}

// Units step by 1024, and the unit is chosen before rounding: 1048575 is still below 1 MB, so it
// shows as "1024.00 KB" and not "1.00 MB".
TEST(TorrentStatDocument, FormatBytes) {
  struct Case {
    int64_t n;
    const char* text;
  } cases[] = {{0, "0 B"},           {1023, "1023 B"},      {1024, "1.00 KB"},          {1536, "1.50 KB"},
               {1048575, "1024.00 KB"}, {1048576, "1.00 MB"}, {1610612736, "1.50 GB"}, {1073741823, "1024.00 MB"}};
  for (auto& c : cases) EXPECT_EQ(formatBytes(c.n), c.text) << c.n;
}

TEST(TorrentStatDocument, ReadsStrictly) {
  TorrentStat full = TorrentStat::fromJson(statsDoc(liveDoc()));
  ASSERT_TRUE(full.live);
  // The 2.9 in the document is cut to 2, not rounded to 3.
  EXPECT_EQ(full.fileProgress, (std::vector<int64_t>{100, 2}));
  EXPECT_EQ(full.live->snapshot.peerStats.seen, 7);
  EXPECT_DOUBLE_EQ(full.live->downloadSpeed.mbps, 12.5);
  EXPECT_DOUBLE_EQ(full.sharePercent(), 42.5);

  // These two parts may be null inside a live document without making it invalid.
  json noRemaining = liveDoc();
  noRemaining["time_remaining"] = nullptr;
  noRemaining["average_piece_download_time"] = nullptr;
  TorrentStat partial = TorrentStat::fromJson(statsDoc(noRemaining));
  EXPECT_FALSE(partial.live->timeRemaining);
  EXPECT_FALSE(partial.live->averagePieceDownloadTime);
  EXPECT_FALSE(TorrentStat::fromJson(statsDoc(nullptr)).live);
  EXPECT_FALSE(TorrentStat::fromJson(statsDoc(json(json::value_t::discarded))).live);

  // Five good copies, each then broken in one way, so a missing exception points to one rule. A
  // missing key, a text where a number belongs, and a live part without its snapshot are all
  // errors, and a 0 does not pass for false.
  json bad[] = {statsDoc(liveDoc()), statsDoc(liveDoc()), statsDoc(liveDoc()), statsDoc(liveDoc()),
                statsDoc(liveDoc())};
  bad[0].erase("state");
  bad[1]["file_progress"] = {1, "2"};
  bad[2]["live"]["download_speed"]["mbps"] = "fast";
  bad[3]["live"].erase("snapshot");
  bad[4]["finished"] = 0;
  for (auto& doc : bad) EXPECT_THROW(TorrentStat::fromJson(doc), FormatError) << doc.dump();

  TorrentStat empty = TorrentStat::fromJson(statsDoc(nullptr));
  // A total of zero must give a share of 0 and not a division by zero.
  empty.totalBytes = 0;
  EXPECT_EQ(empty.sharePercent(), 0.0);
}

TEST(TorrentStatsPoll, SkipsWhileOneIsOutAndKeepsWhatItHad) {
  peers::TorrentEngineStandIn engine;
  engine.scriptStats({peers::Reply::json(statsDoc(liveDoc())), peers::Reply{200, "{\"state\": 1}"},
                      peers::Reply::hang()});
  // Polls every 20 ms and gives up on one after 300 ms. The 150 ms wait below is long enough for
  // about seven polls, yet ends before the hung one times out.
  TorrentStatsState state(kHash, engine.baseUrl(), 20, 300);
  int changes = 0;
  state.signalChanged().connect([&] { ++changes; });
  state.start();
  ASSERT_TRUE(test::pumpUntil([&] { return state.stats().has_value(); }));
  EXPECT_EQ(state.stats()->live->timeRemaining->humanReadable, "1m 35s");
  // The unreadable answer and the hung one leave the overlay as it was.
  ASSERT_TRUE(test::pumpUntil([&] { return engine.held() == 1; }));
  unsigned sent = state.pollsSent();
  test::pumpFor(150);  // several periods while the hung poll is out
  EXPECT_EQ(state.pollsSent(), sent);
  EXPECT_EQ(engine.held(), 1u);
  // Its time limit ends it; polling goes on.
  ASSERT_TRUE(test::pumpUntil([&] { return state.pollsSent() > sent; }));
  // Still 1: the first answer alone raised the signal, while the unreadable one and the timeout
  // did not.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(state.stats()->state, "Downloading");

  state.stop();
  // Lets a poll that was already on its way arrive before the count is taken. The 100 ms after it
  // cover five periods, so a timer still running would show.
  test::pumpFor(50);
  size_t after = engine.requests().size();
  test::pumpFor(100);
  EXPECT_EQ(engine.requests().size(), after);
  for (auto& r : engine.requests()) EXPECT_EQ(r.path, "/torrents/" + kHash + "/stats/v1");
}

// Members are destroyed in reverse order, so the engine outlives the window and its widgets. The
// widget from show() belongs to the test body and goes before all of them.
struct Overlay : ::testing::Test {
  peers::TorrentEngineStandIn engine;
  TestWindow window{1280, 720};
  Gtk::Overlay stack;
  Gtk::DrawingArea picture;

  // The replies are scripted before the state exists, so that its first poll cannot miss them. The
  // drawing area paints one flat colour in place of a video picture.
  std::unique_ptr<TorrentStats> show(std::vector<peers::Reply> replies) {
    engine.scriptStats(std::move(replies));
    auto stats = std::make_unique<TorrentStats>(std::make_unique<TorrentStatsState>(kHash, engine.baseUrl(), 20));
    picture.signal_draw().connect([](const Cairo::RefPtr<Cairo::Context>& cr) {
      cr->set_source_rgb(0.15, 0.3, 0.45);
      cr->paint();
      return true;
    });
    stack.add(picture);
    stack.add_overlay(*stats);
    stats->show();
    window.showContent(stack);
    return stats;
  }
  bool shown(const std::string& name) {
    auto* w = findByName(stack, name, true);
    return w != nullptr;
  }
  std::string text(const std::string& name) {
    auto* l = findAs<Gtk::Label>(stack, name, true);
    return l ? std::string(l->get_text()) : "<none>";
  }
};

TEST_F(Overlay, FullStatistics) {
  // The first answer is slow, so the overlay is seen waiting for it.
  auto stats = show({peers::Reply::json(statsDoc(liveDoc()), 200, 400)});
  EXPECT_TRUE(shown("TorrentStatsLoading"));
  // The box has its full height while it is still loading.
  EXPECT_EQ(stats->get_allocated_height(), 180);
  ASSERT_TRUE(test::pumpUntil([&] { return shown("TorrentStatsState"); }));
  settle();
  EXPECT_EQ(text("TorrentStatsState"), "Downloading");
  EXPECT_TRUE(shown("TorrentStatsDotActive"));
  EXPECT_EQ(text("TorrentStatsShare"), "42.5%");
  EXPECT_EQ(text("TorrentStatsDownload"), "1.49 MB/s");
  EXPECT_EQ(text("TorrentStatsUpload"), "12.00 KB/s");
  EXPECT_EQ(text("TorrentStatsRemaining"), "1m 35s");
  EXPECT_EQ(text("Peers"), "3/7");
  // The average is 2 seconds and 500000000 nanoseconds; the half second is dropped.
  EXPECT_EQ(text("AvgDownload"), "2s");
  EXPECT_EQ(text("Downloaded"), "1.50 GB");
  EXPECT_EQ(text("Uploaded"), "1.50 KB");
  EXPECT_EQ(stats->get_allocated_width(), 800);
  EXPECT_TRUE(saveScreenshot(window, artifactPath("torrent_stats_overlay.png")));
}

TEST_F(Overlay, PartsLeftOutWithTheirData) {
  // One part is null and the other is missing altogether. Both ways must hide the figure, and for
  // the average its caption too.
  json sparse = liveDoc();
  sparse["time_remaining"] = nullptr;
  sparse.erase("average_piece_download_time");
  json paused = statsDoc(sparse);
  paused["state"] = "Paused";
  auto stats = show({peers::Reply::json(paused)});
  ASSERT_TRUE(test::pumpUntil([&] { return shown("TorrentStatsState"); }));
  EXPECT_TRUE(shown("TorrentStatsDotIdle"));
  EXPECT_FALSE(shown("TorrentStatsRemaining"));
  EXPECT_FALSE(shown("AvgDownload"));
  EXPECT_FALSE(shown("AvgDownloadLabel"));
  EXPECT_EQ(text("Peers"), "3/7");
}

TEST_F(Overlay, NoLiveShowsAnEmptyBox) {
  auto stats = show({peers::Reply::json(statsDoc(nullptr))});
  // Without live data there is no label to wait for, so the style class serves as the sign that
  // the answer has arrived.
  ASSERT_TRUE(test::pumpUntil([&] { return stats->get_style_context()->has_class("korvel-torrent-stats"); }));
  EXPECT_FALSE(shown("TorrentStatsState"));
  EXPECT_FALSE(shown("Peers"));
  EXPECT_FALSE(shown("TorrentStatsLoading"));
  // Hidden, it stops asking.
  stats->hide();
  test::pumpFor(50);
  size_t after = engine.requests().size();
  test::pumpFor(100);
  EXPECT_EQ(engine.requests().size(), after);
}

}  // namespace
