// korvel-torrentd end to end on a loopback swarm: the client prepares a torrent the engine fetches
// by magnet from a seeding libtorrent session, then reads the stream as a player would.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "app/features/doc_viewer/doc_source.h"
#include <libtorrent/read_resume_data.hpp>

#include "tests/torrent/raw_http.h"
#include "tests/torrent/swarm_fixture.h"
#include "torrentd/http_api.h"

using namespace korvel;
using namespace korvel::test;

namespace {

// Runs the real engine process against a local seeding session and checks what a client sees: byte
// ranges, seeks during a download, pausing, restarts, a disk cap and refused requests. The
// streaming tests share one path: point KORVEL_TORRENT_ENGINE at the engine, start a TorrentSource
// preparation in the background, connect the seeder once the engine lists the torrent, then read
// the source's url over HTTP. The engine's stats JSON is how the tests wait for state changes and
// judge results. The variable has to name the engine's current address before a preparation
// begins, so it is set again after a restart.
struct Range {
  int status;
  std::string body;
  std::string contentRange;
  std::string contentType;
};

// An empty range sends no Range header, which is how callers ask for the whole file and get 200
// instead of 206. The call blocks until the whole body is in memory, so it also waits for pieces
// that are still missing.
Range get(const std::string& url, const std::string& range, Headers extra = {}) {
  HttpRequest r;
  r.url = url;
  if (!range.empty()) r.headers.emplace_back("Range", range);
  for (auto& h : extra) r.headers.push_back(h);
  auto response = blockOn(HttpClient::shared().send(std::move(r)));
  return {response.status, response.body, response.header("Content-Range"), response.header("Content-Type")};
}

// Parses the body without looking at the HTTP status, so for an unknown torrent the result is the
// error object, with error_kind and no state. Callers that may meet this case probe with contains
// or value instead of reading state directly.
nlohmann::json stats(const EngineProcess& engine) {
  return nlohmann::json::parse(engine.get("/torrents/" + seededTorrent().hash + "/stats/v1").body);
}

struct Swarm : ::testing::Test {
  // Constructed before SetUp runs, so url() is ready there. Google Test builds a new fixture for
  // each test, which gives each its own engine process.
  EngineProcess engine;
  void SetUp() override {
    setenv("KORVEL_TORRENT_ENGINE", engine.url().c_str(), 1);
    // Public trackers cannot be reached here; the seeder calls the engine instead.
    setenv("KORVEL_TORRENT_TRACKERS", "", 1);
  }
  void TearDown() override {
    unsetenv("KORVEL_TORRENT_ENGINE");
    unsetenv("KORVEL_TORRENT_TRACKERS");
  }

