// What the add-on client may say about an add-on's address, and where its ids may take a request:
// keys in the query and the configuration segment never reach a log line or an error text, and no
// id or type leaves the add-on's own path.
#include <gtest/gtest.h>
#include <glib.h>

#include <set>

#include "app/features/connection/stremio_connection_service.h"
#include "peers/addon/addon_stand_in.h"
#include "peers/addon/plain_answer_port.h"
#include "platform/core/async.h"
#include "platform/core/log.h"
#include "tests/addon/addon_test_support.h"

using namespace korvel;
using namespace korvel::testing;
using korvel::peers::AddonStandIn;
using korvel::peers::Reply;

namespace {

// Both keys contain "SECRET", the one piece expectNoKeys looks for, so a new key must contain it
// too. They use only letters and digits, which percent-encoding leaves as they are, so an encoded
// address cannot hide them from the search.
const std::string kPathKey = "cfgSECRETPATH9137";
const std::string kQueryKey = "SECRETQUERY5521";

class AddonSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    StremioConnectionService::manifestCache().clear();
    saved = StremioConnectionService::requestLimits();
    // The observer holds `this`, so TearDown has to remove it before the fixture is destroyed.
    observeLogForTesting([this](std::string_view line) { logged.emplace_back(line); });
  }
  void TearDown() override {
    observeLogForTesting({});
    StremioConnectionService::requestLimits() = saved;
  }
  void expectNoKeys(const std::string& text) {
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  }
  HttpLimits saved;
  std::vector<std::string> logged;
};

// One key is a path segment, which the add-on's other requests carry as well; the other sits in
// the query after manifest.json.
std::string keyedManifestUrl(const std::string& scheme, unsigned port) {
  return scheme + "://127.0.0.1:" + std::to_string(port) + "/" + kPathKey + "/manifest.json?key=" + kQueryKey;
}

unsigned refusedPort() {
  AddonStandIn gone;
  return gone.port();  // closed when it goes
}

}  // namespace

