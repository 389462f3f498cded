// The document viewer's preparation and the torrent pause, against a torrent engine stand-in on
// loopback that records every request.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/features/doc_viewer/doc_viewer_state.h"
#include "peers/addon/addon_stand_in.h"
#include "platform/core/async.h"
#include "platform/http/http_client.h"

using namespace korvel;

namespace {

const std::string kHash = "0123456789abcdef0123456789abcdef01234567";

// A torrent whose preparation is two requests to the engine, stopping between them when told.
class SteppedTorrent : public TorrentSource {
 public:
  SteppedTorrent(std::string engine, bool fail = false)
      : TorrentSource("tt1", "Film", kHash, "Film.mp4"), _engine(std::move(engine)), _fail(fail) {}
  // Neither request is given the stop token, so one already sent runs to its end. Cancelling takes
  // effect at the check between the two.
  Task<void> init(CancelScope::Token stop) override {
    co_await HttpClient::shared().get(_engine + "/step/add");
    if (stop.cancelled()) throw std::runtime_error("stopped");
    auto started = co_await HttpClient::shared().get(_engine + "/step/start");
    // The forced failure comes after the engine has answered both steps, so the torrent has
    // already been added when the error is raised.
    if (_fail || started.status != 200) throw std::runtime_error("No file named Film.mp4");
    // Set only once both steps have succeeded.
    url = _engine + "/stream/Film.mp4";
  }

 private:
  std::string _engine;
  bool _fail;
};

struct Viewer : ::testing::Test {
  peers::AddonStandIn engine;
  void SetUp() override {
    setenv("KORVEL_TORRENT_ENGINE", engine.baseUrl().c_str(), 1);
    engine.reply("/step/add", peers::Reply{200, "{}"});
    engine.reply("/step/start", peers::Reply{200, "{}"});
    engine.reply("/torrents/" + kHash + "/pause", peers::Reply{200, ""});
  }
  void TearDown() override { unsetenv("KORVEL_TORRENT_ENGINE"); }
  size_t pauses() { return engine.count("/torrents/" + kHash + "/pause"); }
  // Waits long enough for a pause that is not coming to have arrived (the engine answers at once).
  void drain() {
    // One full round trip to the same engine gives an earlier request time to be recorded.
    blockOn(HttpClient::shared().get(engine.baseUrl() + "/drain"));
    test_pump();
  }
  // The condition is never true, so the pump runs until its limit of 50 is used up.
  static void test_pump() { pumpUntil([] { return false; }, 50); }
};

// The extension is matched without regard to case (Report.PDF is a pdf) and taken from the last
// path part, so the dot in my.dir gives README no type. A MediaURLSource is video even when its
// address ends in .pdf. The file need not exist, as /no/such/file.mkv shows.
TEST_F(Viewer, TheKindDecidesTheViewer) {
  struct Case {
    std::shared_ptr<DocSource> source;
    DocType kind;
  } cases[] = {
      {std::make_shared<FileSource>("Report", "d1", "/docs/Report.PDF"), DocType::pdf},
      {std::make_shared<FileSource>("archive", "d2", "/docs/archive.tar.gz"), DocType::unknown},
      {std::make_shared<FileSource>("README", "d3", "/docs/my.dir/README"), DocType::unknown},
      {std::make_shared<FileSource>("Song", "d4", "/music/Song.mp3"), DocType::audio},
      {std::make_shared<FileSource>("Photo", "d5", "/pics/Photo.JPEG"), DocType::photo},
      {std::make_shared<MediaURLSource>("tt1", "Film", "http://127.0.0.1:1/film.pdf"), DocType::video},
      {std::make_shared<FileSource>("Gone", "d6", "/no/such/file.mkv"), DocType::video},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.source->title);
    DocViewerState state(c.source);
    int changes = 0;
    state.signalChanged().connect([&] { ++changes; });
    state.start();
    ASSERT_TRUE(pumpUntil([&] { return state.loaded() || state.error(); }));
    EXPECT_TRUE(state.loaded());
    EXPECT_EQ(state.kind(), c.kind);
    // One preparation gives one change signal, not one for starting and another for finishing.
    EXPECT_EQ(changes, 1);
  }
}

