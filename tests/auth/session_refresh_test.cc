// Sessions that last as long as they are used: the start-up refresh (auth-refresh in place of a
// re-read of the user), a refresh once a token has lived half its span, a refused refresh that
// signs out, and failures that keep the session.
#include <gtest/gtest.h>

#include "app/engine/app_engine.h"
#include "peers/pocketbase/pb_crypto.h"
#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/core/async.h"
#include "tests/support/temp_dir.h"

namespace korvel {
namespace {

using nlohmann::json;
using peers::PocketBaseStandIn;
using testing::TempDir;

double expOf(const std::string& token) {
  auto payload = peers::pb::base64UrlDecode(token.substr(token.find('.') + 1, token.rfind('.') - token.find('.') - 1));
  return json::parse(*payload)["exp"].get<double>();
}

double now() { return double(g_get_real_time()) / G_USEC_PER_SEC; }

struct Refresh : ::testing::Test {
  static void SetUpTestSuite() { g_unsetenv("DISPLAY"); }
  PocketBaseStandIn server;
  TempDir dir;
  std::string userId = server.createUser("ann@example.com", "secret-pass-1", "Ann")["id"];
  std::shared_ptr<AuthStore> auth = std::make_shared<AuthStore>();
  std::unique_ptr<AppEngine> engine;

  void SetUp() override {
    auto prefs = blockOn(PreferencesStore::open(dir.path() + "/prefs.json"));
    engine = std::make_unique<AppEngine>(prefs, auth, server.baseUrl(), dir.path() + "/db.sqlite");
    engine->restoreRetryMs = 0;  // each case looks at one attempt
  }
  size_t requests(const std::string& method, const std::string& pathPart) {
    size_t n = 0;
    for (const auto& r : server.requests()) n += r.method == method && r.path.find(pathPart) != std::string::npos;
    return n;
  }
};

TEST_F(Refresh, AtStartTheSessionIsRefreshedNotReRead) {
  // A token read back from storage: its age is unknown, and the record is an old copy.
  std::string old = server.issueToken(userId, 3600);
  auth->save(old, json{{"id", userId}, {"name", "Old name"}});
  server.patchRecord("users", userId, {{"name", "Ann Again"}});
  server.clearRequests();
  blockOn(engine->restoreSignIn());
  EXPECT_EQ(requests("POST", "/api/collections/users/auth-refresh"), 1u);
  EXPECT_EQ(requests("GET", "/api/collections/users/records"), 0u) << "the refresh replaces the read";
  EXPECT_NE(auth->token(), old);
  EXPECT_NEAR(expOf(auth->token()), now() + 604800, 60) << "the schema's duration";
  EXPECT_EQ(auth->record()["name"], "Ann Again");
  ASSERT_TRUE(auth->received());
  EXPECT_FALSE(auth->refreshDue(now()));
}

TEST_F(Refresh, ARunningSessionIsRefreshedOnceItsTokenHasLivedHalfItsSpan) {
  // A token of ten seconds, just obtained: due after five (and five more to spare on a busy machine).
  auth->save(server.issueToken(userId, 10), json{{"id", userId}});
  std::string first = auth->token();
  double received = *auth->received();
  EXPECT_FALSE(auth->refreshDue(received + 4.5));
  EXPECT_TRUE(auth->refreshDue(received + 5.5));
  server.clearRequests();
  engine->keepSessionFresh(50);
  ASSERT_TRUE(pumpUntil([&] { return auth->token() != first; }, 20000));
  EXPECT_EQ(requests("POST", "/auth-refresh"), 1u);
  EXPECT_TRUE(auth->isValid());
  EXPECT_NEAR(expOf(auth->token()), now() + 604800, 60);
  // Fresh again: the ticks that follow leave it alone.
  pumpUntil([] { return false; }, 300);
  EXPECT_EQ(requests("POST", "/auth-refresh"), 1u);
}

TEST_F(Refresh, ARefusedRefreshSignsOutAndAFailureKeepsTheSession) {
  struct Case {
    const char* what;
    std::function<void()> breakIt;
    bool signedOut;
  } cases[] = {
      {"server error", [this] { server.failNext(1); }, false},
      {"backend down", [this] { server.setDown(true); }, false},
      {"refused (401)", [this] { server.addRule({"POST", "users", 1, 401}); }, true},
      {"refused (403)", [this] { server.addRule({"POST", "users", 1, 403}); }, true},
      // A new token key (as a new password brings) ends every token signed with the old one.
      {"token key replaced", [this] { server.patchRecord("users", userId, {{"tokenKey", std::string(50, 'k')}}); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.clearRules();
    std::string token = server.issueToken(userId, 3600);
    auth->save(token, json{{"id", userId}, {"name", "Ann"}});
    c.breakIt();
    blockOn(engine->restoreSignIn());
    server.setDown(false);
    EXPECT_EQ(!auth->isValid(), c.signedOut);
    if (!c.signedOut) {
      EXPECT_EQ(auth->token(), token) << "kept as it was";
      EXPECT_EQ(auth->record()["name"], "Ann");
    }
  }
}

TEST_F(Refresh, ASignInWhileTheRefreshIsOutHasTheLastWord) {
  auth->save(server.issueToken(userId, 3600), json{{"id", userId}});
  server.setDelayMs(200);
  bool done = false;
  spawn([](AppEngine& e, bool& flag) -> Task<void> {
    co_await e.restoreSignIn();
    flag = true;
  }(*engine, done));
  std::string newer = server.issueToken(userId, 7200);
  auth->save(newer, json{{"id", userId}, {"name", "Signed in again"}});
  ASSERT_TRUE(pumpUntil([&] { return done; }, 20000));
  EXPECT_EQ(auth->token(), newer);
  EXPECT_EQ(auth->record()["name"], "Signed in again");
}

TEST(RefreshDue, HalfTheSpanFromWhenTheTokenCame) {
  AuthStore store;
  EXPECT_FALSE(store.refreshDue(now())) << "no session";
  // A token without a readable "exp" is never due (it is not a session either).
  store.save("a.b.c", json::object());
  EXPECT_FALSE(store.refreshDue(now() + 1e9));
}

}  // namespace
}  // namespace korvel