  // First play: the engine has never seen the torrent and gets it by magnet, its metadata and
  // pieces from `seeder`.
  struct Run {
    TorrentSource source{"tt1", "Show S1", seededTorrent().hash, "Show S1.mp4", "1"};
    bool done = false;
    // Nobody awaits the spawned coroutine, so an exception's text is carried back here; empty
    // means init() succeeded.
    std::string failure;
  };
  // init() needs metadata from a peer, and the peer can be introduced only when the engine lists
  // the torrent, so init() runs in the background. The first wait ends when stats show a state or
  // the preparation is already over; the seeder then connects and the second wait runs to the end.
  // The checks are EXPECTs, so a source is returned even after a failure.
  TorrentSource prepare(Seeder& seeder) {
    // Shared with the preparation, which may outlive a failed test.
    auto run = std::make_shared<Run>();
    // The lambda captures nothing and takes run as a parameter: a coroutine keeps its parameters
    // in its own frame, while captures would be destroyed with the temporary lambda at the end of
    // this statement.
    spawn([](std::shared_ptr<Run> run) -> Task<void> {
      try {
        co_await run->source.init();
      } catch (const std::exception& e) {
        run->failure = e.what();
      }
      // Reached after a caught exception too, so a failure ends the waits at once and is reported
      // as text instead of as a timeout.
      run->done = true;
    }(run));
    EXPECT_TRUE(pumpUntil([&] { return run->done || stats(engine).contains("state"); }, 10000));
    seeder.connectTo(engine.peerPort());
    EXPECT_TRUE(pumpUntil([&] { return run->done; }, 20000)) << seeder.log();
    EXPECT_EQ(run->failure, "");
    return run->source;
  }
};

TEST_F(Swarm, StreamsTheSeededFileWithRanges) {
  Seeder seeder;
  TorrentSource source = prepare(seeder);
  const std::string& video = seededTorrent().video;
  const int64_t size = int64_t(video.size());
  // The ranges below need room: at just over 1 MiB, size / 2 + 70000 is about 594288, still inside
  // the file.
  ASSERT_GT(size, 1 << 20);
  EXPECT_EQ(source.url, engine.url() + "/torrents/" + seededTorrent().hash + "/stream/" +
                            std::to_string(seededTorrent().videoIndex));

  // first and last are inclusive, as in Content-Range, so bytes=0-99 expects 100 bytes. A suffix
  // such as bytes=-500 means the final 500 bytes, and an end beyond the file is cut to size - 1.
  struct Case {
    std::string range;
    int status;
    int64_t first, last;
  } cases[] = {
      {"bytes=0-99", 206, 0, 99},
      {"bytes=" + std::to_string(size / 2) + "-" + std::to_string(size / 2 + 70000), 206, size / 2, size / 2 + 70000},
      {"bytes=-500", 206, size - 500, size - 1},
      {"bytes=" + std::to_string(size - 10) + "-", 206, size - 10, size - 1},
      {"bytes=0-" + std::to_string(size * 2), 206, 0, size - 1},
      {"", 200, 0, size - 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.range);
    Range got = get(source.url, c.range);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.contentType, "video/mp4");
    ASSERT_EQ(got.body.size(), size_t(c.last - c.first + 1));
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of video.
    EXPECT_TRUE(got.body == video.substr(size_t(c.first), size_t(c.last - c.first + 1)));
    if (c.status == 206)
      EXPECT_EQ(got.contentRange, "bytes " + std::to_string(c.first) + "-" + std::to_string(c.last) + "/" +
                                      std::to_string(size));
  }
  // The last valid position is size - 1, so a range starting at size has no byte to give, and the
  // answer names just the total length.
  Range beyond = get(source.url, "bytes=" + std::to_string(size) + "-");
  EXPECT_EQ(beyond.status, 416);
  EXPECT_EQ(beyond.contentRange, "bytes */" + std::to_string(size));

  // Only the chosen file was asked for (a piece it shares with the other file aside).
  auto s = stats(engine);
  const int64_t piece = seededTorrent().info->piece_length();
  EXPECT_GE(s["total_bytes"].get<int64_t>(), size);
  EXPECT_LE(s["total_bytes"].get<int64_t>(), size + piece);
  EXPECT_EQ(s["progress_bytes"], s["total_bytes"]);
  EXPECT_EQ(s["file_progress"][seededTorrent().videoIndex], size);
  // 1 - videoIndex picks the other file, which holds only while the torrent has exactly two files,
  // at 0 and 1.
  const int64_t other = int64_t(seededTorrent().info->files().file_size(lt::file_index_t(1 - seededTorrent().videoIndex)));
  EXPECT_LT(s["file_progress"][1 - seededTorrent().videoIndex].get<int64_t>(), other);
}

TEST_F(Swarm, ASeekIsServedBeforeTheDownloadEnds) {
  // A few megabytes at 256 KB/s take many seconds; the seek must not wait for them.
  Seeder seeder(256 * 1024);
  TorrentSource source = prepare(seeder);
  const std::string& video = seededTorrent().video;
  // Four fifths into the file: for 4,000,000 bytes that is 3,200,000, about 12 seconds away for an
  // in-order download at this rate.
  const int64_t at = int64_t(video.size()) * 8 / 10;
  Range got = get(source.url, "bytes=" + std::to_string(at) + "-" + std::to_string(at + 65535));
  // Taken right after the read. Later the download could complete, and the strict comparison of
  // progress with total would fail.
  auto s = stats(engine);
  EXPECT_EQ(got.status, 206);
  EXPECT_TRUE(got.body == video.substr(size_t(at), 65536));
  EXPECT_LT(s["progress_bytes"].get<int64_t>(), s["total_bytes"].get<int64_t>());
  EXPECT_EQ(s["state"], "Downloading");
  EXPECT_TRUE(s["live"].is_object());
  EXPECT_GE(s["live"]["snapshot"]["peer_stats"]["live"].get<int>(), 1);
}

