// Fault injection and request recording of the PocketBase stand-in.
#include <gtest/gtest.h>

#include "tests/pocketbase/pb_test_http.h"

using namespace korvel;
using namespace korvel::pbtest;
using korvel::peers::Fault;
using korvel::peers::PocketBaseStandIn;

namespace {

// The status, or 0 for a transport failure.
int statusOf(const std::string& url, const std::string& token = "") {
  // Only HttpError becomes 0; another kind of exception still fails the test.
  try {
    return get(url, token).status;
  } catch (const HttpError&) {
    return 0;
  }
}

}  // namespace

TEST(PocketBaseFaults, FailNextThenRecover) {
  PocketBaseStandIn pb;
  // The user is made before any fault is set, since the sign-in inside makeUser would otherwise
  // use one up.
  User ann = makeUser(pb, "ann@example.com");
  std::string me = records(pb, "users") + "/" + ann.id;

  // Covers exactly the next two requests: the get below and the first statusOf see 500, and the
  // third request succeeds.
  pb.failNext(2);
  Reply failed = get(me, ann.token);
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body["status"], 500);
  EXPECT_TRUE(failed.body["message"].is_string());
  // An injected failure has the usual error shape of status, message and data, so a client can
  // parse it like any other.
  EXPECT_EQ(failed.body["data"], json::object());
  EXPECT_EQ(statusOf(me, ann.token), 500);
  EXPECT_EQ(statusOf(me, ann.token), 200);

  pb.failNext(1, Fault::DropConnection);
  EXPECT_EQ(statusOf(me, ann.token), 0);
  EXPECT_EQ(statusOf(me, ann.token), 200);

  // A failed write changes nothing.
  pb.failNext(1);
  EXPECT_EQ(patchJson(me, {{"name", "never"}}, ann.token).status, 500);
  // The user was made without a name, so an empty one means the failed PATCH was not applied.
  EXPECT_EQ(pb.record("users", ann.id)->at("name"), "");
}

TEST(PocketBaseFaults, DownAndFailureRates) {
  PocketBaseStandIn pb;
  std::string health = pb.baseUrl() + "/api/health";
  ASSERT_EQ(statusOf(health), 200);
  pb.setDown(true);
  // Unlike failNext, being down is not used up by requests; it lasts until it is switched off.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(statusOf(health), 0);
  pb.setDown(false);
  EXPECT_EQ(statusOf(health), 200);

  // At rate 1.0 every request fails, but either listed fault may be the one that hits, so both
  // results are accepted.
  pb.setFailureRate(1.0, {Fault::Status500, Fault::DropConnection});
  for (int i = 0; i < 6; ++i) {
    int s = statusOf(health);
    EXPECT_TRUE(s == 500 || s == 0) << s;
  }
  pb.setFailureRate(0.5);
  int failures = 0;
  // Only 500s are counted. The expected number is 100 with a standard deviation of about 7, so the
  // bounds below are more than eight deviations away.
  for (int i = 0; i < 200; ++i) failures += statusOf(health) == 500;
  // Bounds far out in the tails of Binomial(200, 0.5).
  EXPECT_GT(failures, 40);
  EXPECT_LT(failures, 160);
  pb.setFailureRate(0);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(statusOf(health), 200);
}

TEST(PocketBaseFaults, DelayHoldsTheAnswerBack) {
  PocketBaseStandIn pb;
  pb.setDelayMs(400);
  bool done = false;
  int status = 0;
  // The coroutine outlives this statement, while the lambda object does not. Its inputs are
  // therefore parameters, which are kept in the coroutine frame, and not captures.
  spawn([](std::string url, bool* done, int* status) -> Task<void> {
    HttpRequest req;
    req.url = url;
    HttpResponse r = co_await HttpClient::shared().send(std::move(req));
    *status = r.status;
    *done = true;
  }(pb.baseUrl() + "/api/health", &done, &status));
  // Well inside the delay the answer cannot have come; later it does.
  EXPECT_FALSE(pumpUntil([&] { return done; }, 100));
  // pumpUntil reports whether the condition came true in time. The first wait ends at 100 of the
  // 400 ms, the second leaves plenty of room.
  EXPECT_TRUE(pumpUntil([&] { return done; }, 5000));
  EXPECT_EQ(status, 200);

  // A delayed request still meets its fault.
  pb.setDelayMs(50);
  pb.failNext(1);
  EXPECT_EQ(statusOf(pb.baseUrl() + "/api/health"), 500);
  pb.failNext(1, Fault::DropConnection);
  EXPECT_EQ(statusOf(pb.baseUrl() + "/api/health"), 0);
  EXPECT_EQ(statusOf(pb.baseUrl() + "/api/health"), 200);
}

