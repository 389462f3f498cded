// The document viewer while a torrent prepares, against the engine stand-in: the peers and speed
// under the spinner, the engine's "no peer" timeout with Retry and Close, and the engine's error
// kinds in the user's words.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/features/doc_viewer/torrent/torrent_engine_error.h"
#include "app/features/doc_viewer/torrent/ui/preparation_figures.h"
#include "app/features/doc_viewer/ui/doc_viewer.h"
#include "peers/torrent_engine_stand_in/torrent_engine_stand_in.h"
#include "platform/router/navigator.h"
#include "tests/support/ui_harness.h"

namespace korvel {
namespace {

using nlohmann::json;

const std::string kHash = "0123456789abcdef0123456789abcdef01234567";

// Stats as they look before the file list is known: sizes are 0 and file_progress is empty, yet
// live already carries peers. The mbps value stays at 12.0 whatever speed says, so a label reading
// 1.50 MB/s must have come from human_readable.
json statsWithPeers(int peers, const char* speed) {
  json live = {{"snapshot",
                {{"downloaded_and_checked_bytes", 0},
                 {"fetched_bytes", 0},
                 {"uploaded_bytes", 0},
                 {"downloaded_and_checked_pieces", 0},
                 {"total_piece_download_ms", 0},
                 {"peer_stats",
                  {{"queued", 0}, {"connecting", 0}, {"live", peers}, {"seen", peers}, {"dead", 0}, {"not_needed", 0},
                   {"steals", 0}}}}},
               {"average_piece_download_time", nullptr},
               {"download_speed", {{"mbps", 12.0}, {"human_readable", speed}}},
               {"upload_speed", {{"mbps", 0.0}, {"human_readable", "0 B/s"}}},
               {"time_remaining", nullptr}};
  return {{"state", "Fetching metadata"}, {"file_progress", json::array()}, {"error", nullptr}, {"progress_bytes", 0},
          {"uploaded_bytes", 0}, {"total_bytes", 0}, {"finished", false}, {"live", live}};
}

struct Preparation : ::testing::Test {
  test::TestWindow window{1024, 700};
  Navigator nav;
  peers::TorrentEngineStandIn engine;

