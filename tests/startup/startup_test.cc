#include <gtest/gtest.h>

#include <cstdlib>

#include "app/engine/app_engine.h"
#include "app/features/doc_viewer/ui/doc_viewer.h"
#include "app/features/watch_history/base_watch_history.h"
#include "app/korvel_app.h"
#include "app/start_up.h"
#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/core/async.h"
#include "platform/widgets/message_bar.h"
#include "tests/support/test_app_host.h"

using namespace korvel;
using namespace korvel::testing;
using nlohmann::json;

namespace {

struct StartUp : ::testing::Test {
  TempDir dir;
  peers::PocketBaseStandIn server;
  // Must stay declared after server, since members are initialized in declaration order and this
  // one calls it.
  json user = server.createUser("ann@example.com", "secret-pass-1", "Ann");
  std::unique_ptr<TestAppHost> host;
  unsigned retryMs = 0;

  static void SetUpTestSuite() { setenv("KORVEL_SECRET_STORE", "file", 1); }
  // The app goes first, while its host and the engine still exist, and the engine goes last. Tests
  // that start more than once call this themselves and the framework calls it again at the end, so
  // running it twice in a row has to work.
  void TearDown() override {
    tearDownForTesting();
    host.reset();
    AppEngine::resetForTesting();
  }
  std::string prefsPath() const { return dir.file("config/preferences.json"); }
  void writePrefs(const json& prefs) { writeFile(prefsPath(), prefs.dump()); }
  // Empty text counts as an empty object, because json::parse would throw on it.
  json readPrefs() {
    auto text = readFile(prefsPath());
    return text.empty() ? json::object() : json::parse(text);
  }
  // An empty backendUrl means the fixture's own server. Tests that must see the state while the
  // restore is still out call startUp() directly, because this returns only after the restore has
  // settled.
  void start(std::string backendUrl = "") {
    host = std::make_unique<TestAppHost>();
    blockOn(startUp(host.get(), AppEngine::Options{prefsPath(), "", backendUrl.empty() ? server.baseUrl() : backendUrl, dir.file("korvel_db.sqlite")}));
    // The restore runs beside the first screen; its retry is not waited for.
    AppEngine::instance().restoreRetryMs = retryMs;
    EXPECT_TRUE(pumpUntil([] { return !AppEngine::instance().restoring(); }, 20000));
    pumpUntil([] { return false; }, 10);  // the posted navigation after a refusal
    blockOn(AppEngine::instance().pb.authStore().flush());
    blockOn(AppEngine::instance().preferences().flush());
  }
  // The widget name of the page on top, or an empty string without one. It needs a live router:
  // once the window is hidden router() is null and this must not be called.
  std::string firstPage() {
    Page* shown = runningApp()->router()->currentNavigator().top();
    return shown ? std::string(shown->get_name()) : std::string();
  }
  // The session as JSON text, because pb_auth holds a string and not an object. The model has no
  // name on purpose: a later "Ann" can then only have come from the backend.
  std::string pbAuth(const std::string& token) {
    return json{{"token", token}, {"model", json{{"id", user["id"]}, {"email", "ann@example.com"}, {"collectionName", "users"}}}}.dump();
  }
};

}  // namespace

TEST_F(StartUp, UnusableStoredSignInStartsSignedOut) {
  // Last: a session nested far past the parser's stack, as a hostile backend's record would be.
  const std::string deep = "{\"token\":\"t\",\"model\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  // A null leaves the key out, while the other values are stored as strings. The deep one is a
  // string too, so writing the preferences does not recurse; only parsing the stored session meets
  // its 100000 levels.
  for (json stored : {json(nullptr), json(""), json("not json"), json("[1,2]"), json("\"x\""), json(deep)}) {
    SCOPED_TRACE(stored.dump().substr(0, 30));
    json prefs = json::object();
    if (!stored.is_null()) prefs["pb_auth"] = stored;
    writePrefs(prefs);
    start();
    EXPECT_FALSE(AppEngine::instance().pb.authStore().isValid());
    EXPECT_EQ(firstPage(), "SignInPage");
    // The log is not emptied between rounds, so this covers the earlier starts as well.
    EXPECT_TRUE(server.requests().empty());
    TearDown();
  }
}