TEST(PocketBaseFaults, GoingAwayWithAnswersHeldBackEndsThem) {
  auto pb = std::make_unique<PocketBaseStandIn>();
  pb->setDelayMs(2000);
  bool done = false, failed = false;
  spawn([](std::string url, bool* done, bool* failed) -> Task<void> {
    try {
      HttpRequest req;
      req.url = url;
      co_await HttpClient::shared().send(std::move(req));
    } catch (const HttpError&) {
      *failed = true;
    }
    *done = true;
  }(pb->baseUrl() + "/api/health", &done, &failed));
  ASSERT_TRUE(pumpUntil([&] { return pb->requests().size() == 1; }, 2000));
  pb.reset();
  ASSERT_TRUE(pumpUntil([&] { return done; }, 5000));
  // "done" is set on success too, so this is what shows that the request ended in an error and not
  // in a late answer.
  EXPECT_TRUE(failed);
}

// Many requests at once, reads and writes, while faults hit a share of them: every one ends.
TEST(PocketBaseFaults, ConcurrentRequestsUnderFaultsAllEnd) {
  PocketBaseStandIn pb;
  User ann = makeUser(pb, "ann@example.com");
  // Set after makeUser, so the sign-in cannot be hit by a fault.
  pb.setFailureRate(0.3, {Fault::Status500, Fault::DropConnection});
  const int total = 120;
  int ended = 0, created = 0;
  for (int i = 0; i < total; ++i) {
    HttpRequest req;
    // Odd numbers read and even ones write, 60 of each. Every write has its own originalId: tt0,
    // tt2 and so on up to tt118.
    if (i % 2) {
      req.url = records(pb, "watch_history") + "?perPage=50&sort=-updated";
    } else {
      req.method = "POST";
      req.url = records(pb, "watch_history");
      req.body = HttpBody::json(json({{"originalId", "tt" + std::to_string(i)}, {"user", ann.id}}).dump());
    }
    req.headers.emplace_back("Authorization", ann.token);
    spawn([](HttpRequest req, int* ended, int* created) -> Task<void> {
      // Read before the request is moved into send, after which its method can't be relied on.
      bool post = req.method == "POST";
      try {
        HttpResponse r = co_await HttpClient::shared().send(std::move(req));
        if (r.status == 200 && post) ++*created;
      } catch (const HttpError&) {
      }
      // Counted for answers and for failures alike, so a request that never finishes is the only
      // thing that keeps the total from being reached.
      ++*ended;
    }(std::move(req), &ended, &created));
  }
  ASSERT_TRUE(pumpUntil([&] { return ended == total; }, 30000)) << ended << " of " << total << " ended";
  // A write that failed left nothing behind; one that succeeded is there once.
  EXPECT_EQ(int(pb.records("watch_history").size()), created);
  // Of the 60 writes about 42 should succeed at a failure rate of 0.3. Fewer than 60 shows that
  // faults really hit some writes, and more than 0 that not all were lost.
  EXPECT_LT(created, total / 2);
  EXPECT_GT(created, 0);
}

TEST(PocketBaseFaults, RecordsEveryRequestInOrder) {
  PocketBaseStandIn pb;
  User ann = makeUser(pb, "ann@example.com");  // one sign-in request
  // Set after the sign-in, so it falls on the library list below.
  pb.failNext(1);
  get(records(pb, "library") + "?page=2&sort=" + enc("+order") + "&filter=" + enc("title = \"a b\""), ann.token);
  // The answer does not matter here; only the recording of the request is checked.
  postJson(records(pb, "library"), {{"title", "x"}}, ann.token);
  auto seen = pb.requests();
  // The sign-in, the failed list and the create. An ASSERT, because the lines below index all
  // three.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/api/collections/users/auth-with-password");
  EXPECT_EQ(seen[0].authorization, "");
  EXPECT_EQ(json::parse(seen[0].body)["identity"], "ann@example.com");

  EXPECT_EQ(seen[1].method, "GET");  // recorded although it failed
  EXPECT_EQ(seen[1].path, "/api/collections/library/records");
  EXPECT_EQ(seen[1].authorization, ann.token);
  EXPECT_EQ(seen[1].queryParam("page"), "2");
  EXPECT_EQ(seen[1].queryParam("sort"), "+order");
  EXPECT_EQ(seen[1].queryParam("filter"), "title = \"a b\"");
  // A parameter that was not sent reads as an empty string.
  EXPECT_EQ(seen[1].queryParam("expand"), "");
  // queryParam decodes, while query keeps the text as it was sent. The plus has to travel as %2B,
  // since a bare plus in a query is commonly read as a space.
  EXPECT_NE(seen[1].query.find("sort=%2Border"), std::string::npos) << seen[1].query;

  EXPECT_EQ(seen[2].contentType, "application/json");
  EXPECT_EQ(json::parse(seen[2].body)["title"], "x");
  pb.clearRequests();
  EXPECT_TRUE(pb.requests().empty());
}
