// Subtitles from add-ons: the file hash add-ons match by (from a file and over HTTP ranges), the
// requests the client makes, and what it keeps of the answers.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "app/features/connection/addon_subtitles.h"
#include "app/features/connection/stremio_connection_service.h"
#include "peers/addon/addon_stand_in.h"
#include "platform/core/async.h"
#include "tests/addon/addon_test_support.h"

using namespace korvel;
using namespace korvel::testing;
using korvel::peers::AddonStandIn;
using korvel::peers::Reply;

namespace {

class Subtitles : public ::testing::Test {
 protected:
  // The manifest cache is static, so entries would carry over from earlier tests; the request
  // lists checked below count on a first fetch of /manifest.json.
  void SetUp() override {
    StremioConnectionService::manifestCache().clear();
    gchar* d = g_dir_make_tmp("korvel-subs-XXXXXX", nullptr);
    dir = d;
    g_free(d);
  }
  // g_rmdir removes only an empty directory, so the files listed by writeFile go first.
  void TearDown() override {
    for (const auto& f : files) g_remove(f.c_str());
    g_rmdir(dir.c_str());
  }
  // The temporary stream closes at the end of its statement, so the bytes are written out before
  // the path is returned. Binary mode keeps them exactly as given, which the hash depends on.
  std::string writeFile(const std::string& name, const std::string& bytes) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    files.push_back(path);
    return path;
  }
  std::string dir;
  std::vector<std::string> files;
};

// Zero bytes add nothing to the sum, so the hash comes from the size and the few bytes set here by
// offset. Each offset must be below size.
std::string zeros(size_t size, std::map<size_t, unsigned char> bytes = {}) {
  std::string out(size, '\0');
  for (auto [at, value] : bytes) out[at] = char(value);
  return out;
}

}  // namespace

// Each case is read from disk and then over ranges, and both must give the same expected value.
// For 131072 bytes of 0xff there are 16384 words, each equal to -1 modulo 2^64, so the result is
// 131072 - 16384 = 114688, or 1c000 in hex.
TEST_F(Subtitles, HashOfGeneratedFilesFromDiskAndOverRanges) {
  // Expected values worked out separately from the definition (size + 64-bit little-endian words
  // of the first and last 64 KiB, modulo 2^64).
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> hash;
  } cases[] = {
      {"zeros: the size alone", zeros(131072), "0000000000020000"},
      {"low byte of the first word", zeros(200000, {{0, 1}}), "0000000000030d41"},
      {"high byte of the first word: little-endian", zeros(200000, {{7, 1}}), "0100000000030d40"},
      {"a byte between head and tail counts for nothing", zeros(200000, {{100000, 0xff}}), "0000000000030d40"},
      {"sums wrap at 2^64", std::string(131072, '\xff'), "000000000001c000"},
      {"64 KiB exactly: head and tail are the same bytes", zeros(65536, {{65535, 2}}), "0400000000010000"},
      {"last byte of the tail and last of the head", zeros(200000, {{199999, 0x80}, {65535, 0x11}}), "9100000000030d40"},
      {"under 64 KiB: no hash", zeros(1000, {{3, 9}}), std::nullopt},
  };
  AddonStandIn server;
  // In the case with two set bytes, 0x80 and 0x11 are each the top byte of their word, so the top
  // byte of the sum is 0x91. In the 64 KiB case the single byte 2 is read in both head and tail
  // and counts as 4.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    // The space makes the URL differ from the file name, so the remote facts have to turn %20 back
    // into a space.
    std::string name = "video " + std::to_string(i) + ".mkv";
    std::string path = writeFile(name, c.bytes);
    VideoFileFacts local = blockOn(videoFileFactsOfPath(path));
    EXPECT_EQ(local.videoHash, c.hash);
    EXPECT_EQ(local.videoSize, c.bytes.size());
    EXPECT_EQ(local.filename, name);

    std::string served = "/files/video%20" + std::to_string(i) + ".mkv";
    server.serveFile(served, path, "video/x-matroska");
    VideoFileFacts remote = blockOn(videoFileFactsOfUrl(server.baseUrl() + served, {}));
    EXPECT_EQ(remote.videoHash, c.hash);
    EXPECT_EQ(remote.videoSize, c.bytes.size());
    EXPECT_EQ(remote.filename, name);
  }
  // A server that ignores Range (a chunked 200, which libsoup does not cut into ranges) gives no
  // hash, and the whole file is not read for it.
  std::string big = writeFile("big.mkv", zeros(4 << 20));
  std::ifstream in(big, std::ios::binary);
  std::string whole((std::istreambuf_iterator<char>(in)), {});
  server.reply("/plain.mkv", Reply{.status = 200, .body = whole, .contentType = "video/x-matroska", .headers = {{"Transfer-Encoding", "chunked"}}});
  VideoFileFacts plain = blockOn(videoFileFactsOfUrl(server.baseUrl() + "/plain.mkv", {}));
  EXPECT_EQ(plain.videoHash, std::nullopt);
  EXPECT_EQ(plain.videoSize, std::nullopt);
  EXPECT_EQ(plain.filename, "plain.mkv");
  // The stream's own request headers go with the ranges.
  server.clearRequests();
  // This is the first case's file, 131072 bytes long, so its tail starts at 131072 - 65536 = 65536
  // and the two ranges meet without overlap.
  blockOn(videoFileFactsOfUrl(server.baseUrl() + "/files/video%200.mkv", {{"X-Token", "t1"}}));
  auto seen = server.requests();
  // Exactly two requests means the size is learnt without a separate one.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(findHeader(seen[0].headers, "Range"), "bytes=0-65535");
  EXPECT_EQ(findHeader(seen[1].headers, "Range"), "bytes=65536-131071");
  EXPECT_EQ(findHeader(seen[1].headers, "X-Token"), "t1");
}