TEST_F(Swarm, PauseAndRestartKeepThePieces) {
  const std::string& video = seededTorrent().video;
  std::string url;
  {
    Seeder seeder;
    TorrentSource source = prepare(seeder);
    url = source.url;
    // Reading the whole file brings all its bytes to the engine before the pause; a gap could not
    // be filled after the seeder is gone.
    ASSERT_TRUE(get(url, "").body == video);
    source.dispose();
    ASSERT_TRUE(pumpUntil([&] { return stats(engine)["state"] == "Paused"; }));
    EXPECT_TRUE(stats(engine)["live"].is_null());
    engine.stop();
  }  // the seeder is gone too: nothing can be fetched again

  engine.start();
  setenv("KORVEL_TORRENT_ENGINE", engine.url().c_str(), 1);
  // Second play: known from what the engine kept, only started.
  TorrentSource again("tt1", "Show S1", seededTorrent().hash, "Show S1.mp4", "1");
  blockOn(again.init());
  auto s = stats(engine);
  // At least, not exactly, the video's size: a piece at the file's edge can also carry bytes of
  // the other file.
  EXPECT_GE(s["progress_bytes"].get<int64_t>(), int64_t(video.size()));
  EXPECT_EQ(s["progress_bytes"], s["total_bytes"]);
  Range whole = get(again.url, "");
  EXPECT_EQ(whole.status, 200);
  EXPECT_TRUE(whole.body == video);
}

// The cap is 1 MB and the video is larger than 1 MiB, so the complete torrent is over it. The
// engine takes the cap as a launch setting, which is why this test builds its own instead of using
// the Swarm fixture.
TEST(DiskCap, APausedTorrentOverTheCapIsDroppedWithItsFiles) {
  EngineProcess engine({"KORVEL_TORRENTD_DISK_CAP_MB=1"});
  setenv("KORVEL_TORRENT_ENGINE", engine.url().c_str(), 1);
  setenv("KORVEL_TORRENT_TRACKERS", "", 1);
  Seeder seeder;
  auto source = std::make_shared<TorrentSource>("tt1", "Show S1", seededTorrent().hash, "Show S1.mp4");
  bool done = false;
  spawn([](std::shared_ptr<TorrentSource> s, bool* done) -> Task<void> {
    co_await s->init();
    *done = true;
  }(source, &done));
  ASSERT_TRUE(pumpUntil([&] { return done || stats(engine).contains("state"); }, 10000));
  seeder.connectTo(engine.peerPort());
  ASSERT_TRUE(pumpUntil([&] { return done; }, 20000));
  // Being played, it stays whatever the cap.
  ASSERT_TRUE(get(source->url, "").body == seededTorrent().video);
  std::string file = engine.home() + "/cache/korvel-torrentd/downloads/Show/Show S1.mp4";
  // Proves the path is right first, so that its absence later means the file was removed.
  EXPECT_TRUE(g_file_test(file.c_str(), G_FILE_TEST_EXISTS));
  source->dispose();
  // value() gives an empty string while the torrent still answers with ordinary stats, so the wait
  // lasts until the error object appears.
  ASSERT_TRUE(pumpUntil([&] { return stats(engine).value("error_kind", "") == "torrent_not_found"; }));
  EXPECT_TRUE(pumpUntil([&] { return !g_file_test(file.c_str(), G_FILE_TEST_EXISTS); }));
  // And it does not come back after a restart.
  engine.stop();
  engine.start();
  EXPECT_EQ(stats(engine).value("error_kind", ""), "torrent_not_found");
  unsetenv("KORVEL_TORRENT_ENGINE");
}

unsigned portOf(const std::string& url) { return unsigned(std::stoi(url.substr(url.rfind(':') + 1))); }

