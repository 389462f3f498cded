// The stand-in's own behaviours that other tests and the demo add-on lean on: byte ranges,
// held-back answers and Latin-1 bodies.
#include <gtest/gtest.h>
#include <glib/gstdio.h>

#include <fstream>

#include "peers/addon/addon_stand_in.h"
#include "platform/core/async.h"
#include "platform/http/http_client.h"

using namespace korvel;
using korvel::peers::AddonStandIn;
using korvel::peers::Reply;

TEST(AddonStandIn, ServesFilesWithByteRanges) {
  gchar* dir = g_dir_make_tmp("standin-XXXXXX", nullptr);
  std::string path = std::string(dir) + "/clip.bin";
  std::string bytes;
  // Byte i holds i % 251, so a slice taken at a wrong offset shows up unless it is off by a
  // multiple of 251: byte 10 is 10, byte 990 is 237.
  for (int i = 0; i < 1000; ++i) bytes.push_back(char(i % 251));
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // add-on serves them.
  std::ofstream(path, std::ios::binary) << bytes;

  AddonStandIn addon;
  addon.serveFile("/media/clip.bin", path, "video/mp4");
  // Range ends are inclusive, so 10-19 is ten bytes. "-5" means the last five, 995 to 999. The
  // last valid offset is 999, so a range starting at 1000 can't be met and gets a 416 that names
  // the size.
  struct Case {
    const char* range;
    int status;
    std::string body;
    const char* contentRange;
  } cases[] = {
      {nullptr, 200, bytes, ""},
      {"bytes=10-19", 206, bytes.substr(10, 10), "bytes 10-19/1000"},
      {"bytes=990-", 206, bytes.substr(990), "bytes 990-999/1000"},
      {"bytes=-5", 206, bytes.substr(995), "bytes 995-999/1000"},
      {"bytes=1000-", 416, "", "bytes */1000"},
  };
  for (const auto& c : cases) {
    Headers h;
    if (c.range) h.emplace_back("Range", c.range);
    auto res = blockOn(HttpClient::shared().get(addon.baseUrl() + "/media/clip.bin", h));
    SCOPED_TRACE(c.range ? c.range : "no range");
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.body, c.body);
    EXPECT_EQ(res.header("Content-Range"), c.contentRange);
    // Expected on every answer, the plain 200 and the 416 included.
    EXPECT_EQ(res.header("Accept-Ranges"), "bytes");
  }
  // g_rmdir removes only an empty folder, so the file has to go first.
  g_remove(path.c_str());
  g_rmdir(dir);
  g_free(dir);
}

TEST(AddonStandIn, HoldsAnswersForTheirLatencyAndRecordsRawPaths) {
  AddonStandIn addon;
  addon.reply("/slow", Reply{200, "slow", "text/plain", 120});
  addon.reply("/fast", Reply{201, "fast", "text/plain", 0});
  std::vector<std::string> order;
  auto fetch = [&](std::string path) -> Task<void> {
    auto res = co_await HttpClient::shared().get(addon.baseUrl() + path);
    order.push_back(res.body);
  };
  gint64 start = g_get_monotonic_time();
  // The slow request is sent first, so answers given strictly in turn would come back in the wrong
  // order.
  spawn(fetch("/slow"));
  spawn(fetch("/fast"));
  ASSERT_TRUE(pumpUntil([&] { return order.size() == 2; }, 5000));
  // The clock counts microseconds; dividing by 1000 gives the milliseconds the delay is stated in.
  EXPECT_GE((g_get_monotonic_time() - start) / 1000, 120);
  EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));

  // No reply is set for this path, so it gets a 404, yet it is still recorded. %3A must stay
  // encoded, and the query is kept apart from the path.
  auto missing = blockOn(HttpClient::shared().get(addon.baseUrl() + "/stream/series/tt1%3A2.json?x=1"));
  EXPECT_EQ(missing.status, 404);
  auto seen = addon.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].path, "/stream/series/tt1%3A2.json");
  EXPECT_EQ(seen[2].query, "x=1");
}

TEST(AddonStandIn, SendsLatin1BodiesWithOrWithoutACharset) {
  AddonStandIn addon;
  nlohmann::json doc = {{"name", "Caf\u00e9"}};
  addon.reply("/named", Reply::latin1Json(doc, true));
  addon.reply("/bare", Reply::latin1Json(doc, false));
  auto named = blockOn(HttpClient::shared().get(addon.baseUrl() + "/named"));
  auto bare = blockOn(HttpClient::shared().get(addon.baseUrl() + "/bare"));
  // The body is expected as the raw byte E9: the HTTP client hands over bytes without converting
  // them, so decoding is left to its callers.
  EXPECT_EQ(named.body, "{\"name\":\"Caf\xE9\"}");
  EXPECT_EQ(named.header("Content-Type"), "application/json; charset=iso-8859-1");
  EXPECT_EQ(bare.body, named.body);
  EXPECT_EQ(bare.header("Content-Type"), "application/json");
}
