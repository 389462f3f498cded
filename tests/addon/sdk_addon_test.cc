// The add-on client end to end against a real add-on built with stremio-addon-sdk, a peer no one
// here wrote: node runs tools/node/sdk_addon.js on a free loopback port.
#include <gtest/gtest.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "app/features/connection/stremio_connection_service.h"
#include "platform/core/async.h"
#include "tests/addon/addon_test_support.h"

using namespace korvel;
using namespace korvel::testing;

namespace {

// Drives the add-on client over HTTP against an add-on running in a separate node process. The
// process is started once for the suite, and the address it prints becomes base, from which the
// tests make their manifest URL; the suite's tear-down stops it. Without node or the SDK, the
// start only records a reason, which SetUp turns into a skip or, on CI, a failure. For some
// requests the add-on echoes what it received as JSON inside an id, name or title, which shows
// what the SDK decoded.
class SdkAddon : public ::testing::Test {
 protected:
  // Runs once, before the first test. The order matters: spawn, wait for a line of output, then
  // cut the address out of it. A fatal failure on the way leaves base empty, which SetUp checks.
  static void SetUpTestSuite() {
    gchar* node = g_find_program_in_path("node");
    std::string root = KORVEL_SOURCE_DIR "/tools/node";
    if (!node || !g_file_test((root + "/node_modules/stremio-addon-sdk").c_str(), G_FILE_TEST_IS_DIR)) {
      g_free(node);
      skipReason = "node or tools/node/node_modules is missing (run scripts/install-deps)";
      return;
    }
    std::string script = root + "/sdk_addon.js";
    // GLib takes a null-terminated array of non-const strings, hence the casts. The array only
    // borrows node and script, so both must live until the spawn call returns.
    std::vector<char*> argv = {node, const_cast<char*>(script.c_str()), const_cast<char*>("0"), nullptr};
    GError* error = nullptr;
    gint out = -1;
    // Its stdin is our pipe: if this process dies, the add-on sees the end and quits.
    bool spawned = g_spawn_async_with_pipes(root.c_str(), argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                            nullptr, &pid, &stdinFd, &out, nullptr, &error);
    g_free(node);
    ASSERT_TRUE(spawned) << (error ? error->message : "spawn failed");

    GIOChannel* channel = g_io_channel_unix_new(out);
    g_io_channel_set_close_on_unref(channel, TRUE);
    // A blocking read would hold up the wait in pumpUntil, and with it the time limit.
    g_io_channel_set_flags(channel, G_IO_FLAG_NONBLOCK, nullptr);
    std::string printed;
    bool ended = false;
    // The condition for pumpUntil, which calls it until it returns true. A read with no data yet
    // leaves n at 0 and appends nothing. The end of output or an error also stops the wait, so an
    // add-on that quits early fails at the marker check, with its output shown.
    auto readable = [&] {
      gchar buf[256];
      gsize n = 0;
      GIOStatus status = g_io_channel_read_chars(channel, buf, sizeof buf, &n, nullptr);
      printed.append(buf, n);
      if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) ended = true;
      return ended || printed.find('\n') != std::string::npos;
    };
    ASSERT_TRUE(pumpUntil(readable, 20000)) << "the add-on printed no address";
    g_io_channel_unref(channel);
    const std::string marker = "listening on ";
    auto at = printed.find(marker);
    ASSERT_NE(at, std::string::npos) << printed;
    // The address runs from the end of the marker to the end of the line. If the output is
    // "listening on ABC" and a newline, the newline is at 16 and the marker is 13 long, so the
    // length is 16 - 0 - 13 = 3.
    base = printed.substr(at + marker.size(), printed.find('\n', at) - at - marker.size());
  }

