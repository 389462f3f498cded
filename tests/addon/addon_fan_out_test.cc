// The add-on client's requests: a stalled add-on ends its own task, a cancelled owner hears
// nothing more, labels keep their characters, and manifests kept on disk carry a new process.
#include <gtest/gtest.h>
#include <glib/gstdio.h>

#include "app/features/connection/manifest_disk_cache.h"
#include "app/features/library_list/library_reads.h"
#include "app/features/connection/stremio_connection_service.h"
#include "peers/addon/addon_stand_in.h"
#include "platform/core/async.h"
#include "platform/core/log.h"
#include "tests/addon/addon_test_support.h"
#include "tests/support/test_app_host.h"

using namespace korvel;
using namespace korvel::testing;
using korvel::peers::AddonStandIn;
using korvel::peers::Reply;

namespace {

const Json kStreams = Json::array({"stream"});

// The manifest offers only the stream resource, and only for movies, so the tests below ask with
// type "movie" and a meta or catalog request has nothing here to match.
Json streamManifest(const std::string& id) {
  return manifestJson(id, "Addon " + id, kStreams, {{"types", {"movie"}}});
}

// Each URL is numbered by the size of the list before its entry goes in, so two names give /0 and
// /1, and entries with equal names still differ.
Json streamsOf(std::vector<std::string> names) {
  Json list = Json::array();
  for (auto& n : names) list.push_back({{"name", n}, {"url", "http://media.invalid/" + std::to_string(list.size())}});
  return {{"streams", list}};
}

class AddonFanOut : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manifest cache, the request limits and the check delay are shared by all services in the
    // process. Clearing the cache makes each test's add-ons get asked for their manifests, and a
    // delay of 0 lets the check behind a kept manifest go out without a wait.
    StremioConnectionService::manifestCache().clear();
    saved = StremioConnectionService::requestLimits();
    StremioConnectionService::manifestCheckDelayMs() = 0;
  }
  void TearDown() override {
    StremioConnectionService::requestLimits() = saved;
    // The disk test points the shared cache at a temporary directory that belongs to its own body,
    // so the setting must not last into the next test.
    StremioConnectionService::setManifestCacheDirectory("");
    StremioConnectionService::manifestCheckDelayMs() = 2000;
  }
  HttpLimits saved;
};

}  // namespace

TEST_F(AddonFanOut, AStalledAddonEndsItsTaskWithAFailureAndTheRestAnswer) {
  // Both hanging add-ons end through this limit, after 200 ms of silence. Without a short limit
  // the test would last as long as the usual one.
  StremioConnectionService::requestLimits().inactivityMs = 200;
  AddonStandIn quick, silent, dripless;
  quick.setManifest(streamManifest("quick"));
  quick.replyJson("/stream/movie/tt1.json", streamsOf({"Q"}));
  silent.setManifest(streamManifest("silent"));
  silent.reply("/stream/movie/tt1.json", Reply::hang());
  // This add-on hangs one step earlier than `silent`: its manifest never comes, so its stream path
  // is never reached. Both stages have to end in a failure event.
  dripless.reply("/manifest.json", Reply::hang());
  auto service = serviceOf({silent.manifestUrl(), quick.manifestUrl(), dripless.manifestUrl()});
  std::vector<StreamEvent> events;
  blockOn(service.getStreams(Meta("tt1", "movie", {.name = "Film"}), recordInto(events), std::nullopt));
  ASSERT_EQ(events.size(), 3u);
  int failures = 0;
  // The events may come in any order, so each is judged by its error flag: one success carrying
  // "Q" and two failures make up the three.
  for (const auto& e : events) {
    if (!e.error) EXPECT_EQ(e.titles, std::vector<std::string>{"Q"});
    else {
      ++failures;
      EXPECT_NE(e.message.find("did not answer"), std::string::npos) << e.message;
    }
  }
  EXPECT_EQ(failures, 2);
}

