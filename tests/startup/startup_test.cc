#include <gtest/gtest.h>

#include <cstdlib>

#include "app/engine/app_engine.h"
#include "app/features/doc_viewer/ui/doc_viewer.h"
#include "app/features/watch_history/base_watch_history.h"
#include "app/korvel_app.h"
#include "app/start_up.h"
#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/core/async.h"
#include "tests/support/test_app_host.h"

using namespace korvel;
using namespace korvel::testing;
using nlohmann::json;

namespace {

struct StartUp : ::testing::Test {
  TempDir dir;
  peers::PocketBaseStandIn server;
  json user = server.createUser("ann@example.com", "secret-pass-1", "Ann");
  std::unique_ptr<TestAppHost> host;

  static void SetUpTestSuite() { setenv("KORVEL_SECRET_STORE", "file", 1); }
  void TearDown() override {
    tearDownForTesting();
    host.reset();
    AppEngine::resetForTesting();
  }
  std::string prefsPath() const { return dir.file("config/preferences.json"); }
  void writePrefs(const json& prefs) { writeFile(prefsPath(), prefs.dump()); }
  json readPrefs() {
    auto text = readFile(prefsPath());
    return text.empty() ? json::object() : json::parse(text);
  }
  void start(std::string backendUrl = "") {
    host = std::make_unique<TestAppHost>();
    blockOn(startUp(host.get(), AppEngine::Options{prefsPath(), "", backendUrl.empty() ? server.baseUrl() : backendUrl, dir.file("korvel_db.sqlite")}));
    blockOn(AppEngine::instance().pb.authStore().flush());
    blockOn(AppEngine::instance().preferences().flush());
  }
  std::string firstPage() {
    Page* shown = runningApp()->router()->currentNavigator().top();
    return shown ? std::string(shown->get_name()) : std::string();
  }
  std::string pbAuth(const std::string& token) {
    return json{{"token", token}, {"model", json{{"id", user["id"]}, {"email", "ann@example.com"}, {"collectionName", "users"}}}}.dump();
  }
};

}  // namespace

TEST_F(StartUp, UnusableStoredSignInStartsSignedOut) {
  for (json stored : {json(nullptr), json(""), json("not json"), json("[1,2]"), json("\"x\"")}) {
    SCOPED_TRACE(stored.dump());
    json prefs = json::object();
    if (!stored.is_null()) prefs["pb_auth"] = stored;
    writePrefs(prefs);
    start();
    EXPECT_FALSE(AppEngine::instance().pb.authStore().isValid());
    EXPECT_EQ(firstPage(), "SignInPage");
    EXPECT_TRUE(server.requests().empty());
    TearDown();
  }
}

TEST_F(StartUp, ExpiredTokenMakesNoRequestAndKeepsTheStoredValue) {
  std::string expired = server.issueToken(user["id"], -60);
  writePrefs(json{{"pb_auth", pbAuth(expired)}, {"watch_history_last_sync_time", "2024-01-01T00:00:00.000"}});
  start();
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(firstPage(), "SignInPage");
  auto prefs = readPrefs();
  EXPECT_EQ(json::parse(prefs["pb_auth"].get<std::string>())["model"]["id"], user["id"]);
  EXPECT_EQ(prefs["watch_history_last_sync_time"], "2024-01-01T00:00:00.000");
  // Restarting finds the same expired session, not an empty one.
  TearDown();
  start();
  EXPECT_EQ(AppEngine::instance().pb.authStore().token(), expired);
}

