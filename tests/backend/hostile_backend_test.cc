// A backend that accepts and never answers, or drips a byte now and then: every backend step ends
// within its limits, keeps what it should, and the next attempt goes through once the backend
// answers again.
#include <gtest/gtest.h>

#include <functional>

#include "app/engine/app_engine.h"
#include "app/features/watch_history/watch_history_key.h"
#include "tests/watch_history/history_fixture.h"

using namespace korvel;
using namespace korvel::testing_support;
using korvel::peers::Fault;
using korvel::peers::PocketBaseStandIn;
using nlohmann::json;

namespace {

// Short limits so the table runs in seconds; the drip comes well inside the inactivity limit,
// so only the whole-reply limit can end it.
PocketBaseClient::Options shortLimits() {
  PocketBaseClient::Options o;
  o.limits = HttpLimits{.connectMs = 2000, .inactivityMs = 400, .totalMs = 1200};
  return o;
}
constexpr unsigned kDripMs = 50;

// Every request from now on meets `fault` (Hang: never answered; Drip: a byte now and then).
void hostile(PocketBaseStandIn& server, Fault fault) {
  server.setDripEveryMs(kDripMs);
  server.setFailureRate(1.0, {fault});
}
// The backend behaves again, and the client gets its shipped limits back: a loaded machine must
// not time out the attempt that shows recovery.
void behaves(PocketBaseStandIn& server, PocketBaseClient& pb) {
  server.setFailureRate(0);
  pb.setLimits(PocketBaseClient::Options{}.limits);
}

std::string keyPath(const std::string& id) {
  return "/api/collections/watch_history/records/" + watchHistoryKey(id, std::nullopt, std::nullopt);
}

size_t requestsTo(const PocketBaseStandIn& server, const std::string& path) {
  size_t n = 0;
  for (const auto& r : server.requests()) n += r.path == path;
  return n;
}

void restore(PocketBaseStandIn& server, Fault mode, const std::string& dir) {
  auto account = makeAccount(server, "restore@example.com");
  auto prefs = blockOn(PreferencesStore::open(dir + "/prefs.json"));
  auto auth = std::make_shared<AuthStore>();
  auth->save(account.token, json{{"id", account.userId}});
  AppEngine engine(prefs, auth, server.baseUrl(), dir + "/db.sqlite", shortLimits());
  engine.restoreRetryMs = 50;
  hostile(server, mode);
  blockOn(engine.restoreSignIn());
  // Ended by a limit: the session stays and a retry waits.
  EXPECT_TRUE(auth->isValid());
  EXPECT_TRUE(engine.restoring());
  behaves(server, engine.pb);
  ASSERT_TRUE(pumpUntil([&] { return auth->record().value("name", "") == "Viewer"; }, 20000));
  EXPECT_TRUE(pumpUntil([&] { return !engine.restoring(); }, 20000));
}

void signIn(PocketBaseStandIn& server, Fault mode, const std::string&) {
  makeAccount(server, "signin@example.com");
  auto auth = std::make_shared<AuthStore>();
  PocketBaseClient pb(server.baseUrl(), auth, shortLimits());
  hostile(server, mode);
  try {
    blockOn(pb.collection("users").authWithPassword("signin@example.com", "password123"));
    ADD_FAILURE() << "signed in through a backend that never answered";
  } catch (const ClientException& e) {
    EXPECT_EQ(e.statusCode(), 0);
    EXPECT_FALSE(e.isAbort());
    EXPECT_NE(e.originalError().find("timed out"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(auth->isValid());
  behaves(server, pb);
  blockOn(pb.collection("users").authWithPassword("signin@example.com", "password123"));
  EXPECT_TRUE(auth->isValid());
}

void push(PocketBaseStandIn& server, Fault mode, const std::string& dir) {
  auto account = makeAccount(server, "push@example.com");
  Installation app(server.baseUrl(), dir, "push", shortLimits());
  app.start(30);
  app.signIn(account);
  ASSERT_TRUE(pumpUntil([&] { return app.service->idle() && app.service->syncTimerActive(); }, 20000));
  hostile(server, mode);
  app.save("tt0111161", 42);
  // A second push of the row while the backend is still hostile shows the first one ended and
  // released the push for the ticks after it.
  EXPECT_TRUE(pumpUntil([&] { return requestsTo(server, keyPath("tt0111161")) >= 2; }, 20000));
  EXPECT_FALSE(app.unsynced().empty());
  behaves(server, app.pb);
  EXPECT_TRUE(app.waitSynced());
  auto stored = server.record("watch_history", watchHistoryKey("tt0111161", std::nullopt, std::nullopt));
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["progress"], 42);
}

}  // namespace

TEST(HostileBackend, EveryStepEndsWithinItsLimitsAndTheNextAttemptGoesThrough) {
  struct Mode {
    const char* name;
    Fault fault;
  } modes[] = {{"silent", Fault::Hang}, {"dripping", Fault::Drip}};
  struct StepCase {
    const char* name;
    void (*run)(PocketBaseStandIn&, Fault, const std::string&);
  } steps[] = {{"restore", restore}, {"sign-in", signIn}, {"push", push}};
  for (const auto& mode : modes) {
    for (const auto& step : steps) {
      SCOPED_TRACE(std::string(mode.name) + " backend, " + step.name);
      PocketBaseStandIn server;
      TempDir dir;
      step.run(server, mode.fault, dir.path());
    }
  }
}