TEST_F(Subtitles, AsksTheAddonsThatServeSubtitlesForTheTypeAndId) {
  AddonStandIn a, b, c, d, e;
  auto list = [](const std::string& lang) {
    return Json{{"subtitles", Json::array({{{"id", lang + "1"}, {"url", "http://127.0.0.1:1/" + lang + ".srt"}, {"lang", lang}}})}};
  };
  // Subtitles named as a plain resource, types and prefixes from the manifest.
  a.setManifest(manifestJson("a", "Subs A", Json::array({"subtitles"}),
                             {{"types", {"movie", "series"}}, {"idPrefixes", {"tt"}}}));
  a.setFallback([&](const peers::SeenRequest&) { return Reply::json(list("eng")); });
  // As an object with its own types; no prefixes: every id.
  b.setManifest(manifestJson("b", "Subs B", Json::array({{{"name", "subtitles"}, {"types", {"series"}}}})));
  b.setFallback([&](const peers::SeenRequest&) { return Reply::json(list("fre")); });
  // Streams only.
  c.setManifest(manifestJson("c", "Streams", Json::array({"stream"}), {{"types", {"series"}}}));
  // Another id space.
  d.setManifest(manifestJson("d", "Kitsu subs", Json::array({"subtitles"}), {{"types", {"series"}}, {"idPrefixes", {"kitsu:"}}}));
  // Films only.
  e.setManifest(manifestJson("e", "Film subs", Json::array({"subtitles"}), {{"types", {"movie"}}}));

  // The order of these URLs is also the order expected of the results: A before B.
  auto service = serviceOf({a.manifestUrl(), b.manifestUrl(), c.manifestUrl(), d.manifestUrl(), e.manifestUrl()});
  Meta item("tt0944947", "series");
  VideoFileFacts facts{"0100000000030d40", 200000, "Game of Thrones S01E02 [x].mkv"};
  auto found = blockOn(service.getSubtitles(item, "tt0944947:1:2", facts));

  EXPECT_EQ(a.paths(), (std::vector<std::string>{
                           "/manifest.json",
                           "/subtitles/series/tt0944947:1:2/videoHash=0100000000030d40&videoSize=200000&"
                           "filename=Game%20of%20Thrones%20S01E02%20%5Bx%5D.mkv.json"}));
  EXPECT_EQ(b.paths().size(), 2u);
  // Each of these saw its manifest request and nothing more: C has no subtitles resource, D wants
  // ids starting with kitsu: and E takes movies, not series.
  for (auto* silent : {&c, &d, &e}) EXPECT_EQ(silent->paths(), std::vector<std::string>{"/manifest.json"});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (AddonSubtitle{"eng1", "http://127.0.0.1:1/eng.srt", "eng", "Subs A"}));
  EXPECT_EQ(found[1].addonName, "Subs B");

  // Nothing known of the file: no extras segment.
  a.clearRequests();
  // This is a new service, yet no second /manifest.json is expected: the manifest fetched above is
  // still in the static cache.
  auto film = serviceOf({a.manifestUrl()});
  blockOn(film.getSubtitles(Meta("tt1254207", "movie"), "tt1254207", {}));
  EXPECT_EQ(a.paths(), std::vector<std::string>{"/subtitles/movie/tt1254207.json"});
}