  void SetUp() override {
    setenv("KORVEL_TORRENT_ENGINE", engine.baseUrl().c_str(), 1);
    setenv("KORVEL_TORRENT_TRACKERS", "", 1);
    // The page the viewer closes back to. With it alone the depth is 1, which is what the Close
    // test waits for.
    nav.push(std::make_unique<WidgetPage>(Gtk::manage(new Gtk::Label("Streams")), "Streams"),
             PushOptions{Presentation::Page, false});
    window.showContent(nav);
  }
  void TearDown() override {
    unsetenv("KORVEL_TORRENT_ENGINE");
    unsetenv("KORVEL_TORRENT_TRACKERS");
  }
  // The navigator owns the viewer, so the returned reference is good only until the page is
  // popped. The cast throws std::bad_cast if push() hands back some other kind of page.
  DocViewer& open() {
    auto source = std::make_shared<TorrentSource>("tt1", "Film", kHash, "Film.mp4");
    return dynamic_cast<DocViewer&>(nav.push(std::make_unique<DocViewer>(source), PushOptions{Presentation::Page, false}));
  }
  std::string text(DocViewer& doc, const std::string& name) {
    auto* l = test::findAs<Gtk::Label>(doc, name, true);
    return l ? std::string(l->get_text()) : "<none>";
  }
  size_t count(const std::string& line) {
    size_t n = 0;
    // Adds 1 for each exact match of the whole line, method and path together, so a longer path
    // under the same torrent is not counted.
    for (auto& l : engine.lines()) n += l == line;
    return n;
  }
};

TEST_F(Preparation, PeersAndSpeedUnderTheSpinnerThenNoPeerWithRetry) {
  // No peer answers for a while, then the engine gives up, as it does after its wait.
  engine.withoutPeers(kHash, 3000);
  // Two answers in this order drive the two texts awaited below: 0 peers reads as "Looking for
  // peers" and hides the 0 B/s, then 2 peers show with their speed.
  engine.scriptStats({peers::Reply::json(statsWithPeers(0, "0 B/s")), peers::Reply::json(statsWithPeers(2, "1.50 MB/s"))});
  DocViewer& doc = open();
  EXPECT_EQ(doc.shown(), "loading");
  ASSERT_TRUE(test::pumpUntil([&] { return text(doc, "TorrentPreparationFigures") == "Looking for peers"; }));
  // The figures must appear along with the spinner, not in place of it.
  EXPECT_TRUE(test::isShown(*test::findByName(doc, "doc-loading")));
  ASSERT_TRUE(test::pumpUntil([&] { return text(doc, "TorrentPreparationFigures") == "2 peers · 1.50 MB/s"; }));
  test::saveScreenshot(window, test::artifactPath("torrent_preparation_figures.png"));

  ASSERT_TRUE(test::pumpUntil([&] { return doc.shown() == "no_peers"; }, 15000));
  test::settle();
  EXPECT_EQ(text(doc, "NoPeersText"), "No peer has this torrent right now.");
  // The message has to replace the preparation page: figures or a spinner left behind would
  // suggest that the search still goes on.
  EXPECT_EQ(test::findByName(doc, "TorrentPreparationFigures", true), nullptr);
  EXPECT_EQ(test::findByName(doc, "doc-loading", true), nullptr);
  EXPECT_FALSE(test::showsText(doc, "Error"));
  test::pumpFor(500);
  test::saveScreenshot(window, test::artifactPath("torrent_preparation_no_peers.png"));

  // The engine has the file list now: Retry starts the torrent again and plays it.
  engine.giveMetadata(kHash, {{"Film.mp4", 1000}});
  // Clears the first attempt's requests, so that the counts of exactly one below cover just what
  // Retry sends.
  engine.clearRequests();
  auto* retry = test::findAs<Gtk::Button>(doc, "Retry", true);
  ASSERT_NE(retry, nullptr);
  ASSERT_TRUE(test::click(*retry));
  ASSERT_TRUE(test::pumpUntil([&] { return doc.shown() == "video"; }, 15000)) << doc.shown();
  // Retry starts the torrent the engine already holds, then restricts it to the chosen file, once
  // each; a second request would mean two preparations ran.
  EXPECT_EQ(count("POST /torrents/" + kHash + "/start"), 1u);
  EXPECT_EQ(count("POST /torrents/" + kHash + "/update_only_files"), 1u);
  while (nav.depth() > 1) nav.pop();
  // Gives the main loop time to carry out what popping the viewer set off, while the fixture's
  // engine is still there to answer.
  test::pumpFor(50);
}

TEST_F(Preparation, CloseLeavesTheViewerAndPausesTheTorrent) {
  engine.withoutPeers(kHash, 0);
  engine.scriptStats({peers::Reply::json(statsWithPeers(0, "0 B/s"))});
  DocViewer& doc = open();
  ASSERT_TRUE(test::pumpUntil([&] { return doc.shown() == "no_peers"; }, 15000));
  auto* close = test::findAs<Gtk::Button>(doc, "Close", true);
  ASSERT_NE(close, nullptr);
  // The app bar's leading button is a "Close" too only in other viewers; this one is the message's.
  ASSERT_EQ(close->get_label(), "Close");
  ASSERT_TRUE(test::click(*close));
  // Depth 1 means the viewer has been popped, so doc must not be used from here on.
  ASSERT_TRUE(test::pumpUntil([&] { return nav.depth() == 1; }));
  // The pause request can reach the engine after the page has gone, hence a second wait; at least
  // one is enough, as pausing twice does no harm to this check.
  EXPECT_TRUE(test::pumpUntil([&] { return count("POST /torrents/" + kHash + "/pause") >= 1; }));
}

TEST(TorrentEngineErrors, EveryKindReadsInPlainWords) {
  struct Case {
    const char* kind;
    const char* text;
  } cases[] = {
      {"metadata_timeout", "No peer has this torrent right now."},
      {"torrent_not_found", "The torrent engine no longer has this torrent."},
      {"no_metadata", "The torrent's list of files has not arrived yet."},
      {"file_not_found", "The torrent has no such file."},
      {"bad_file_index", "The torrent has no such file."},
      {"bad_info_hash", "This torrent's identifier is not valid."},
      {"bad_magnet", "The torrent engine could not read the link to this torrent."},
      {"too_large", "The request was too large for the torrent engine."},
      {"forbidden_secret",
       "The torrent engine at this address does not accept requests from Korvel. Restart Korvel or the engine."},
      {"forbidden_origin", "The torrent engine refused the request."},
      {"forbidden_host", "The torrent engine refused the request."},
      {"bad_host", "The torrent engine refused the request."},
      {"not_found", "The torrent engine does not know this request. It may be a different program."},
      {"method_not_allowed", "The torrent engine does not know this request. It may be a different program."},
      {"bad_request", "The torrent engine did not understand the request."},
      {"internal", "Something went wrong inside the torrent engine."},
      {"", "The torrent engine could not do what was asked."},
      {"something_new", "The torrent engine could not do what was asked."},
  };
  // Several kinds share one text, and both an empty and an unknown kind fall back to the same
  // general sentence, so a new kind from the engine still reads as words.
  for (auto& c : cases) EXPECT_EQ(torrentEngineErrorText(c.kind), c.text) << c.kind;

  // The kind comes from the engine's answer; a failure without one still fails.
  struct Answer {
    int status;
    std::string body;
    std::string kind;
  } answers[] = {
      {504, R"({"error_kind":"metadata_timeout","error":"No peer has sent the torrent's file list yet"})", "metadata_timeout"},
      {403, R"({"error_kind":"forbidden_secret","error":"..."})", "forbidden_secret"},
      {502, "<html>Bad gateway</html>", ""},
  };
  for (auto& a : answers) {
    HttpResponse response;
    response.status = a.status;
    response.body = a.body;
    try {
      // Must throw for all three answers. The HTML body is not JSON, yet it has to end as a
      // TorrentEngineError with an empty kind, not as a parse error.
      throwIfTorrentEngineFailed(response);
      // Reached only when nothing was thrown; without it a call that wrongly returned would pass
      // unnoticed.
      ADD_FAILURE() << a.status << " passed as a success";
    } catch (const TorrentEngineError& e) {
      EXPECT_EQ(e.kind(), a.kind);
      // The exception carries the sentence for the user, not the engine's own "error" text.
      EXPECT_EQ(std::string(e.what()), torrentEngineErrorText(a.kind));
    }
  }
  // The body is left empty: a 200 must count as success without any JSON to read.
  HttpResponse fine;
  fine.status = 200;
  EXPECT_NO_THROW(throwIfTorrentEngineFailed(fine));
}

}  // namespace
}  // namespace korvel