  // If nothing was started, pid is still 0 and stdinFd is -1, so both steps are passed over.
  // Otherwise the child has to be waited for here, because it was spawned with
  // G_SPAWN_DO_NOT_REAP_CHILD and would stay behind as a zombie.
  static void TearDownTestSuite() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      g_spawn_close_pid(pid);
      pid = 0;
    }
    if (stdinFd >= 0) close(stdinFd);
    stdinFd = -1;
  }

  void SetUp() override {
    // On CI the add-on is part of what must be proven: a missing SDK fails the run.
    const char* ci = g_getenv("CI");
    // Any value of CI counts as on, except an empty one, false or 0: with the SDK absent, CI=true
    // gives a failure and CI=0 a skip.
    bool onCi = ci && *ci && g_strcmp0(ci, "false") != 0 && g_strcmp0(ci, "0") != 0;
    if (!skipReason.empty() && onCi) FAIL() << skipReason;
    if (!skipReason.empty()) GTEST_SKIP() << skipReason;
    ASSERT_FALSE(base.empty());
    StremioConnectionService::manifestCache().clear();
  }

  static std::string manifestUrl() { return base + "/manifest.json"; }

  // Static because the suite's set-up runs without a fixture object and each test gets a new one,
  // while all of them share one process.
  static inline GPid pid = 0;
  static inline gint stdinFd = -1;
  static inline std::string base;
  static inline std::string skipReason;
};

}  // namespace

TEST_F(SdkAddon, CatalogPagesFiltersAndSearch) {
  auto service = serviceOf({manifestUrl()});
  auto library = libraryOf({catalogEntry(manifestUrl(), "movie", "sdk-top")});

  auto first = blockOn(service.getItems(library, {}, 0));
  ASSERT_EQ(first.items.size(), 50u);
  EXPECT_EQ(first.items.front().id, "kvm001");
  EXPECT_EQ(first.hasMore, true);
  // Pages count from 0, so page 2 passes over 2 * 50 = 100 films, starts at the 101st and holds
  // the last 20.
  auto third = blockOn(service.getItems(library, {}, 2));
  ASSERT_EQ(third.items.size(), 20u);  // 120 films, 50 a page
  EXPECT_EQ(third.items.front().id, "kvm101");
  EXPECT_EQ(third.hasMore, false);
  EXPECT_EQ(third.items.front().imdbRating(), "5.1");
  // The last page was short, so the one after it is asked from where the add-on stopped, and is empty.
  EXPECT_TRUE(blockOn(service.getItems(library, {}, 3)).items.empty());

  auto comedies = blockOn(service.getItems(library, {{"genre", "Comedy"}}, 0));
  ASSERT_FALSE(comedies.items.empty());
  for (const auto& m : comedies.items) EXPECT_EQ(m.genres, std::vector<std::string>{"Comedy"}) << m.id;

  auto found = blockOn(service.getItems(library, {{"search", "star wars"}}, 0));
  ASSERT_EQ(found.items.size(), 1u);
  EXPECT_EQ(found.items[0].name, "Star Wars Pastiche");

  auto filters = blockOn(service.getFilters(library));
  // The comparison covers order as well as content. Only genre has a list of options; the other
  // two are free text and carry no values.
  std::vector<ConnectionFilter> expected = {
      {"genre", ConnectionFilterType::options, std::vector<Json>{"Drama", "Comedy", "Sci-Fi"}},
      {"skip", ConnectionFilterType::text, std::nullopt},
      {"search", ConnectionFilterType::text, std::nullopt},
  };
  EXPECT_EQ(filters, expected);
}

TEST_F(SdkAddon, MetadataWithSeasonsAndEpisodes) {
  auto service = serviceOf({manifestUrl()});
  auto series = blockOn(service.getItemById(Meta("kvs1", "series")));
  ASSERT_TRUE(series);
  EXPECT_EQ(series->name, "SDK Series");
  ASSERT_TRUE(series->videos);
  ASSERT_EQ(series->videos->size(), 6u);
  EXPECT_EQ((*series->videos)[4].id, "kvs1:2:2");
  EXPECT_EQ((*series->videos)[4].season, 2);
  EXPECT_TRUE((*series->videos)[4].released.has_value());
  // Ids outside the add-on's prefixes are never asked for.
  EXPECT_FALSE(blockOn(service.getItemById(Meta("tt0944947", "series"))).has_value());
}