TEST_F(AddonSafety, TransportFailuresNameNoKey) {
  AddonStandIn addon;
  addon.reply("/" + kPathKey + "/manifest.json", Reply::json(manifestJson("k", "Keyed", Json::array({"stream", "meta"}),
                                                                         {{"types", {"movie"}}})));
  addon.reply("/" + kPathKey + "/stream/movie/tt1.json", Reply::hang());
  addon.reply("/" + kPathKey + "/meta/movie/tt1.json", Reply::hang());
  peers::PlainAnswerPort plain;
  // A second of silence ends the timeout case, while connecting keeps a generous limit so that a
  // slow machine does not fail for the wrong reason.
  StremioConnectionService::requestLimits() = {.connectMs = 10000, .inactivityMs = 1000, .totalMs = 0};
  struct Case {
    const char* label;
    std::string url;
    const char* says;  // a piece of the reason that must survive
  } cases[] = {
      {"timeout", keyedManifestUrl("http", addon.port()), "did not answer"},
      {"refused", keyedManifestUrl("http", refusedPort()), "127.0.0.1"},
      // TLS spoken to a port that answers in plain HTTP fails its handshake.
      {"tls", keyedManifestUrl("https", plain.port()), "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Cleared for each case, so the later check that something was logged speaks of this case
    // only.
    logged.clear();
    auto service = serviceOf({c.url});
    std::vector<StreamEvent> events;
    blockOn(service.getStreams(Meta("tt1", "movie"), recordInto(events), std::nullopt));
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(events[0].error);
    expectNoKeys(events[0].message);
    EXPECT_NE(events[0].message.find(c.says), std::string::npos) << events[0].message;

    // The plain client says the same, whoever calls it.
    std::string direct;
    // This asks for the manifest address itself. In the timeout case that address answers and only
    // the stream path hangs, so nothing is thrown and `direct` stays empty.
    try {
      blockOn(HttpClient::shared().send(HttpRequest{
          .url = c.url, .limits = HttpLimits{.connectMs = 10000, .inactivityMs = 1000, .totalMs = 0}}));
    } catch (const HttpError& e) {
      direct = e.what();
    }
    if (std::string(c.label) != "timeout") {  // the manifest itself answers
      EXPECT_FALSE(direct.empty());
      expectNoKeys(direct);
    }
    // Without a logged line the loop below would pass having checked nothing.
    ASSERT_FALSE(logged.empty());
    for (const auto& line : logged) expectNoKeys(line);
  }
}

TEST_F(AddonSafety, NoIdOrTypeLeavesTheAddonsPath) {
  AddonStandIn addon;
  const std::string base = "/base/cfg=1";
  // The ids mix path climbing, the delimiters / ? and #, a broken escape, a space, a non-ASCII
  // letter and bare dot segments with ordinary ids that contain colons.
  const std::vector<std::string> ids = {
      "x/../../../../elsewhere", "x?y#z", "%zz", "a b", "Am\u00e9lie", "..", ".", "tt0944947:1:2", "kitsu:1",
      "yt_id:UCabc-_.~", "a/b", "?", "#"};
  const std::vector<std::string> types = {"movie", "..", "a/b", "se ries"};
  Json manifest = manifestJson("p", "Paths", Json::array({"catalog", "meta", "stream", "subtitles"}),
                               {{"types", types}, {"idPrefixes", Json::array({""})}});
  addon.reply(base + "/manifest.json", Reply::json(manifest));
  // The reply is chosen by resource name alone, so a request with a misplaced id still gets an
  // answer and is judged in the loop over the recorded paths.
  addon.setFallback([](const peers::SeenRequest& r) -> std::optional<Reply> {
    if (r.path.find("/catalog/") != std::string::npos) return Reply::json({{"metas", Json::array()}});
    if (r.path.find("/meta/") != std::string::npos)
      return Reply::json({{"meta", {{"id", "x"}, {"type", "movie"}, {"name", "X"}}}});
    if (r.path.find("/stream/") != std::string::npos) return Reply::json({{"streams", Json::array()}});
    return Reply::json({{"subtitles", Json::array()}});
  });
  std::string manifestUrl = addon.baseUrl() + base + "/manifest.json";
  auto service = serviceOf({manifestUrl});
  size_t refused = 0;
  for (const auto& type : types)
    for (const auto& id : ids) {
      SCOPED_TRACE(type + " " + id);
      // A segment of dots cannot be kept in its place by any encoding: such a request fails unasked.
      bool typeRefused = type == "..";
      // A catalog id stands alone as a segment because the extras follow it, so "." and ".." are
      // refused there. The other resources append ".json", which turns ".." into "...json", an
      // ordinary name.
      bool catalogRefused = typeRefused || id == "." || id == "..";
      if (typeRefused) {
        EXPECT_THROW(blockOn(service.getItemById(Meta(id, type))), AddonsFailed);
      } else {
        EXPECT_TRUE(blockOn(service.getItemById(Meta(id, type))));
      }
      std::vector<StreamEvent> events;
      // A refused type is reported here as one error event, whereas getItemById throws for it.
      blockOn(service.getStreams(Meta(id, type), recordInto(events), std::nullopt));
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].error, typeRefused);
      blockOn(service.getSubtitles(Meta(id, type), id, {}));
      auto library = libraryOf({catalogEntry(manifestUrl, type, id)});
      if (catalogRefused) {
        EXPECT_THROW(blockOn(service.getItems(library, {}, 0)), std::invalid_argument);
      } else {
        blockOn(service.getItems(library, {}, 0));
      }
      // Each pair makes four calls: meta, stream, subtitles and catalog. Type ".." loses all four,
      // and a dot id under another type loses only the catalog.
      refused += (typeRefused ? 3 : 0) + (catalogRefused ? 1 : 0);
    }
  size_t asked = 0;
  for (const auto& seen : addon.requests()) {
    // Manifest requests depend on caching, so they are left out of the sum.
    if (seen.path == base + "/manifest.json") continue;
    ++asked;
    SCOPED_TRACE(seen.path);
    // base, resource, type, id (and the extras of a catalog): each id and type one segment.
    ASSERT_EQ(seen.path.compare(0, base.size() + 1, base + "/"), 0);
    std::string rest = seen.path.substr(base.size() + 1);
    std::vector<std::string> segments;
    // The path is split while still encoded, so "a/b" sent as a%2Fb stays one segment, and a bare
    // slash would give one segment too many. On the last piece `at` is npos and substr stops at
    // the end of the string.
    for (size_t from = 0;;) {
      size_t at = rest.find('/', from);
      segments.push_back(rest.substr(from, at - from));
      if (at == std::string::npos) break;
      from = at + 1;
    }
    std::string resource = segments[0];
    ASSERT_EQ(segments.size(), resource == "catalog" ? 4u : 3u);
    gchar* type = g_uri_unescape_string(segments[1].c_str(), nullptr);
    ASSERT_NE(type, nullptr);
    EXPECT_NE(std::find(types.begin(), types.end(), std::string(type)), types.end()) << type;
    g_free(type);
    std::string idSegment = segments[2];
    if (resource != "catalog") idSegment = idSegment.substr(0, idSegment.size() - 5);  // ".json"
    // g_uri_unescape_string returns null for a bad escape, so "%zz" passes only if its percent
    // sign was itself encoded. The result is allocated and must be freed with g_free.
    gchar* id = g_uri_unescape_string(idSegment.c_str(), nullptr);
    ASSERT_NE(id, nullptr);
    EXPECT_NE(std::find(ids.begin(), ids.end(), std::string(id)), ids.end()) << id;
    g_free(id);
  }
  // With 4 types and 13 ids there are 52 pairs and 208 calls. Type ".." refuses 52 of them and the
  // two dot ids refuse 6 catalogs under the other three types, which leaves 150.
  EXPECT_EQ(asked, types.size() * ids.size() * 4 - refused);
  // The usual ids go on the wire as they are written.
  EXPECT_EQ(addon.count(base + "/meta/movie/tt0944947:1:2.json"), 1u);
  // The paths are compared as literal text, so a colon sent as %3A would give a count of 0.
  EXPECT_EQ(addon.count(base + "/stream/movie/kitsu:1.json"), 1u);
  EXPECT_EQ(addon.count(base + "/meta/movie/yt_id:UCabc-_.~.json"), 1u);
}