TEST_F(Viewer, AFailedTorrentShowsTheErrorAndIsPausedOnce) {
  auto torrent = std::make_shared<SteppedTorrent>(engine.baseUrl(), /*fail=*/true);
  {
    DocViewerState state(torrent);
    state.start();
    ASSERT_TRUE(pumpUntil([&] { return bool(state.error()); }));
    EXPECT_EQ(*state.error(), "No file named Film.mp4");
    EXPECT_FALSE(state.loaded());
    // The failure itself brings the pause, while the viewer is still open. Leaving the scope then
    // destroys the viewer, and the count must stay at 1.
    ASSERT_TRUE(pumpUntil([&] { return pauses() == 1; }));
  }  // closed
  drain();
  EXPECT_EQ(pauses(), 1u);

  // The real torrent source cannot be prepared in this build: the same rule holds for it.
  auto real = std::make_shared<TorrentSource>("tt1", "Film", kHash, "Film.mp4");
  // The engine's count carries on from the first half, so 2 here means one pause for this viewer.
  DocViewerState state(real);
  state.start();
  ASSERT_TRUE(pumpUntil([&] { return bool(state.error()); }));
  ASSERT_TRUE(pumpUntil([&] { return pauses() == 2; }));
  // An explicit close after the failure must not send another pause.
  state.close();
  drain();
  EXPECT_EQ(pauses(), 2u);
}

TEST_F(Viewer, APreparedTorrentIsPausedOnceWhenTheViewerCloses) {
  auto torrent = std::make_shared<SteppedTorrent>(engine.baseUrl());
  // Held by pointer so the test can choose the moment of destruction.
  auto state = std::make_unique<DocViewerState>(torrent);
  state->start();
  ASSERT_TRUE(pumpUntil([&] { return state->loaded(); }));
  EXPECT_EQ(state->kind(), DocType::video);
  drain();
  // A prepared torrent keeps running for as long as the viewer is open.
  EXPECT_EQ(pauses(), 0u);
  state->close();
  // Closing and then destroying are two chances to pause, and together they must give one request.
  state.reset();
  ASSERT_TRUE(pumpUntil([&] { return pauses() == 1; }));
  drain();
  EXPECT_EQ(pauses(), 1u);
}

TEST_F(Viewer, ClosingDuringPreparationStopsItAndPausesAfterItSettles) {
  // The last value holds the answer back, leaving time to destroy the viewer while the add is
  // pending.
  engine.reply("/step/add", peers::Reply{200, "{}", "application/json", 300});
  auto torrent = std::make_shared<SteppedTorrent>(engine.baseUrl());
  auto state = std::make_unique<DocViewerState>(torrent);
  bool changed = false;
  state->signalChanged().connect([&] { changed = true; });
  state->start();
  // Waits until the engine has seen the add. Leaving any earlier could stop the work before a
  // request exists to be paused after.
  ASSERT_TRUE(pumpUntil([&] { return engine.count("/step/add") == 1; }));
  state.reset();  // the user leaves while the add is still out
  // Nothing has been pumped since the viewer went away, so this catches a pause sent without
  // waiting for the add.
  EXPECT_EQ(pauses(), 0u);
  ASSERT_TRUE(pumpUntil([&] { return pauses() == 1; }));
  drain();
  EXPECT_EQ(pauses(), 1u);
  // The second step was not requested, so the stop was noticed at the check between the two.
  EXPECT_EQ(engine.count("/step/start"), 0u);
  // A viewer that is gone must not report its cancelled preparation as a change.
  EXPECT_FALSE(changed);
  // The pause reached the engine after the add.
  auto paths = engine.paths();
  auto add = std::find(paths.begin(), paths.end(), "/step/add");
  auto pause = std::find(paths.begin(), paths.end(), "/torrents/" + kHash + "/pause");
  // Both paths are known to be present from the counts above, so the two positions can be
  // compared.
  EXPECT_LT(add - paths.begin(), pause - paths.begin());
}

TEST_F(Viewer, OtherSourcesAreNeverPaused) {
  {
    // The address is on the same engine and the torrent setting points there too, so a stray pause
    // would show up in its paths.
    DocViewerState state(std::make_shared<MediaURLSource>("tt1", "Film", engine.baseUrl() + "/film.mp4"));
    state.start();
    ASSERT_TRUE(pumpUntil([&] { return state.loaded(); }));
  }
  drain();
  for (const auto& path : engine.paths()) EXPECT_EQ(path.find("/pause"), std::string::npos) << path;
}

}  // namespace