TEST_F(SdkAddon, StreamsOfAnEpisode) {
  auto service = serviceOf({manifestUrl()});
  std::vector<StreamEvent> events;
  std::vector<StreamList> choices;
  auto record = recordInto(events);
  blockOn(service.getStreams(
      Meta("kvs1:1:2", "series", {.name = "SDK Series"}),
      [&](const std::vector<StreamList>* list, std::exception_ptr error) {
        if (list) choices = *list;
        record(list, error);
      },
      "1"));
  ASSERT_EQ(events.size(), 1u);
  ASSERT_FALSE(events[0].error) << events[0].message;
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_EQ(choices[0].title, "SDK Caf\u00e9 1080p");
  EXPECT_EQ(choices[0].streamSource, (StreamSource{"Korvel SDK Peer", "org.korvel.sdkpeer"}));
  auto* media = dynamic_cast<MediaURLSource*>(choices[0].source.get());
  ASSERT_NE(media, nullptr);
  // The add-on decoded the id we encoded and put it back into its URL.
  EXPECT_EQ(media->url, "http://127.0.0.1:9/media/kvs1%3A1%3A2.mp4");
  EXPECT_EQ(media->title, "SDK Series S1");
  auto* torrent = dynamic_cast<TorrentSource*>(choices[1].source.get());
  ASSERT_NE(torrent, nullptr);
  EXPECT_EQ(torrent->infoHash, "aabbccddeeff00112233445566778899aabbccdd");
  EXPECT_EQ(torrent->fileName, "SDK Series S1.mp4");
  EXPECT_EQ(torrent->season, "1");
  EXPECT_EQ(choices[1].title, "SDK Torrent 720p");
  EXPECT_EQ(choices[1].fileIdx, 0) << "the torrent's file travels with the choice";
  // The torrent's 0 above is a real file index, so an absent index must stay distinct from 0.
  EXPECT_FALSE(choices[0].fileIdx);
}

TEST_F(SdkAddon, SubtitlesRequestsCarryTheIdAndTheFileHashAsTheSdkReadsThem) {
  gchar* d = g_dir_make_tmp("korvel-sdk-subs-XXXXXX", nullptr);
  std::string dir = d;
  g_free(d);
  // Generated files whose hashes were worked out separately from the definition.
  struct Case {
    std::string type, id, fileName;
    std::string bytes;
    std::string hash;
  };
  std::string firstWordHigh(200000, '\0');
  firstWordHigh[7] = 1;  // the high byte of the first little-endian word
  // The ampersand in the second name would split the extras if it were sent unencoded.
  Case cases[] = {
      {"series", "kvs1:1:2", "SDK Series S01E02 [x].mkv", firstWordHigh, "0100000000030d40"},
      {"movie", "kvm007", "Star Wars & co.mp4", std::string(131072, '\xff'), "000000000001c000"},
  };
  auto service = serviceOf({manifestUrl()});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::string path = dir + "/" + c.fileName;
    g_file_set_contents(path.c_str(), c.bytes.data(), gssize(c.bytes.size()), nullptr);
    VideoFileFacts facts = blockOn(videoFileFactsOfPath(path));
    // The facts are complete once blockOn returns, so the file can go before the subtitles are
    // asked for. This also leaves the directory empty for g_rmdir at the end.
    g_remove(path.c_str());
    EXPECT_EQ(facts.videoHash, c.hash);
    auto found = blockOn(service.getSubtitles(Meta(c.id, c.type), c.id, facts));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].lang, "eng");
    EXPECT_EQ(found[0].addonName, "Korvel SDK Peer");
    // The add-on puts the request it understood into the subtitle's id, as JSON.
    Json heard = Json::parse(found[0].id);
    EXPECT_EQ(heard["type"], c.type);
    EXPECT_EQ(heard["id"], c.id);
    // Extras travel as text in the path, so the size comes back as the string 200000, not as a
    // number.
    EXPECT_EQ(heard["extra"], (Json{{"videoHash", c.hash}, {"videoSize", std::to_string(c.bytes.size())},
                                    {"filename", c.fileName}}));
  }
  // Nothing known of the file: no extras at all.
  auto bare = blockOn(service.getSubtitles(Meta("kvm001", "movie"), "kvm001", {}));
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(Json::parse(bare[0].id)["extra"], Json::object());
  g_rmdir(dir.c_str());
}