TEST_F(Subtitles, KeepsWhatCanBeReadAndLeavesOutFailingAddons) {
  AddonStandIn good, missing, broken, wrongShape;
  Json resources = Json::array({"subtitles"});
  Json types = {{"types", {"movie"}}};
  good.setManifest(manifestJson("g", "Good", resources, types));
  // Three of the seven entries should survive. The number 5 as an id becomes the text 5, and an
  // entry with no id takes its URL, while a missing language or a scheme other than http(s) drops
  // the entry.
  good.setFallback([](const peers::SeenRequest&) {
    return Reply::json({{"subtitles",
                         Json::array({
                             {{"id", "1"}, {"url", "https://subs.example/1.srt"}, {"lang", "eng"}},
                             "not an object",
                             {{"id", "2"}, {"url", "https://subs.example/2.srt"}},               // no lang
                             {{"id", "3"}, {"url", "file:///etc/passwd"}, {"lang", "eng"}},       // not http(s)
                             {{"id", "4"}, {"url", "javascript:alert(1)"}, {"lang", "eng"}},
                             {{"id", 5}, {"url", "http://subs.example/5.vtt.gz"}, {"lang", "spa"}},
                             {{"url", "http://subs.example/6.srt"}, {"lang", "ger"}},             // no id: its URL
                         })}});
  });
  missing.setManifest(manifestJson("m", "Missing", resources, types));  // every path 404s
  broken.setManifest(manifestJson("b", "Broken", resources, types));
  broken.setFallback([](const peers::SeenRequest&) { return Reply{.body = "{\"subtitles\": [tru"}; });
  wrongShape.setManifest(manifestJson("w", "Wrong", resources, types));
  wrongShape.setFallback([](const peers::SeenRequest&) { return Reply::json({{"subtitles", "none"}}); });

  // Failing add-ons stand on both sides of the good one, so neither an earlier nor a later failure
  // may cost its results.
  auto service = serviceOf({missing.manifestUrl(), broken.manifestUrl(), good.manifestUrl(), wrongShape.manifestUrl()});
  auto found = blockOn(service.getSubtitles(Meta("tt1", "movie"), "tt1", {}));
  std::vector<std::string> ids;
  for (const auto& s : found) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "5", "http://subs.example/6.srt"}));
}

// Subtitles inside a stream follow the same scheme rule as requested ones, so the ftp entry is
// dropped. A value that isn't a list leaves the stream itself usable, with no subtitles.
TEST_F(Subtitles, AStreamCarriesItsOwnSubtitles) {
  Json doc = {{"streams",
               Json::array({{{"url", "http://127.0.0.1:1/film.mkv"},
                             {"name", "HD"},
                             {"subtitles", Json::array({{{"id", "s1"}, {"url", "http://127.0.0.1:1/s1.srt"}, {"lang", "eng"}},
                                                         {{"id", "s2"}, {"url", "ftp://x/s2.srt"}, {"lang", "eng"}}})}},
                            {{"url", "http://127.0.0.1:1/other.mkv"}, {"subtitles", "broken"}}})}};
  auto response = StreamResponse::fromJson(doc);
  StremioManifest manifest = StremioManifest::fromJson(manifestJson("x", "Streamer", Json::array({"stream"})));
  auto first = StremioConnectionService::videoStreamToStreamList(response.streams[0], Meta("tt1", "movie"), {}, manifest);
  auto second = StremioConnectionService::videoStreamToStreamList(response.streams[1], Meta("tt1", "movie"), {}, manifest);
  ASSERT_TRUE(first && second);
  auto* url = dynamic_cast<URLSource*>(first->source.get());
  ASSERT_TRUE(url);
  // The document gives no add-on name for the subtitle; Streamer is taken from the manifest.
  EXPECT_EQ(url->subtitles, (std::vector<AddonSubtitle>{{"s1", "http://127.0.0.1:1/s1.srt", "eng", "Streamer"}}));
  EXPECT_TRUE(dynamic_cast<URLSource*>(second->source.get())->subtitles.empty());
}