TEST_F(AddonFanOut, CancellingTheOwnerAbortsRequestsAndReportsNothing) {
  AddonStandIn a, b;
  for (auto* addon : {&a, &b}) {
    addon->setManifest(streamManifest("m"));
    addon->reply("/stream/movie/tt1.json", Reply::hang());
  }
  CancelScope scope;
  StremioConfig config;
  config.addons = {a.manifestUrl(), b.manifestUrl()};
  auto service = std::make_shared<StremioConnectionService>("conn1", config, scope.token());
  std::vector<StreamEvent> events;
  bool done = false;
  // A coroutine lambda reads its captures through the closure object, so `run` is a named local
  // that outlives the task. A temporary lambda would leave the captures dangling after the first
  // suspension.
  auto run = [&]() -> Task<void> {
    co_await service->getStreams(Meta("tt1", "movie"), recordInto(events), std::nullopt);
    done = true;
  };
  spawn(run());
  // The stream path is the only one that hangs, so one held request on each add-on means the
  // manifests are already read and the cancel meets requests in flight.
  ASSERT_TRUE(pumpUntil([&] { return a.held() == 1 && b.held() == 1; }));
  scope.cancel();
  // getStreams may still be suspended when the test drops its shared_ptr, so the call must be able
  // to finish without its caller keeping the service alive.
  service.reset();  // the owner lets go of its service as it closes
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_TRUE(events.empty());
  // The add-ons see their clients go.
  EXPECT_TRUE(pumpUntil([&] { return a.held() == 0 && b.held() == 0; }));
  // Later calls of a cancelled service send nothing, and log nothing either.
  std::vector<std::string> logged;
  observeLogForTesting([&](std::string_view line) { logged.emplace_back(line); });
  // This service is built from a token that is already cancelled, so it never has a live moment in
  // which a request could start.
  StremioConnectionService late("conn1", config, scope.token());
  blockOn(late.getStreams(Meta("tt1", "movie"), recordInto(events), std::nullopt));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(a.count("/stream/movie/tt1.json"), 1u);
  // With the cache empty, getFilters could learn about the catalog only by asking the add-on. The
  // manifest count of 1 at the end is therefore the first service's request alone.
  StremioConnectionService::manifestCache().clear();
  EXPECT_TRUE(blockOn(late.getFilters(libraryOf({catalogEntry(a.manifestUrl(), "movie", "top")}))).empty());
  // The observer writes into the local `logged`, so it is removed before the lines are reported
  // and before that vector goes away.
  observeLogForTesting({});
  for (const auto& line : logged) ADD_FAILURE() << "logged for a cancelled owner: " << line;
  EXPECT_EQ(a.count("/manifest.json"), 1u);
}

// Labels that arrive correctly decoded are left alone, whatever the charset said.
TEST_F(AddonFanOut, StreamLabelsKeepAccentsAndEmoji) {
  const std::string cafe = "Caf\u00e9", film = "\U0001F3AC 4K";
  Json doc = streamsOf({cafe, film});
  struct Case {
    const char* label;
    Reply reply;
  } cases[] = {
      {"utf-8 named", Reply{200, doc.dump(), "application/json; charset=utf-8"}},
      {"utf-8, no charset", Reply{200, doc.dump(), "application/json"}},
      {"escaped, no charset", Reply{200, doc.dump(-1, ' ', true), "application/json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    StremioConnectionService::manifestCache().clear();
    AddonStandIn addon;
    addon.setManifest(streamManifest("m"));
    addon.reply("/stream/movie/tt1.json", c.reply);
    std::vector<StreamEvent> events;
    blockOn(serviceOf({addon.manifestUrl()}).getStreams(Meta("tt1", "movie"), recordInto(events), std::nullopt));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].titles, (std::vector<std::string>{cafe, film}));
  }
  // Latin-1 bytes with the charset named read right too.
  AddonStandIn latin;
  latin.setManifest(streamManifest("l"));
  // Only the accented label is used, as Latin-1 has no code for the emoji. Its é is the single
  // byte E9, which is not valid UTF-8 there, so the named charset has to be followed.
  latin.reply("/stream/movie/tt1.json", Reply::latin1Json(streamsOf({cafe}), true));
  std::vector<StreamEvent> events;
  blockOn(serviceOf({latin.manifestUrl()}).getStreams(Meta("tt1", "movie"), recordInto(events), std::nullopt));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].titles, std::vector<std::string>{cafe});
}

