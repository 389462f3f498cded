// The demo seed, the dev backend program, and the schema file a real server imports.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>

#include "peers/addon/addon_stand_in.h"
#include "peers/pocketbase/pb_collections.h"
#include "peers/pocketbase/pb_crypto.h"
#include "tests/pocketbase/pb_test_http.h"
#include "tests/support/temp_dir.h"

using namespace korvel;
using namespace korvel::pbtest;
using korvel::peers::DemoSeed;
using korvel::peers::PocketBaseStandIn;
using korvel::testing::TempDir;
using nlohmann::ordered_json;

namespace {

// The seed test expects three libraries from these three catalogs: one for each of the two demo
// catalogs and one over both. "Other" gets no library of its own.
json demoManifest() {
  return json::parse(R"({
    "id": "org.korvel.demo", "version": "1.0.0", "name": "Korvel Demo",
    "resources": ["catalog", "meta", "stream"], "types": ["movie", "series"],
    "catalogs": [
      {"type": "movie", "id": "demo-movies", "name": "Demo Movies",
       "extra": [{"name": "genre", "options": ["Drama", "Sci-Fi"]}, {"name": "search"}]},
      {"type": "series", "id": "demo-series", "name": "Demo Series"},
      {"type": "movie", "id": "other", "name": "Other"}
    ]})");
}

// Takes ordered_json because plain json sorts its keys, which would hide the order in which the
// seed wrote them.
std::vector<std::string> keysOf(const ordered_json& o) {
  std::vector<std::string> out;
  for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
  return out;
}


}  // namespace

TEST(PocketBaseSeed, DemoAccountConnectionAndLibraries) {
  PocketBaseStandIn pb;
  const std::string url = "http://127.0.0.1:4100/manifest.json";
  auto account = peers::seedDemo(pb, DemoSeed{"demo@korvel.local", "demo-pass-1", url, demoManifest()});
  std::string token = signIn(pb, "demo@korvel.local", "demo-pass-1");
  ASSERT_FALSE(token.empty());

  // perPage=1 would hide a duplicate type from this check; the count of connection_type records
  // after the second seeding covers that.
  Reply type = get(records(pb, "connection_type") + "?perPage=1&skipTotal=1&filter=" + enc("type = \"stremio_addons\""), token);
  ASSERT_EQ(type.body["items"].size(), 1u);
  EXPECT_EQ(type.body["items"][0]["id"], account.connectionTypeId);

  // The filter reaches through the relation to the type record's own "type" field, while the
  // connection itself stores only that record's id.
  Reply conns = get(records(pb, "connection") + "?expand=type&filter=" + enc("type.type = 'stremio_addons'"), token);
  ASSERT_EQ(conns.body["items"].size(), 1u);
  EXPECT_EQ(conns.body["items"][0]["config"], json({{"addons", {url}}}));
  EXPECT_EQ(conns.body["items"][0]["expand"]["type"]["type"], "stremio_addons");

  // %2B is an encoded plus; a bare one in a query string would be read as a space. Ascending order
  // makes the indexes 0 to 2 below dependable.
  Reply libs = get(records(pb, "library") + "?sort=%2Border", token);
  ASSERT_EQ(libs.body["items"].size(), 3u);
  const json& movies = libs.body["items"][0];
  EXPECT_EQ(movies["title"], "Movie - Demo Movies");
  EXPECT_EQ(movies["icon"], "59045");
  EXPECT_EQ(movies["types"], json::array({"video"}));
  EXPECT_EQ(movies["connection"], account.connectionId);
  EXPECT_EQ(movies["connectionType"], "") << "left empty, as a plain server leaves it";
  ASSERT_EQ(movies["config"].size(), 1u);
  // A config entry is JSON kept as text inside the record, so it needs a parse of its own. Being
  // text, it also keeps its key order, which the next check relies on.
  ordered_json entry = ordered_json::parse(movies["config"][0].get<std::string>());
  EXPECT_EQ(keysOf(entry), (std::vector<std::string>{"type", "id", "title", "addon", "item"}));
  // The id joins the catalog's type and id with a dash, "movie" and "demo-movies"; the title joins
  // type and name with a space. The library's own title above is built differently, with a capital
  // and " - ".
  EXPECT_EQ(entry["id"], "movie-demo-movies");
  EXPECT_EQ(entry["title"], "movie Demo Movies");
  EXPECT_EQ(entry["addon"], url);
  EXPECT_EQ(keysOf(entry["item"]), (std::vector<std::string>{"type", "id", "name", "extra"}));
  EXPECT_EQ(entry["item"]["extra"][0]["options"], ordered_json::array({"Drama", "Sci-Fi"}));
  EXPECT_EQ(libs.body["items"][1]["title"], "Series - Demo Series");
  EXPECT_EQ(libs.body["items"][2]["config"].size(), 2u);  // one library over both catalogs

  // Seeding again (a restart with the add-on on a new port) re-points, duplicates nothing, and
  // the printed password is the one that works.
  const std::string moved = "http://127.0.0.1:4200/manifest.json";
  // With no manifest to build from, the libraries have to be re-pointed from what is already
  // stored. The empty password asks for a generated one, which replaces the old: the checks below
  // want at least 12 characters and the former password refused.
  auto again = peers::seedDemo(pb, DemoSeed{"demo@korvel.local", "", moved, std::nullopt});
  EXPECT_EQ(again.userId, account.userId);
  EXPECT_EQ(again.connectionId, account.connectionId);
  EXPECT_EQ(pb.records("connection").size(), 1u);
  EXPECT_EQ(pb.records("library").size(), 3u);
  EXPECT_EQ(pb.records("connection_type").size(), 1u);
  EXPECT_EQ(pb.record("connection", account.connectionId)->at("config"), json({{"addons", {moved}}}));
  // The add-on's address is repeated inside the text of the config entries, so changing the
  // connection alone would leave libraries on the old port.
  for (const auto& lib : pb.records("library"))
    for (const auto& text : lib["config"]) EXPECT_EQ(json::parse(text.get<std::string>())["addon"], moved);
  EXPECT_GE(again.password.size(), 12u);
  EXPECT_TRUE(signIn(pb, "demo@korvel.local", "demo-pass-1").empty());
  EXPECT_FALSE(signIn(pb, "demo@korvel.local", again.password).empty());
}