TEST_F(SdkAddon, IdsTheClientEncodesComeBackTheSameFromTheSdk) {
  auto service = serviceOf({manifestUrl()});
  // Each id starts with kvecho and most go on with characters that mean something in a URL:
  // slashes and dots could move the path, ? and # could end it, & and = could look like extras. In
  // %zz the percent sign starts no valid escape, so it must itself be encoded.
  const std::string ids[] = {
      "kvecho:1:2",  "kvecho/../../../../elsewhere", "kvecho x?y#z", "kvecho%zz", "kvecho\u00e9\u6f22",
      "kvecho&a=b;c", "kvecho@[x]"};
  for (const auto& id : ids) {
    SCOPED_TRACE(id);
    auto meta = blockOn(service.getItemById(Meta(id, "series")));
    ASSERT_TRUE(meta);
    EXPECT_EQ(Json::parse(meta->name.value_or("{}")), (Json{{"type", "series"}, {"id", id}}));

    std::vector<StreamEvent> events;
    // Streams and subtitles are asked for with the same id, since it has to survive in each kind
    // of request.
    blockOn(service.getStreams(Meta(id, "movie"), recordInto(events), std::nullopt));
    ASSERT_EQ(events.size(), 1u);
    ASSERT_FALSE(events[0].error) << events[0].message;
    ASSERT_EQ(events[0].titles.size(), 1u);
    EXPECT_EQ(Json::parse(events[0].titles[0]), (Json{{"type", "movie"}, {"id", id}}));

    auto subtitles = blockOn(service.getSubtitles(Meta(id, "movie"), id, {}));
    ASSERT_EQ(subtitles.size(), 1u);
    EXPECT_EQ(Json::parse(subtitles[0].id)["id"], id);
  }
}

TEST_F(SdkAddon, ARequiredExtraGoesWithTheStoredFirstOptionUnlessOneIsPicked) {
  // The entry as the library screens store it: the catalog as the manifest gives it.
  auto manifest = blockOn(StremioConnectionService::_getManifest(manifestUrl()));
  ASSERT_TRUE(manifest.catalogs);
  std::optional<StremioManifestCatalog> byGenre;
  for (const auto& c : *manifest.catalogs)
    if (c.id == "sdk-by-genre") byGenre = c;
  ASSERT_TRUE(byGenre);
  Json entry = {{"type", "movie"}, {"id", "movie-sdk-by-genre"}, {"title", "movie SDK By Genre"},
                {"addon", manifestUrl()}, {"item", Json::parse(byGenre->toJson().dump())}};
  auto library = libraryOf({entry.dump()});
  auto service = serviceOf({manifestUrl()});
  // No genre is given here, so Drama has to come from the stored entry. The Comedy picked below
  // replaces it and is not added to it.
  auto first = blockOn(service.getItems(library, {}, 0));
  ASSERT_FALSE(first.items.empty()) << "the add-on refuses the catalog without its genre";
  for (const auto& m : first.items) EXPECT_EQ(m.genres, std::vector<std::string>{"Drama"}) << m.id;
  auto picked = blockOn(service.getItems(library, {{"genre", "Comedy"}}, 0));
  ASSERT_FALSE(picked.items.empty());
  for (const auto& m : picked.items) EXPECT_EQ(m.genres, std::vector<std::string>{"Comedy"}) << m.id;
  // The stored form is what it was.
  EXPECT_EQ(StremioConnectionService::getConfig(library.config)[0].item.extra, byGenre->extra);
}

TEST_F(SdkAddon, TheLibraryScreensListOnlyCatalogsThatCanAnswerWithoutInput) {
  auto manifest = blockOn(StremioConnectionService::_getManifest(manifestUrl()));
  std::vector<std::string> listable;
  for (const auto& c : *manifest.catalogs)
    if (StremioConnectionService::canListWithoutInput(c)) listable.push_back(c.id);
  // sdk-by-genre is listed although it requires a genre, because its stored options can supply
  // one. The ids are compared in the manifest's order.
  EXPECT_EQ(listable, (std::vector<std::string>{"sdk-top", "sdk-series", "sdk-by-genre"}));
}
