// The backend client's cancellation, time limits and connection reuse, against the PocketBase
// stand-in.
#include <gtest/gtest.h>

#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/async.h"

using namespace korvel;
using nlohmann::json;

namespace {

struct BackendLimits : ::testing::Test {
  peers::PocketBaseStandIn server;
  std::shared_ptr<AuthStore> auth = std::make_shared<AuthStore>();
  PocketBaseClient pb{server.baseUrl(), auth};
  json user = server.createUser("ann@example.com", "secret-pass-1", "Ann");

  void signIn() { blockOn(pb.collection("users").authWithPassword("ann@example.com", "secret-pass-1")); }

  // Runs `task` to its end; the ClientException it failed with.
  std::optional<ClientException> failureOf(Task<json> task, std::function<void()> whileOut = {}) {
    std::optional<ClientException> failure;
    bool done = false;
    auto run = [&]() -> Task<void> {
      try {
        co_await std::move(task);
      } catch (const ClientException& e) {
        failure = e;
      }
      done = true;
    };
    spawn(run());
    if (whileOut) whileOut();
    EXPECT_TRUE(pumpUntil([&] { return done; }, 10000));
    return failure;
  }
};

}  // namespace

TEST_F(BackendLimits, CancelledCallsAreAbortsAndStalledOnesTimeOut) {
  signIn();
  server.failNext(1, peers::Fault::Hang);
  CancelScope scope;
  auto aborted = failureOf(pb.collection("users", scope.token()).getOne(user["id"]), [&] {
    ASSERT_TRUE(pumpUntil([&] { return server.requests().size() >= 2; }));
    scope.cancel();
  });
  ASSERT_TRUE(aborted);
  EXPECT_TRUE(aborted->isAbort());
  EXPECT_EQ(aborted->statusCode(), 0);
  EXPECT_NE(std::string(aborted->what()).find("\"isAbort\":true"), std::string::npos);

  // Silent, and dripping past a total limit: a failure with status 0 that is not an abort.
  pb.setLimits(HttpLimits{.connectMs = 5000, .inactivityMs = 150, .totalMs = 400});
  server.setDripEveryMs(20);
  for (auto fault : {peers::Fault::Hang, peers::Fault::Drip}) {
    server.failNext(1, fault);
    auto timedOut = failureOf(pb.collection("users").getOne(user["id"]));
    ASSERT_TRUE(timedOut);
    EXPECT_FALSE(timedOut->isAbort());
    EXPECT_EQ(timedOut->statusCode(), 0);
  }
  // And the next call goes through.
  EXPECT_EQ(blockOn(pb.collection("users").getOne(user["id"]))["id"], user["id"]);
}

// Creates that name their id and updates share kept-alive connections; a create without an id
// gets a fresh one, since libsoup may resend it.
TEST_F(BackendLimits, WritesThatMayBeResentShareConnections) {
  signIn();
  server.setRequestsPerConnection(1000);
  size_t before = server.connectionsSeen();
  std::string key(40, 'a');
  for (int i = 0; i < 20; ++i) {
    std::string id = key.substr(0, 38) + (i < 10 ? "0" : "") + std::to_string(i);
    json body{{"id", id}, {"user", user["id"]}, {"originalId", "tt" + std::to_string(i)}, {"progress", i}};
    blockOn(pb.collection("watch_history").create(body));
    blockOn(pb.collection("watch_history").update(id, json{{"progress", i + 1}}));
  }
  EXPECT_LE(server.connectionsSeen() - before, 2u);
  before = server.connectionsSeen();
  for (int i = 0; i < 5; ++i)
    blockOn(pb.collection("watch_history").create(json{{"user", user["id"]}, {"originalId", "x"}, {"progress", 1}}));
  EXPECT_EQ(server.connectionsSeen() - before, 5u);
}
