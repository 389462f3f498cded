// Preparing a torrent against an engine stand-in on loopback: the requests in order with their
// bodies, which file plays, the magnet's trackers, and the failures.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/config.h"
#include "app/features/doc_viewer/doc_source.h"
#include "app/features/doc_viewer/torrent/magnet.h"
#include "app/features/doc_viewer/torrent/torrent_engine_access.h"
#include "app/features/doc_viewer/torrent/torrent_engine_error.h"
#include "app/features/doc_viewer/torrent/torrent_engine_launcher.h"
#include "app/features/doc_viewer/torrent/torrent_preparation.h"
#include "peers/torrent_engine_stand_in/torrent_engine_stand_in.h"
#include "platform/core/async.h"
#include "platform/http/http_client.h"
#include "tests/support/free_port.h"

using namespace korvel;
using peers::StandInFile;

namespace {

const std::string kHash = "0123456789abcdef0123456789abcdef01234567";

struct Prepare : ::testing::Test {
  peers::TorrentEngineStandIn engine;
  void SetUp() override { setenv("KORVEL_TORRENT_ENGINE", engine.baseUrl().c_str(), 1); }
  void TearDown() override { unsetenv("KORVEL_TORRENT_ENGINE"); }
  // Path of the test torrent; rest is appended as is and so must bring its own leading slash.
  std::string t(const std::string& rest = "") { return "/torrents/" + kHash + rest; }
};

TEST_F(Prepare, RequestOrdersAndTheChosenFile) {
  // The wanted file sits at index 2, behind a text file and a smaller video, so neither taking the
  // first file nor the first video would give the right answer.
  std::vector<StandInFile> season = {{"Show/Show S1.nfo", 10}, {"Show/sample.mp4", 50}, {"Show/Show S1.mp4", 900}};
  struct Case {
    const char* what;
    bool known;
    std::vector<StandInFile> files;
    std::string fileName;
    std::optional<int64_t> fileIdx;
    std::optional<std::string> hinted;
    // The index init() must choose. The order of choice is exact base name, the add-on's index,
    // the hinted name, then the largest video. In the fifth case index 7 is past a list of two, so
    // the hinted name gives 0. In the last one poster.jpg (9000) and notes.txt (99999) are bigger
    // but not videos, so ep2.mp4 with 900 beats ep.mkv with 800.
    int index;
  } cases[] = {
      {"first play, base name inside a folder", false, season, "Show S1.mp4", {}, {}, 2},
      {"second play", true, season, "Show S1.mp4", {}, {}, 2},
      {"the base name wins over the add-on's index", true, season, "Show S1.mp4", 0, {}, 2},
      {"case counts: the add-on's index next", true, season, "Show s1.mp4", 1, {}, 1},
      {"an index past the end falls to the hinted name", true,
       {{"a/Show.S01E02.1080p.mkv", 700}, {"a/Show.S01E01.1080p.mkv", 800}}, "Show S1.mp4", 7,
       "Show.S01E02.1080p.mkv", 0},
      {"then the largest video file", true,
       {{"r/poster.jpg", 9000}, {"r/ep.mkv", 800}, {"r/ep2.mp4", 900}, {"r/notes.txt", 99999}}, "Show S1.mp4",
       {}, "missing.mkv", 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine.clearRequests();
    engine.offer(kHash, c.files);
    if (c.known) engine.have(kHash, c.files);
    TorrentSource source("tt1", "Show S1", kHash, c.fileName, "1");
    source.fileIdx = c.fileIdx;
    source.hintedFileName = c.hinted;
    blockOn(source.init());
    std::string i = std::to_string(c.index);
    EXPECT_EQ(source.url, engine.baseUrl() + t("/stream/" + i));
    // The first GET finds out whether the torrent is known, which decides between start and add.
    // The second reads the file list, and it has to come before the last request because that one
    // names the chosen index.
    std::vector<std::string> expected = {"GET " + t(),
                                         c.known ? "POST " + t("/start") : "POST /torrents?overwrite=true",
                                         "GET " + t(), "POST " + t("/update_only_files")};
    EXPECT_EQ(engine.lines(), expected);
    auto requests = engine.requests();
    // Stops the test on a wrong count, since requests[1] and requests[3] are indexed below.
    ASSERT_EQ(requests.size(), 4u);
    // Both sides are parsed, so spacing in the body does not matter.
    EXPECT_EQ(nlohmann::json::parse(requests[3].body), nlohmann::json::parse("{\"only_files\": [" + i + "]}"));
    EXPECT_EQ(findHeader(requests[3].headers, "Content-Type"), "application/json");
    // An engine that wrote no secret file (this one, or the user's own) is called without one.
    for (auto& r : requests) EXPECT_EQ(findHeader(r.headers, kTorrentEngineSecretHeader), "") << r.path;
    if (!c.known) {
      std::string magnet = "magnet:?xt=urn%3Abtih%3A" + kHash;
      for (auto& tr : config::torrentTrackers()) {
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(tr.rfind("udp://", 0), 0u) << tr;
        std::string encoded;
        for (char ch : tr) encoded += ch == ':' ? "%3A" : ch == '/' ? "%2F" : std::string(1, ch);
        magnet += "&tr=" + encoded;
      }
      EXPECT_EQ(requests[1].body, magnet);
      // A fixed count, to be changed along with the configured tracker list; the loop above would
      // also pass with an empty one.
      EXPECT_EQ(config::torrentTrackers().size(), 20u);
    }
  }
}

TEST_F(Prepare, FailuresLeaveNoStaleAddress) {
  // Neither file is a video nor matches the name, so each way of choosing a file comes up empty.
  engine.have(kHash, {{"Show/readme.txt", 5}, {"Show/cover.jpg", 50}});
  TorrentSource source("tt1", "Show S1", kHash, "Show S1.mp4");
  // As after an earlier preparation that found a file.
  source.url = engine.baseUrl() + t("/stream/0");
  EXPECT_THROW(blockOn(source.init()), std::runtime_error);
  // Cleared on failure, or a caller could go on to open the stream of the earlier preparation.
  EXPECT_EQ(source.url, "");
  // Found and started, but nothing restricted: no file to restrict it to.
  EXPECT_EQ(engine.lines(), (std::vector<std::string>{"GET " + t(), "POST " + t("/start"), "GET " + t()}));

  // A hash that is not one never reaches a request path.
  engine.clearRequests();
  // The four cases are a path that climbs upward, a valid hash with a path behind it, one that is
  // too short, and one with the right 40 characters but a g, which is not a hex digit.
  for (std::string bad : {std::string("../../x"), kHash + "/pause", std::string("0123"), kHash.substr(0, 39) + "g"}) {
    TorrentSource hostile("tt1", "Show S1", bad, "Show S1.mp4");
    EXPECT_THROW(blockOn(hostile.init()), std::runtime_error) << bad;
  }
  EXPECT_TRUE(engine.lines().empty());
}

TEST_F(Prepare, UnreadableDetailsFailAtThatStep) {
  peers::AddonStandIn broken;
  broken.reply("/torrents/" + kHash, peers::Reply{200, "<html>not json"});
  setenv("KORVEL_TORRENT_ENGINE", broken.baseUrl().c_str(), 1);
  TorrentSource source("tt1", "Film", kHash, "Film.mp4");
  EXPECT_THROW(blockOn(source.init()), std::runtime_error);
  // A single request: an unreadable answer must stop the preparation, not pass for an unknown
  // torrent that is then added.
  EXPECT_EQ(broken.paths(), (std::vector<std::string>{"/torrents/" + kHash}));
}

TEST_F(Prepare, AnEngineThatRefusesFailsAtThatStepInPlainWords) {
  // A refused add, start or file choice is a failure, never read past as if it had worked.
  struct Case {
    const char* what;
    bool known;
    std::string refused;
    // Requests sent up to and including the refused one: lookup and add make 2, lookup and start
    // make 2, and lookup, start, file list and file choice make 4.
    size_t requests;
  } cases[] = {
      {"the add", false, "/torrents", 2},
      {"the start", true, "/torrents/" + kHash + "/start", 2},
      {"the file choice", true, "/torrents/" + kHash + "/update_only_files", 4},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    peers::AddonStandIn refusing;
    refusing.replyJson("/torrents/" + kHash, c.known ? nlohmann::json{{"files", {{{"name", "Film.mp4"}}}}}
                                                     : nlohmann::json{{"error_kind", "torrent_not_found"}},
                       c.known ? 200 : 404);
    refusing.replyJson("/torrents/" + kHash + "/start", nlohmann::json::object());
    // Comes after the plain reply for /start, so that in the second case the refusal takes its
    // place.
    refusing.replyJson(c.refused, {{"error_kind", "forbidden_secret"}, {"error", "no secret"}}, 403);
    setenv("KORVEL_TORRENT_ENGINE", refusing.baseUrl().c_str(), 1);
    TorrentSource source("tt1", "Film", kHash, "Film.mp4");
    try {
      blockOn(source.init());
      ADD_FAILURE() << "prepared against a refusing engine";
    } catch (const TorrentEngineError& e) {
      EXPECT_EQ(e.kind(), "forbidden_secret");
      EXPECT_EQ(std::string(e.what()), torrentEngineErrorText("forbidden_secret"));
    }
    // For the refused file choice this matters most: the file was already picked by then, yet no
    // address may remain.
    EXPECT_EQ(source.url, "");
    EXPECT_EQ(refusing.paths().size(), c.requests);
  }
}

TEST(Magnet, TrackersAppendAfterTheLinksOwnAndEncode) {
  struct Case {
    std::string link;
    std::vector<std::string> trackers;
    std::string expected;
  } cases[] = {
      {"magnet:?xt=urn:btih:ABC&tr=udp%3A%2F%2Fa%3A1&dn=My+Film&tr=http://b/ann",
       {"udp://c:2/announce", "udp://d:3"},
       "magnet:?xt=urn%3Abtih%3AABC&tr=udp%3A%2F%2Fa%3A1&tr=http%3A%2F%2Fb%2Fann&tr=udp%3A%2F%2Fc%3A2%2Fannounce"
       "&tr=udp%3A%2F%2Fd%3A3&dn=My+Film"},
      {"magnet:?xt=urn:btih:ABC&dn=a~b_c-d.e", {"udp://x:1"},
       "magnet:?xt=urn%3Abtih%3AABC&dn=a~b_c-d.e&tr=udp%3A%2F%2Fx%3A1"},
      {"magnet:?xt=urn:btih:ABC", {}, "magnet:?xt=urn%3Abtih%3AABC"},
  };
  for (auto& c : cases) EXPECT_EQ(addTrackersToMagnet(c.link, c.trackers), c.expected) << c.link;
  // Covers another scheme, no scheme and an empty link; all three must give the same message.
  for (std::string bad : {"http://example.com/?xt=1", "no scheme here", ""}) {
    try {
      addTrackersToMagnet(bad, {"udp://x:1"});
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Invalid magnet link");
    }
  }
}

TEST(EngineStart, NothingListeningStartsOurEngine) {
  // A loopback port nobody listens on.
  unsigned port = test::freeLoopbackPort();
  ASSERT_NE(port, 0u);

  // Replaces the XXXXXX with a unique suffix and creates the directory, so the launched engine
  // starts with no torrents and leaves the user's own data alone.
  gchar* home = g_dir_make_tmp("korvel-torrentd-XXXXXX", nullptr);
  setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (std::string(home) + "/cache").c_str(), 1);
  setenv("KORVEL_TORRENTD_DISCOVERY", "off", 1);
  // Port 0 lets the system pick a free port for peers. These variables must be set before init(),
  // because the launched process inherits the environment.
  setenv("KORVEL_TORRENTD_PEER_LISTEN", "127.0.0.1:0", 1);
  std::string engine = "http://127.0.0.1:" + std::to_string(port);
  setenv("KORVEL_TORRENT_ENGINE", engine.c_str(), 1);
  EXPECT_EQ(torrentEngineBinary(), std::string(KORVEL_BUILD_DIR) + "/bundle/korvel-torrentd");

  // The preparation goes on against the engine it started: the torrent is unknown, so it is added.
  TorrentSource source("tt1", "Film", kHash, "Film.mp4");
  // Not awaited: no peer will supply the metadata, so the test watches the engine's stats instead
  // of waiting for the preparation to end.
  spawn(source.init());
  ASSERT_TRUE(pumpUntil([&] {
    try {
      // Until the engine listens, the request throws HttpError, which counts as not yet. After
      // that, a status other than 200 keeps the wait going until the torrent has been added.
      return blockOn(HttpClient::shared().send(torrentEngineRequest("GET", engine + "/torrents/" + kHash + "/stats/v1",
                                                                     engine)))
                 .status == 200;
    } catch (const HttpError&) {
      return false;
    }
  }, 10000));
  auto stats = nlohmann::json::parse(
      blockOn(HttpClient::shared().send(torrentEngineRequest("GET", engine + "/torrents/" + kHash + "/stats/v1", engine)))
          .body);
  // The torrent was added by hash alone and its file list has not arrived, so its size is still 0.
  EXPECT_EQ(stats["total_bytes"], 0);
  // The launched engine is a separate process and is stopped here explicitly, so that it does not
  // go on holding the port.
  stopLaunchedTorrentEngine();
  unsetenv("KORVEL_TORRENT_ENGINE");
}

}  // namespace