TEST_F(StartUp, ExpiredTokenMakesNoRequestAndKeepsTheStoredValue) {
  // The negative lifetime makes the token expired from the beginning.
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

TEST_F(StartUp, OnlyARefusedSessionClearsThePreferencesAnUnreachableBackendKeepsIt) {
  struct Case {
    const char* name;
    std::function<void(peers::PocketBaseStandIn&)> breakIt;
    bool keeps;
  } cases[] = {
      {"record gone", [&](peers::PocketBaseStandIn& s) { s.deleteRecord("users", user["id"]); }, false},
      {"backend down", [](peers::PocketBaseStandIn& s) { s.setDown(true); }, true},
      {"server error", [](peers::PocketBaseStandIn& s) { s.failNext(1); }, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case breaks its server, so each gets a new one. The user is reassigned with it, and
    // both pbAuth() and the "record gone" case, which captures by reference, then use the new id.
    peers::PocketBaseStandIn fresh;
    user = fresh.createUser("ann@example.com", "secret-pass-1", "Ann");
    writePrefs(json{{"pb_auth", pbAuth(fresh.issueToken(user["id"], 3600))}, {"watch_history_last_sync_time", "x"}});
    c.breakIt(fresh);
    start(fresh.baseUrl());
    EXPECT_EQ(AppEngine::instance().pb.authStore().isValid(), c.keeps);
    EXPECT_EQ(firstPage(), c.keeps ? "HomeTabPage" : "SignInPage");
    // A refusal empties the whole file, the sync time included, and not just the session.
    if (c.keeps) EXPECT_TRUE(readPrefs().contains("pb_auth"));
    else EXPECT_TRUE(readPrefs().empty()) << readPrefs().dump();
    // The app has to go before the end of this round destroys the server it talks to.
    TearDown();
  }
}

TEST_F(StartUp, AnOfflineStartKeepsTheSessionAndRefreshesItOnceTheBackendAnswers) {
  writePrefs(json{{"pb_auth", pbAuth(server.issueToken(user["id"], 3600))}});
  server.setDown(true);
  start();
  EXPECT_EQ(firstPage(), "HomeTabPage");
  auto& engine = AppEngine::instance();
  engine.restoreRetryMs = 30;
  // Spawned and not waited for, so the backend can come back while the restore is under way.
  spawn(engine.restoreSignIn());  // the first retry, now with a short period
  server.setDown(false);
  ASSERT_TRUE(pumpUntil([&] { return engine.pb.authStore().record().value("name", "") == "Ann"; }, 20000));
  EXPECT_TRUE(engine.pb.authStore().isValid());
  blockOn(engine.pb.authStore().flush());
  blockOn(engine.preferences().flush());
  EXPECT_EQ(json::parse(readPrefs()["pb_auth"].get<std::string>())["model"]["name"], "Ann");
}

TEST_F(StartUp, ARestoreRefusedAfterTheFirstScreenSendsTheShellToSignIn) {
  writePrefs(json{{"pb_auth", pbAuth(server.issueToken(user["id"], 3600))}});
  server.deleteRecord("users", user["id"]);
  server.setDelayMs(150);  // the shell is shown before the answer comes
  // Not start(), which would wait for the refusal and miss the home page shown before it.
  host = std::make_unique<TestAppHost>();
  blockOn(startUp(host.get(), AppEngine::Options{prefsPath(), "", server.baseUrl(), dir.file("korvel_db.sqlite")}));
  EXPECT_EQ(firstPage(), "HomeTabPage");
  EXPECT_TRUE(pumpUntil([&] { return firstPage() == "SignInPage"; }, 20000));
  EXPECT_FALSE(AppEngine::instance().pb.authStore().isValid());
}

TEST_F(StartUp, ValidTokenRewritesTheSessionWithTheFreshRecordAndKeepsTheTokenOutOfTheFile) {
  std::string token = server.issueToken(user["id"], 3600);
  writePrefs(json{{"pb_auth", pbAuth(token)}});
  start();
  // The session is refreshed, not re-read: a new token and the record as it is now.
  std::optional<peers::RecordedRequest> fetch;
  // A later match replaces an earlier one, so the last refresh is the one checked.
  for (const auto& r : server.requests())
    if (r.method == "POST" && r.path == "/api/collections/users/auth-refresh") fetch = r;
  ASSERT_TRUE(fetch);
  EXPECT_EQ(fetch->authorization, token);
  EXPECT_EQ(firstPage(), "HomeTabPage");
  std::string fresh = AppEngine::instance().pb.authStore().token();
  EXPECT_NE(fresh, token);
  auto stored = json::parse(readPrefs()["pb_auth"].get<std::string>());
  EXPECT_EQ(stored["model"]["name"], "Ann");  // the fresh record, which the stored one lacked
  // The preferences keep the record with a blank token. The searches below go through the raw
  // text, so neither the old nor the new token may appear under another key either.
  EXPECT_EQ(stored["token"], "");
  EXPECT_EQ(readFile(prefsPath()).find(token), std::string::npos);
  EXPECT_EQ(readFile(prefsPath()).find(fresh), std::string::npos);

  // The next start finds the refreshed session again through the secret store.
  TearDown();
  start();
  EXPECT_EQ(AppEngine::instance().pb.authStore().token().empty(), false);
  EXPECT_NE(AppEngine::instance().pb.authStore().token(), token);
  EXPECT_EQ(firstPage(), "HomeTabPage");
}

TEST_F(StartUp, OpenFileChannelPushesTheViewerOnlyForAPath) {
  writePrefs(json::object());
  start();
  auto& channel = host->channel(kFileChannel);
  blockOn(channel.invoke("openFile"));
  EXPECT_EQ(firstPage(), "SignInPage");
  // Arguments without a path are an error for the caller, whereas a call with no arguments, above,
  // and an unknown method, below, are ignored.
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
  // Only the last extension is dropped, so Report.final.pdf keeps its inner dot.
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
  // The preferences written above lack this key, so its presence comes from this run.
  EXPECT_TRUE(pumpUntil([&] { return readPrefs().contains("watch_history_last_sync_time"); }));
  TearDown();
  EXPECT_EQ(BaseWatchHistory::instance(), nullptr);
}

TEST_F(StartUp, ADamagedDatabaseIsReportedOnceInAMessageBar) {
  writeFile(dir.file("korvel_db.sqlite"), "these bytes are not a database");
  writePrefs(json::object());
  start();
  auto service = BaseWatchHistory::instance();
  ASSERT_NE(service, nullptr);
  EXPECT_ANY_THROW(blockOn(service->getItemWatchHistory({WatchHistoryGetRequest{"tt1", std::nullopt}})));
  auto& bar = dynamic_cast<MessageBarHost&>(runningApp()->root());
  ASSERT_TRUE(pumpUntil([&] { return bar.showing(); }));
  EXPECT_EQ(bar.text(), "Progress cannot be saved: korvel_db.sqlite is damaged or not a database");
  // The first message is hidden so that a second one would show. The failed save still throws to
  // its caller; only the bar stays quiet.
  bar.hideMessage();
  EXPECT_ANY_THROW(blockOn(service->saveWatchHistory(WatchHistory{"tt1", std::nullopt, std::nullopt, 5, 60})));
  pumpUntil([] { return false; }, 50);
  EXPECT_FALSE(bar.showing()) << "reported once";
  EXPECT_EQ(readFile(dir.file("korvel_db.sqlite")), "these bytes are not a database");
}

TEST_F(StartUp, AWindowClosedWhileTheRestoreIsOutIsLeftAlone) {
  writePrefs(json{{"pb_auth", pbAuth(server.issueToken(user["id"], 3600))}});
  server.deleteRecord("users", user["id"]);
  server.setDelayMs(200);  // the sign-in restore is still out when the window goes
  host = std::make_unique<TestAppHost>();
  blockOn(startUp(host.get(), AppEngine::Options{prefsPath(), "", server.baseUrl(), dir.file("korvel_db.sqlite")}));
  // Guards the premise: with the restore already over, the hiding below would prove nothing.
  ASSERT_TRUE(AppEngine::instance().restoring());
  host->window()->hide();
  EXPECT_EQ(runningApp()->router(), nullptr);
  // The refusal arrives after the app was disposed: the session is cleared, no screen is touched.
  ASSERT_TRUE(pumpUntil([] { return !AppEngine::instance().restoring(); }, 20000));
  pumpUntil([] { return false; }, 20);
  EXPECT_FALSE(AppEngine::instance().pb.authStore().isValid());
}

TEST_F(StartUp, AWindowClosedAtAnyWaitOfStartUpIsLeftAlone) {
  // Closed after each number of main-loop turns in turn, so every wait of the sequence (the
  // plugins, the preferences and secrets on their workers) sees its host go at least once.
  writePrefs(json{{"pb_auth", pbAuth(server.issueToken(user["id"], 3600))}});
  bool completedBeforeClose = false;
  for (int turns = 0; turns < 40 && !completedBeforeClose; ++turns) {
    SCOPED_TRACE(turns);
    host = std::make_unique<TestAppHost>();
    auto done = std::make_shared<bool>(false);
    // The task and the flag are parameters and not captures, because a coroutine keeps its
    // parameters in its own frame, while the lambda's captures would be gone after this statement.
    // The shared flag also survives an early exit from the test.
    spawn([](Task<void> t, std::shared_ptr<bool> flag) -> Task<void> {
      co_await std::move(t);
      *flag = true;
    }(startUp(host.get(), AppEngine::Options{prefsPath(), "", server.baseUrl(), dir.file("korvel_db.sqlite")}), done));
    // TRUE makes each turn wait until something is ready, so turns counts real progress: 0 closes
    // the window before the loop has run at all, 3 after at most three turns.
    for (int i = 0; i < turns && !*done; ++i) g_main_context_iteration(nullptr, TRUE);
    completedBeforeClose = *done;
    if (completedBeforeClose) break;  // the shown app is torn down as usual
    host.reset();  // the window and its view are gone
    ASSERT_TRUE(pumpUntil([&] { return *done; }, 20000));
    EXPECT_EQ(runningApp(), nullptr) << "nothing was built for a window that is gone";
    // An early close can end start-up before the engine exists. If it does exist, its restore and
    // writes must settle before the reset below.
    if (AppEngine::initialized()) {
      pumpUntil([] { return !AppEngine::instance().restoring(); }, 20000);
      blockOn(AppEngine::instance().pb.authStore().flush());
      blockOn(AppEngine::instance().preferences().flush());
    }
    tearDownForTesting();
    AppEngine::resetForTesting();
    // The interrupted run may have changed the stored session, so the next round gets a new one.
    writePrefs(json{{"pb_auth", pbAuth(server.issueToken(user["id"], 3600))}});
  }
  // Without this, 40 turns that all fell short would pass while later waits went untried.
  EXPECT_TRUE(completedBeforeClose) << "start-up never got to the end within the turns tried";
}