// With WNOHANG, waitpid returns 0 while the child runs. After its exit the first call reaps it and
// returns the pid, and later calls return -1; both count as not alive. It works only for direct
// children of this process.
bool alive(GPid pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

TEST(DiskCap, ATorrentPausedWhileItsStreamIsOpenStaysUntilTheStreamEnds) {
  EngineProcess engine({"KORVEL_TORRENTD_DISK_CAP_MB=1"});
  setenv("KORVEL_TORRENT_ENGINE", engine.url().c_str(), 1);
  setenv("KORVEL_TORRENT_TRACKERS", "", 1);
  const std::string& video = seededTorrent().video;
  Seeder seeder;
  auto source = std::make_shared<TorrentSource>("tt1", "Show S1", seededTorrent().hash, "Show S1.mp4");
  bool done = false;
  spawn([](std::shared_ptr<TorrentSource> s, bool* done) -> Task<void> {
    co_await s->init();
    *done = true;
  }(source, &done));
  auto stats = [&] { return nlohmann::json::parse(engine.get("/torrents/" + seededTorrent().hash + "/stats/v1").body); };
  ASSERT_TRUE(pumpUntil([&] { return done || stats().contains("state"); }, 10000));
  seeder.connectTo(engine.peerPort());
  ASSERT_TRUE(pumpUntil([&] { return done; }, 20000));
  ASSERT_TRUE(get(source->url, "").body == video);

  // A player that reads slowly: most of the answer is still to be sent when the torrent pauses.
  RawConnection player(portOf(engine.url()), 4096);
  // The source's url begins with the engine's url, so cutting that length leaves the path for the
  // request line.
  std::string path = source->url.substr(engine.url().size());
  ASSERT_TRUE(player.send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  // Kept in answer because the final comparison needs this first part joined with what readAll()
  // brings.
  std::string answer = player.read(65536);
  ASSERT_EQ(test::statusOf(answer), 200);
  source->dispose();
  ASSERT_TRUE(pumpUntil([&] { return stats().value("state", "") == "Paused"; })) << stats().dump();
  EXPECT_TRUE(alive(engine.pid()));
  // Over the cap, yet kept while it is read; the reader gets every byte.
  answer += player.readAll();
  EXPECT_TRUE(alive(engine.pid()));
  EXPECT_TRUE(test::bodyOf(answer) == video) << test::bodyOf(answer).size() << " of " << video.size();
  // Once the reader is gone the cap takes it.
  EXPECT_TRUE(pumpUntil([&] { return stats().value("error_kind", "") == "torrent_not_found"; }));
  EXPECT_TRUE(alive(engine.pid()));
  unsetenv("KORVEL_TORRENT_ENGINE");
}

// Resume data that cannot be parsed gives default parameters with no pieces. A caller can
// therefore poll while the file is being written: a count of 0 fails the wait below, where had is
// above 12 pieces.
lt::add_torrent_params keptResume(const EngineProcess& engine) {
  std::string bytes = readAll(engine.home() + "/data/korvel-torrentd/resume/" + seededTorrent().hash + ".resume");
  lt::error_code ec;
  lt::add_torrent_params params = lt::read_resume_data({bytes.data(), long(bytes.size())}, ec);
  return ec ? lt::add_torrent_params{} : params;
}

TEST_F(Swarm, AKilledEngineComesBackWithWhatItHadAndAsItWas) {
  const int64_t piece = seededTorrent().info->piece_length();
  for (bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "downloading");
    int64_t had = 0;
    {
      // Slow enough that the kill comes in the middle of the download.
      Seeder seeder(512 * 1024);
      TorrentSource source = prepare(seeder);
      // Over 12 pieces leaves a real amount to check: with the two pieces of slack allowed at the
      // end, more than 10 must survive the kill.
      ASSERT_TRUE(pumpUntil([&] { return stats(engine)["progress_bytes"].get<int64_t>() > 12 * piece; }, 20000));
      if (paused) {
        source.dispose();
        ASSERT_TRUE(pumpUntil([&] { return stats(engine)["state"] == "Paused"; }));
      }
      had = stats(engine)["progress_bytes"].get<int64_t>();
      // Written as the pieces came, not at the end: what the stats said is on disk soon after.
      ASSERT_TRUE(pumpUntil([&] {
        auto kept = keptResume(engine);
        // Whole kept pieces are compared with a byte count. If had is 13.4 pieces, the bound is
        // 12.4, so 13 kept pieces pass and 12 do not. The paused flag must be stored too, or the
        // engine could come back in the wrong state.
        return kept.have_pieces.count() * piece >= had - piece &&
               bool(kept.flags & lt::torrent_flags::paused) == paused;
      }, 10000));
      // Unlike a normal stop, SIGKILL leaves no chance to save on the way out, so what returns is
      // what was already written.
      engine.kill9();
    }
    engine.start();
    setenv("KORVEL_TORRENT_ENGINE", engine.url().c_str(), 1);
    // Progress read during a check of the files would not be the final figure.
    ASSERT_TRUE(pumpUntil([&] { return stats(engine).value("state", "") != "Checking"; }));
    auto s = stats(engine);
    EXPECT_GE(s["progress_bytes"].get<int64_t>(), had - 2 * piece);
    EXPECT_EQ(s["state"], paused ? "Paused" : "Downloading");
    // Stopped before the deletion, so that a running engine cannot write the resume file or the
    // pieces again.
    engine.stop();
    // The next round starts from nothing.
    g_remove((engine.home() + "/data/korvel-torrentd/resume/" + seededTorrent().hash + ".resume").c_str());
    runTool({"rm", "-rf", engine.home() + "/cache/korvel-torrentd/downloads"});
    engine.start();
    setenv("KORVEL_TORRENT_ENGINE", engine.url().c_str(), 1);
  }
}

TEST_F(Swarm, RefusesOtherHostsAndBadHashes) {
  struct Case {
    std::string path;
    Headers headers;
    int status;
    std::string kind;
  } cases[] = {
      {"/torrents/" + std::string(40, 'a'), {{"Host", "attacker.example"}}, 403, "forbidden_host"},
      {"/torrents/" + std::string(40, 'a'), {{"Host", "127.0.0.1.attacker.example:80"}}, 403, "forbidden_host"},
      {"/torrents/" + std::string(40, 'a'), {{"Host", "localhost:1234"}}, 404, "torrent_not_found"},
      {"/torrents/..%2F..%2Fetc", {}, 400, ""},  // refused before it reaches us
      {"/torrents/" + std::string(41, 'a'), {}, 400, "bad_info_hash"},
      {"/torrents/" + std::string(39, 'a') + "z/stats/v1", {}, 400, "bad_info_hash"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    HttpRequest r = torrentEngineRequest("GET", engine.url() + c.path, engine.url());
    for (auto& h : c.headers) r.headers.push_back(h);
    auto response = blockOn(HttpClient::shared().send(std::move(r)));
    EXPECT_EQ(response.status, c.status);
    // An empty kind marks an answer whose body is not expected to be the engine's JSON; its status
    // alone is checked.
    if (c.kind.empty()) continue;
    // With exceptions off, bad JSON gives a discarded value, which is not an object, so the ASSERT
    // below can print the raw body.
    auto doc = nlohmann::json::parse(response.body, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << response.status << " " << response.body;
    EXPECT_EQ(doc["error_kind"], c.kind);
  }
}

TEST(LoopbackHost, OnlyLoopbackNames) {
  for (const char* ok : {"127.0.0.1", "127.0.0.1:64544", "localhost", "LOCALHOST:80", "[::1]", "[::1]:64544"})
    EXPECT_TRUE(torrentd::isLoopbackHost(ok)) << ok;
  // The whole name must match, not its beginning, as localhost.evil shows, and a colon must be
  // followed by a numeric port.
  for (const char* bad : {"", "127.0.0.2", "localhost.evil", "evil.com:64544", "127.0.0.1:", "127.0.0.1:abc",
                          "[::1]x", "127.0.0.1@evil"})
    EXPECT_FALSE(torrentd::isLoopbackHost(bad)) << bad;
  EXPECT_FALSE(torrentd::isLoopbackHost(nullptr));
}

}  // namespace