TEST_F(StartUp, ValidTokenThatTheBackendRefusesClearsEveryPreference) {
  struct Case {
    const char* name;
    std::function<void(peers::PocketBaseStandIn&)> breakIt;
  } cases[] = {
      {"record gone", [&](peers::PocketBaseStandIn& s) { s.deleteRecord("users", user["id"]); }},
      {"backend down", [](peers::PocketBaseStandIn& s) { s.setDown(true); }},
      {"server error", [](peers::PocketBaseStandIn& s) { s.failNext(1); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    peers::PocketBaseStandIn fresh;
    user = fresh.createUser("ann@example.com", "secret-pass-1", "Ann");
    writePrefs(json{{"pb_auth", pbAuth(fresh.issueToken(user["id"], 3600))}, {"watch_history_last_sync_time", "x"}});
    c.breakIt(fresh);
    start(fresh.baseUrl());
    EXPECT_FALSE(AppEngine::instance().pb.authStore().isValid());
    EXPECT_EQ(firstPage(), "SignInPage");
    EXPECT_TRUE(readPrefs().empty()) << readPrefs().dump();
    TearDown();
  }
}

TEST_F(StartUp, ValidTokenRewritesTheSessionWithTheFreshRecordAndKeepsTheTokenOutOfTheFile) {
  std::string token = server.issueToken(user["id"], 3600);
  writePrefs(json{{"pb_auth", pbAuth(token)}});
  start();
  // The start-up fetch comes first; the watch-history import follows it.
  ASSERT_GE(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/api/collections/users/records/" + user["id"].get<std::string>());
  EXPECT_EQ(server.requests()[0].authorization, token);
  EXPECT_EQ(firstPage(), "HomeTabPage");
  auto stored = json::parse(readPrefs()["pb_auth"].get<std::string>());
  EXPECT_EQ(stored["model"]["name"], "Ann");  // the fresh record, which the stored one lacked
  EXPECT_EQ(stored["token"], "");
  EXPECT_EQ(readFile(prefsPath()).find(token), std::string::npos);

  // The next start finds the session again through the secret store.
  TearDown();
  start();
  EXPECT_EQ(AppEngine::instance().pb.authStore().token(), token);
  EXPECT_EQ(firstPage(), "HomeTabPage");
}

TEST_F(StartUp, OpenFileChannelPushesTheViewerOnlyForAPath) {
  writePrefs(json::object());
  start();
  auto& channel = host->channel(kFileChannel);
  blockOn(channel.invoke("openFile"));
  EXPECT_EQ(firstPage(), "SignInPage");
  EXPECT_THROW(blockOn(channel.invoke("openFile", json{{"file", "/x.pdf"}})), std::exception);
  EXPECT_EQ(firstPage(), "SignInPage");
  blockOn(channel.invoke("somethingElse", json{{"path", "/x.pdf"}}));
  EXPECT_EQ(firstPage(), "SignInPage");
  blockOn(channel.invoke("openFile", json{{"path", "/home/u/Books/Report.final.pdf"}}));
  EXPECT_EQ(firstPage(), "DocViewer");
  auto* viewer = dynamic_cast<DocViewer*>(runningApp()->router()->currentNavigator().top());
  ASSERT_NE(viewer, nullptr);
  auto* file = dynamic_cast<FileSource*>(viewer->state().source().get());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->id, "external");
  EXPECT_EQ(file->title, "Report.final");
  EXPECT_EQ(file->path, "/home/u/Books/Report.final.pdf");
}

TEST_F(StartUp, TheRootAppOwnsTheOneWatchHistoryServiceWhichImportsARestoredSession) {
  writePrefs(json{{"pb_auth", pbAuth(server.issueToken(user["id"], 3600))}});
  start();
  ASSERT_NE(BaseWatchHistory::instance(), nullptr);
  // A session restored at start-up fires no change event, yet the import runs.
  ASSERT_TRUE(pumpUntil([&] {
    for (const auto& r : server.requests())
      if (r.path == "/api/collections/watch_history/records") return true;
    return false;
  }));
  EXPECT_TRUE(pumpUntil([&] { return readPrefs().contains("watch_history_last_sync_time"); }));
  TearDown();
  EXPECT_EQ(BaseWatchHistory::instance(), nullptr);
}

TEST_F(StartUp, AWindowClosedDuringStartUpIsLeftAlone) {
  writePrefs(json{{"pb_auth", pbAuth(server.issueToken(user["id"], 3600))}});
  server.setDelayMs(200);  // the sign-in restore is still out when the window goes
  host = std::make_unique<TestAppHost>();
  bool done = false;
  auto run = [&]() -> Task<void> {
    co_await startUp(host.get(), AppEngine::Options{prefsPath(), "", server.baseUrl(), dir.file("korvel_db.sqlite")});
    done = true;
  };
  spawn(run());
  ASSERT_TRUE(pumpUntil([&] { return !server.requests().empty(); }));
  host.reset();
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_EQ(runningApp(), nullptr);
}