TEST_F(AddonFanOut, ManifestsKeptOnDiskServeANewProcessAndAreCheckedBehindIt) {
  korvel::testing::TempDir dir;
  StremioConnectionService::setManifestCacheDirectory(dir.file("manifests"));
  AddonStandIn addon;
  addon.reply("/manifest.json", Reply{200, streamManifest("v1").dump(), "application/json", 0, {{"ETag", "\"one\""}}});
  addon.replyJson("/stream/movie/tt1.json", streamsOf({"S"}));
  auto service = serviceOf({addon.manifestUrl()});
  // True means exactly one event and no error. The same service is used throughout; clearing the
  // memory cache is what stands for a new process, while the files stay.
  auto streamsNow = [&] {
    std::vector<StreamEvent> events;
    blockOn(service.getStreams(Meta("tt1", "movie"), recordInto(events), std::nullopt));
    return events.size() == 1 && !events[0].error;
  };
  EXPECT_TRUE(streamsNow());
  ASSERT_TRUE(pumpUntil([&] { return ManifestDiskCache::shared().enabled() && g_file_test(dir.file("manifests").c_str(), G_FILE_TEST_IS_DIR); }));
  blockOn(runOnWorker([] {}));  // the write is queued on the pool
  auto kept = [&] { return blockOn(ManifestDiskCache::shared().load(addon.manifestUrl())); };
  ASSERT_TRUE(pumpUntil([&] { return kept().has_value(); }));
  // The quotes are part of an ETag and must be stored with it, since the value goes back unchanged
  // in If-None-Match.
  EXPECT_EQ(kept()->etag, "\"one\"");

  // A new process: the manifest now hangs, yet streams are asked for at once from the kept copy,
  // and the check sent behind it carries the validator.
  StremioConnectionService::manifestCache().clear();
  addon.clearRequests();
  // From here a stream answer can only come by way of the kept manifest, because the add-on no
  // longer delivers one.
  addon.reply("/manifest.json", Reply::hang());
  EXPECT_TRUE(streamsNow());
  ASSERT_TRUE(pumpUntil([&] { return addon.count("/manifest.json") == 1; }));
  for (const auto& r : addon.requests())
    if (r.path == "/manifest.json") EXPECT_EQ(findHeader(r.headers, "If-None-Match"), "\"one\"");

  // An error page on the check does not replace the kept copy; a new manifest does.
  StremioConnectionService::manifestCache().clear();
  addon.reply("/manifest.json", Reply{500, "<html>down</html>", "text/html"});
  addon.clearRequests();
  EXPECT_TRUE(streamsNow());
  ASSERT_TRUE(pumpUntil([&] { return addon.count("/manifest.json") == 1; }));
  // The count rises when the add-on sees the request, which is before the client has dealt with
  // the 500. The pause gives a wrong overwrite time to happen before the file is compared.
  blockOn(korvel::sleep(50, CancelScope::Token()));
  EXPECT_EQ(blockOn(ManifestDiskCache::shared().load(addon.manifestUrl()))->body, streamManifest("v1").dump());
  StremioConnectionService::manifestCache().clear();
  addon.replyJson("/manifest.json", streamManifest("v2"));
  EXPECT_TRUE(streamsNow());
  // The memory copy and the file are waited for separately, because the write to disk may land
  // later.
  ASSERT_TRUE(pumpUntil([&] { return StremioConnectionService::manifestCache()[addon.manifestUrl()] == streamManifest("v2").dump(); }));
  ASSERT_TRUE(pumpUntil([&] { return kept()->body == streamManifest("v2").dump(); }));

  // A damaged file is ignored and the add-on asked instead.
  StremioConnectionService::manifestCache().clear();
  // The files are found by listing the directory, so the test does not depend on how they are
  // named. The text written lacks its closing brace and cannot be parsed.
  GDir* d = g_dir_open(dir.file("manifests").c_str(), 0, nullptr);
  while (const char* name = g_dir_read_name(d)) korvel::testing::writeFile(dir.file("manifests/") + name, "{\"body\": 7");
  g_dir_close(d);
  addon.clearRequests();
  EXPECT_TRUE(streamsNow());
  // Exactly one request: the manifest is fetched in the foreground, with no second check behind
  // it.
  EXPECT_EQ(addon.count("/manifest.json"), 1u);
}

TEST_F(AddonFanOut, SignOutForgetsTheManifestsKeptOnDiskAndAStoreStillQueued) {
  korvel::testing::TempDir dir;
  auto& disk = ManifestDiskCache::shared();
  disk.setDirectory(dir.file("manifests"));
  auto kept = [&](const std::string& url) { return blockOn(disk.load(url)).has_value(); };
  const std::string configured = "https://addon.example/KEY123/manifest.json";
  disk.store(configured, R"({"id":"a"})", "", "");
  ASSERT_TRUE(pumpUntil([&] { return kept(configured); }));

  // A write queued just before the sign-out must not bring a manifest back after the sweep.
  disk.store("https://other.example/manifest.json", R"({"id":"b"})", "", "");
  forgetAccountReads();
  ASSERT_TRUE(pumpUntil([&] { return !kept(configured); }));
  // That something stays absent cannot be waited for, so an empty job on the pool and a short
  // sleep give the queued write its chance to land first.
  blockOn(runOnWorker([] {}));
  blockOn(korvel::sleep(50, CancelScope::Token()));
  EXPECT_FALSE(kept("https://other.example/manifest.json"));
  GDir* d = g_dir_open(dir.file("manifests").c_str(), 0, nullptr);
  ASSERT_NE(d, nullptr);
  // Looking at the directory itself also catches leftovers that load would not return, such as a
  // partly written file.
  EXPECT_EQ(g_dir_read_name(d), nullptr);
  g_dir_close(d);

  // The next account's reads are kept again.
  disk.store(configured, R"({"id":"c"})", "", "");
  ASSERT_TRUE(pumpUntil([&] { return kept(configured); }));
  EXPECT_EQ(blockOn(disk.load(configured))->body, R"({"id":"c"})");
  disk.setDirectory("");
}