TEST(PocketBaseSeed, DevBackendProgramServesTheDemoAndStopsOnSigterm) {
  const std::string program = std::string(KORVEL_BUILD_DIR) + "/bin/korvel-devbackend";
  ASSERT_TRUE(g_file_test(program.c_str(), G_FILE_TEST_IS_EXECUTABLE)) << program << " is not built";
  peers::AddonStandIn addon;
  addon.setManifest(demoManifest());
  TempDir dir;
  std::string out = dir.path() + "/out.log";

  // Starts the program with stdout and stderr going to one log file. The argv pointers borrow from
  // `program` and `args`, which both outlive the spawn, and the list must end in a null. The
  // caller owns the returned process and releases it, through stop() or directly.
  auto start = [&](std::vector<std::string> args) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_MERGE);
    g_subprocess_launcher_set_stdout_file_path(launcher, out.c_str());
    std::vector<const char*> argv{program.c_str()};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* err = nullptr;
    GSubprocess* p = g_subprocess_launcher_spawnv(launcher, argv.data(), &err);
    g_object_unref(launcher);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so can't be used in a
    // lambda that returns the process.
    EXPECT_NE(p, nullptr) << (err ? err->message : "");
    g_clear_error(&err);
    return p;
  };
  // Reads the whole log again on each poll and gives "" while the file doesn't exist yet, so it
  // can be called right after start().
  auto output = [&] {
    gchar* text = nullptr;
    std::string s = g_file_get_contents(out.c_str(), &text, nullptr, nullptr) ? text : "";
    g_free(text);
    return s;
  };
  // Asks for a clean end and takes over the caller's reference. The wait is asynchronous, so its
  // callback arrives only while pumpUntil turns the loop. A normal exit with status 0 shows that
  // the program handled SIGTERM instead of being killed by it.
  auto stop = [&](GSubprocess* p) {
    g_subprocess_send_signal(p, SIGTERM);
    bool exited = false;
    g_subprocess_wait_async(p, nullptr, +[](GObject*, GAsyncResult*, gpointer e) { *static_cast<bool*>(e) = true; }, &exited);
    EXPECT_TRUE(pumpUntil([&] { return exited; }, 10000));
    EXPECT_TRUE(g_subprocess_get_if_exited(p));
    EXPECT_EQ(g_subprocess_get_exit_status(p), 0);
    g_object_unref(p);
  };
  // Port 0 lets the system pick a free port, so the address has to be read from the log after each
  // start.
  std::vector<std::string> args{"--port", "0", "--data-dir", dir.path() + "/data", "--seed", "demo", "--demo-password",
                                "demo-pass-1", "--demo-addon-url", addon.manifestUrl(), "--token-lifetime", "600"};

  GSubprocess* first = start(args);
  // The add-on here answers the program's manifest request while the loop turns.
  ASSERT_TRUE(pumpUntil([&] { return output().find("listening on http://127.0.0.1:") != std::string::npos; }, 20000))
      << output();
  std::string log = output();
  EXPECT_NE(log.find("korvel-devbackend demo user: demo@korvel.local password: demo-pass-1"), std::string::npos) << log;
  // 13 is the length of "listening on ", so `at` stands on the first character of the address,
  // which runs to the end of the line.
  auto at = log.find("listening on ") + 13;
  std::string base = log.substr(at, log.find('\n', at) - at);
  // Counted after the listening line, so the manifest was fetched once before the program
  // announced itself.
  EXPECT_EQ(addon.count("/manifest.json"), 1u);

  Reply auth = postJson(base + "/api/collections/users/auth-with-password",
                        {{"identity", "demo@korvel.local"}, {"password", "demo-pass-1"}});
  ASSERT_EQ(auth.status, 200) << auth.raw;
  std::string token = auth.body["token"];
  double exp = json::parse(*peers::pb::base64UrlDecode(token.substr(token.find('.') + 1, token.rfind('.') - token.find('.') - 1)))["exp"];
  // 600 is the --token-lifetime given above, in seconds.
  EXPECT_NEAR(exp, double(g_get_real_time()) / 1e6 + 600, 10);
  Reply libs = get(base + "/api/collections/library/records", token);
  EXPECT_EQ(libs.body["totalItems"], 3);
  stop(first);

  // Restarted on the same data: the session still holds and nothing is seeded twice.
  std::filesystem::remove(out);
  GSubprocess* second = start(args);
  // The old log was removed before this start; otherwise the first run's line would satisfy the
  // wait at once and yield its old address.
  ASSERT_TRUE(pumpUntil([&] { return output().find("listening on") != std::string::npos; }, 20000)) << output();
  log = output();
  at = log.find("listening on ") + 13;
  base = log.substr(at, log.find('\n', at) - at);
  // Uses the token issued by the first run, which shows that sessions outlast the process when the
  // data directory is kept.
  EXPECT_EQ(get(base + "/api/collections/library/records", token).body["totalItems"], 3);
  EXPECT_EQ(get(base + "/api/collections/connection/records", token).body["totalItems"], 1);
  stop(second);

  // Covers a port that isn't a number, one above 65535, an unknown seed, an unknown option, a
  // password of five characters and an option without its value.
  struct Bad {
    std::vector<std::string> args;
  } bad[] = {{{"--port", "abc"}}, {{"--port", "70000"}}, {{"--seed", "everything"}}, {{"--bogus"}},
             {{"--seed", "demo", "--demo-password", "short"}}, {{"--data-dir"}}};
  for (const auto& b : bad) {
    GSubprocess* p = start(b.args);
    GError* err = nullptr;
    // This wait blocks without turning the loop, so a case here must end by itself, with no answer
    // needed from the add-on in this process.
    ASSERT_TRUE(g_subprocess_wait(p, nullptr, &err));
    EXPECT_EQ(g_subprocess_get_exit_status(p), 2) << b.args[0];
    g_object_unref(p);
  }
}
