#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <ctime>
#include <set>

#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/async.h"

using namespace korvel;
using nlohmann::json;

namespace {

// Wraps a payload as the middle of a three-part token, in base64url without padding. For example,
// [1,2] encodes to WzEsMl0= and goes in as WzEsMl0. The last part is plain text, so a case
// expected to be valid shows that the store judges the payload and checks no signature.
std::string tokenWithPayload(const std::string& payload) {
  // GLib allocates the encoded text, so it is copied into a std::string and then freed.
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(payload.data()), payload.size());
  std::string p = b64;
  g_free(b64);
  for (char& c : p) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!p.empty() && p.back() == '=') p.pop_back();
  return "eyJhbGciOiJIUzI1NiJ9." + p + ".sig";
}

struct Backend : ::testing::Test {
  // Member order matters: the client needs the server's address and the store, and the user can
  // only be created on a running server. Destruction goes the other way, so the client goes before
  // the server.
  peers::PocketBaseStandIn server;
  std::shared_ptr<AuthStore> auth = std::make_shared<AuthStore>();
  PocketBaseClient pb{server.baseUrl(), auth};
  json user = server.createUser("ann@example.com", "secret-pass-1", "Ann");

  // The returned value is dropped because the session saved in the shared store is what the tests
  // need. The call also leaves one entry in the server's request log.
  void signIn() { blockOn(pb.collection("users").authWithPassword("ann@example.com", "secret-pass-1")); }
};

}  // namespace

// A token is valid only with exactly three parts and an object payload whose exp, a number or
// numeric text, lies in the future. A missing exp counts as invalid, and so does a fourth part
// after an otherwise good token.
TEST(AuthStoreValidity, FollowsTheTokensExpiry) {
  // An hour ahead and ten seconds back keep both cases clear of the current second, so a slow run
  // does not flip a result.
  long future = long(std::time(nullptr)) + 3600, past = long(std::time(nullptr)) - 10;
  struct Case {
    std::string token;
    bool valid;
  } cases[] = {
      {"", false},
      {"not-a-token", false},
      {"a.b", false},
      {tokenWithPayload("{\"exp\":" + std::to_string(future) + "}"), true},
      {tokenWithPayload("{\"exp\":\"" + std::to_string(future) + "\"}"), true},
      {tokenWithPayload("{\"exp\":" + std::to_string(past) + "}"), false},
      {tokenWithPayload("{\"exp\":\"soon\"}"), false},
      {tokenWithPayload("{\"id\":\"x\"}"), false},
      {tokenWithPayload("[1,2]"), false},
      {tokenWithPayload("{\"exp\":" + std::to_string(future) + "}") + ".extra", false},
      // Texts that read as numbers without end, or as none at all.
      {tokenWithPayload("{\"exp\":\"inf\"}"), false},
      {tokenWithPayload("{\"exp\":\"nan\"}"), false},
      {tokenWithPayload("{\"exp\":1e999}"), false},
      {tokenWithPayload(std::string(100000, '[') + std::string(100000, ']')), false},
  };
  // A new store for each case keeps an earlier token from influencing the next verdict.
  for (const auto& c : cases) {
    AuthStore store;
    store.save(c.token, json::object());
    EXPECT_EQ(store.isValid(), c.valid) << c.token;
  }
}

TEST(AuthStorePersistence, LoadsSavesBackAndQueuesWritesInOrder) {
  std::vector<std::string> writes;
  int clears = 0;
  // The callbacks hold references to writes and clears, so both must outlive the store and its
  // queued writes.
  AuthStore::Persistence p;
  p.initial = R"({"token":"t1","model":{"id":"u1"}})";
  // The text is taken by value because it is read again after the sleep, when a caller's string
  // could be gone.
  p.save = [&](std::string text) -> Task<void> {
    // The t2 write takes 30 ms and the t3 write 1 ms, so if the store started them side by side,
    // t3 would land first and the order check below would fail.
    co_await korvel::sleep(text.find("t2") != std::string::npos ? 30 : 1);  // a slow write must not be overtaken
    writes.push_back(text);
  };
  p.clear = [&]() -> Task<void> {
    ++clears;
    writes.push_back("<clear>");
    co_return;
  };
  // The stored session is read in the constructor, so token and record are there before any
  // coroutine runs.
  AuthStore store(p);
  EXPECT_EQ(store.token(), "t1");
  EXPECT_EQ(store.record()["id"], "u1");
  std::vector<json> events;
  auto sub = store.subscribe([&](const AuthEvent& e) { events.push_back(e.record); });
  store.save("t2", json{{"id", "u1"}, {"name", "B"}});
  store.save("t3", json{{"id", "u1"}});
  store.clear();
  // Ending the subscription here means the t4 save still causes a write but no event, hence five
  // writes and three events.
  sub.reset();
  store.save("t4", json::object());
  // Saves return before their writes finish, so the queue has to drain before the list is
  // inspected.
  blockOn(store.flush());
  ASSERT_EQ(writes.size(), 5u);
  // The loaded session is itself written back first, ahead of the t2, t3, clear and t4 entries.
  EXPECT_EQ(writes[0], R"({"token":"t1","model":{"id":"u1"}})");
  EXPECT_NE(writes[1].find("\"t2\""), std::string::npos);
  EXPECT_NE(writes[2].find("\"t3\""), std::string::npos);
  EXPECT_EQ(writes[3], "<clear>");
  EXPECT_EQ(clears, 1);
  ASSERT_EQ(events.size(), 3u);
  // Clearing notifies subscribers too, with a null record.
  EXPECT_TRUE(events[2].is_null());

  // Valid JSON nested 100000 levels deep, which a parser recursing once per level could not take
  // without exhausting its stack.
  const std::string deep = "{\"token\":\"t\",\"model\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  // Stored text that yields no session leaves the store signed out, and nothing is written back
  // over it.
  for (const std::string& bad : {std::string(""), std::string("   "), std::string("not json"), std::string("[1]"),
                                 std::string("\"text\""), std::string("42"), deep}) {
    std::vector<std::string> w;
    AuthStore::Persistence q;
    q.initial = bad;
    q.save = [&](std::string t) -> Task<void> {
      w.push_back(t);
      co_return;
    };
    AuthStore s(q);
    EXPECT_EQ(s.token(), "") << bad.substr(0, 40);
    EXPECT_FALSE(s.isValid());
    // Flushing first gives a wrongly queued write the chance to show up in the list.
    blockOn(s.flush());
    EXPECT_TRUE(w.empty()) << bad.substr(0, 40);
  }
}

TEST_F(Backend, SignInStoresTheSessionAndEveryRequestCarriesIt) {
  signIn();
  EXPECT_TRUE(auth->isValid());
  EXPECT_EQ(auth->record()["id"], user["id"]);
  auto me = blockOn(pb.collection("users").getOne(user["id"].get<std::string>()));
  EXPECT_EQ(me["email"], "ann@example.com");
  auto reqs = server.requests();
  // Only the sign-in and the getOne are logged; creating the user in the fixture goes straight to
  // the server object and leaves no entry.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].authorization, "");
  // The header is the bare token, with no scheme word in front.
  EXPECT_EQ(reqs[1].authorization, auth->token());
  EXPECT_EQ(reqs[1].path, "/api/collections/users/records/" + user["id"].get<std::string>());
}

TEST_F(Backend, WrongPasswordIsAClientExceptionWithTheReplyBody) {
  try {
    blockOn(pb.collection("users").authWithPassword("ann@example.com", "nope"));
    FAIL() << "expected a failure";
  } catch (const ClientException& e) {
    EXPECT_EQ(e.statusCode(), 400);
    EXPECT_EQ(e.response()["message"], "Failed to authenticate.");
    std::string text = e.what();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("ClientException: {\"url\":", 0), 0u) << text;
    // The key order and the spacing of the message are pinned here, so changing how the exception
    // is formatted breaks this test.
    EXPECT_NE(text.find("\"isAbort\":false,\"statusCode\":400,\"response\":{"), std::string::npos) << text;
    EXPECT_NE(text.find("Failed to authenticate."), std::string::npos);
    EXPECT_NE(text.find("\"originalError\":null}"), std::string::npos) << text;
  }
  EXPECT_FALSE(auth->isValid());
}

// With 1003 records the pages hold 500, 500 and 3, and the third, being short, ends the loop
// without a fourth request.
TEST_F(Backend, FullListReadsPagesOf500UntilAShortOne) {
  signIn();
  std::string uid = user["id"];
  for (int i = 0; i < 1003; ++i)
    server.insertRecord("watch_history", json{{"user", uid}, {"originalId", "tt" + std::to_string(i)}});
  // Drops the sign-in entry so that index 0 below is the first page.
  server.clearRequests();
  auto all = blockOn(pb.collection("watch_history").getFullList("", "originalId"));
  EXPECT_EQ(all.size(), 1003u);
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(reqs[i].queryParam("page"), std::to_string(i + 1));
    EXPECT_EQ(reqs[i].queryParam("perPage"), "500");
    // Totals are skipped on every page, so the length of a page has to tell the client when to
    // stop.
    EXPECT_EQ(reqs[i].queryParam("skipTotal"), "1");
  }
}

TEST_F(Backend, AFullListLongerThanTheCapFailsInsteadOfPagingOn) {
  signIn();
  std::string uid = user["id"];
  for (int i = 0; i < 30; ++i)
    server.insertRecord("watch_history", json{{"user", uid}, {"originalId", "tt" + std::to_string(i)}});
  PocketBaseClient::Options capped;
  capped.maxListRecords = 25;
  PocketBaseClient small(server.baseUrl(), auth, capped);
  server.clearRequests();
  // Pages of 10 bring the count to 10, 20 and then 30, which passes the cap of 25, so the call
  // fails after the third request.
  EXPECT_THROW(blockOn(small.collection("watch_history").getFullList("", "", "", 10)), ClientException);
  EXPECT_EQ(server.requests().size(), 3u);
  // The cap is inclusive: exactly 30 records under a cap of 30 still come back whole.
  capped.maxListRecords = 30;
  PocketBaseClient enough(server.baseUrl(), auth, capped);
  EXPECT_EQ(blockOn(enough.collection("watch_history").getFullList("", "", "", 10)).size(), 30u);
}

// Absent paging numbers are accepted, as are -1 totals, which PocketBase sends when counting is
// skipped, and a whole number written as 2.0. Text, booleans, fractions and values too big for a
// 32-bit int, such as 99999999999, are refused rather than converted.
TEST(BackendListReply, PagingNumbersOutOfRangeOrOfTheWrongKindAreAClientException) {
  struct Case {
    const char* body;
    bool reads;
  } cases[] = {
      {R"({"page":2,"perPage":30,"totalItems":-1,"totalPages":-1,"items":[{"id":"a"}]})", true},
      {R"({"page":2.0,"items":[]})", true},
      {R"({"items":[]})", true},
      {R"({"page":"2","items":[]})", false},
      {R"({"totalItems":1e300,"items":[]})", false},
      {R"({"totalItems":2.5,"items":[]})", false},
      {R"({"totalPages":99999999999,"items":[]})", false},
      {R"({"perPage":true,"items":[]})", false},
      {R"({"page":1,"items":{}})", false},
      {R"([1,2])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    if (c.reads) EXPECT_NO_THROW(readResultList(json::parse(c.body), "u"));
    else EXPECT_THROW(readResultList(json::parse(c.body), "u"), ClientException);
  }
  auto list = readResultList(json::parse(cases[0].body), "u");
  EXPECT_EQ(list.page, 2);
  EXPECT_EQ(list.totalItems, -1);
  ASSERT_EQ(list.items.size(), 1u);
}

TEST_F(Backend, ATaskOutlivesTheRecordServiceAndClientThatStartedIt) {
  signIn();
  bool done = false;
  {
    // This client ends with the block, and the record service from collection() ends even sooner,
    // with the statement that starts the update. The pending request therefore may not lean on
    // either.
    PocketBaseClient shortLived(server.baseUrl(), auth);
    auto run = [&done](Task<json> t) -> Task<void> {
      json record = co_await std::move(t);
      done = record["name"] == "Annie";
    };
    // The delay keeps the reply from arriving before the client is gone.
    server.setDelayMs(50);
    spawn(run(shortLived.collection("users").update(user["id"].get<std::string>(), json{{"name", "Annie"}})));
  }
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  // The session is still updated, since the store is held by shared pointer and outlives the
  // client.
  EXPECT_EQ(auth->record()["name"], "Annie");
}

TEST_F(Backend, FirstItemWithNoMatchIsA404AndFilterValuesAreEncoded) {
  signIn();
  // Sent raw, the ampersand would end the parameter early and the server would see only originalId
  // = 'a as the filter.
  std::string filter = "originalId = 'a&b=c d'";
  try {
    blockOn(pb.collection("watch_history").getFirstListItem(filter));
    FAIL();
  } catch (const ClientException& e) {
    EXPECT_EQ(e.statusCode(), 404);
    EXPECT_EQ(e.response()["message"], "The requested resource wasn't found.");
  }
  // The last entry is the one of interest because the sign-in was logged before it.
  auto req = server.requests().back();
  EXPECT_EQ(req.queryParam("filter"), filter);
  EXPECT_EQ(req.queryParam("perPage"), "1");
  EXPECT_EQ(req.queryParam("skipTotal"), "1");
}

TEST_F(Backend, UpdatingTheOwnRecordOverlaysTheSessionKeepingExpansions) {
  signIn();
  std::string uid = user["id"];
  // Puts an expansion into the session that the update's reply does not bring, so it survives only
  // if the reply is merged over the old record instead of replacing it.
  json withExpand = auth->record();
  withExpand["expand"] = json{{"team", json{{"id", "t1"}}}};
  auth->save(auth->token(), withExpand);
  auto updated = blockOn(pb.collection("users").update(uid, json{{"name", "Annie"}}));
  EXPECT_EQ(updated["name"], "Annie");
  EXPECT_EQ(auth->record()["name"], "Annie");
  EXPECT_EQ(auth->record()["expand"]["team"]["id"], "t1");

  // Another collection's record with the same id leaves the session alone.
  auto other = server.insertRecord("watch_history", json{{"user", uid}, {"originalId", "x"}});
  blockOn(pb.collection("watch_history").update(other["id"].get<std::string>(), json{{"originalId", "y"}}));
  EXPECT_EQ(auth->record()["name"], "Annie");
  // Overlaying the watch_history reply would have changed this name too.
  EXPECT_EQ(auth->record()["collectionName"], "users");
}

namespace {
// A misbehaving server: an HTML page, or a body cut short of its Content-Length.
struct BrokenServer {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  std::string url;
  // The last segment of the path picks the reply, so a test chooses a fault by the record id it
  // asks for.
  BrokenServer() {
    soup_server_add_handler(
        server, nullptr,
        [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer) {
          if (std::string(path) == "/api/collections/users/records/html") {
            soup_server_message_set_status(msg, 200, nullptr);
            // String literals live for the whole program, so the message may point at them
            // directly; 15 is the length of this one.
            soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, "<html>hi</html>", 15);
          } else if (std::string(path) == "/api/collections/users/records/error-page") {
            soup_server_message_set_status(msg, 502, nullptr);
            soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, "<html>bad</html>", 16);
          } else if (std::string(path).rfind("/api/collections/users/records/deep-", 0) == 0) {
            // Nested far past any parser's stack: a refusal and a record.
            bool refusal = std::string(path).find("400") != std::string::npos;
            size_t depth = refusal ? 50000 : 100000;
            std::string body = refusal ? "{\"status\":400,\"data\":" : "{\"id\":\"x\",\"name\":";
            body += std::string(depth, '[') + std::string(depth, ']') + "}";
            soup_server_message_set_status(msg, refusal ? 400 : 200, nullptr);
            // The body is a local string that dies when the handler returns, so the message needs
            // its own copy.
            soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
          } else {
            soup_server_message_set_status(msg, 404, nullptr);
          }
        },
        nullptr, nullptr);
    // Port 0 lets the system pick a free port, which is then read back from the server's own
    // address list.
    soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
    GSList* uris = soup_server_get_uris(server);
    gchar* s = g_uri_to_string(static_cast<GUri*>(uris->data));
    url = s;
    g_free(s);
    while (!url.empty() && url.back() == '/') url.pop_back();
    // The caller owns both the list and the addresses in it, so both are released once the text is
    // copied.
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~BrokenServer() { g_object_unref(server); }
};

// Announces 1000 bytes, sends six, and hangs up.
struct TruncatingServer {
  // Threaded: the handler reads the request while the client's main loop keeps running.
  GSocketService* service = g_threaded_socket_service_new(2);
  std::string url;
  TruncatingServer() {
    GInetAddress* lo = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    // Port 0 again; the port really assigned comes back through the bound address.
    GSocketAddress* addr = g_inet_socket_address_new(lo, 0);
    GSocketAddress* bound = nullptr;
    g_socket_listener_add_address(G_SOCKET_LISTENER(service), addr, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr,
                                  &bound, nullptr);
    url = "http://127.0.0.1:" + std::to_string(g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound)));
    g_object_unref(bound);
    g_object_unref(addr);
    g_object_unref(lo);
    // The plus sign turns the captureless lambda into a plain function pointer, which the
    // G_CALLBACK cast needs.
    g_signal_connect(service, "run", G_CALLBACK(+[](GThreadedSocketService*, GSocketConnection* conn, GObject*, gpointer) -> gboolean {
                       char buf[4096];
                       // Takes in the request before closing, since closing a socket with unread
                       // data can reset the connection and lose the reply.
                       g_input_stream_read(g_io_stream_get_input_stream(G_IO_STREAM(conn)), buf, sizeof buf, nullptr, nullptr);
                       const char reply[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{\"id\":";
                       // Leaving out the terminating zero keeps the body at exactly six of the
                       // promised 1000 bytes.
                       g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(conn)), reply, sizeof reply - 1,
                                                 nullptr, nullptr, nullptr);
                       g_io_stream_close(G_IO_STREAM(conn), nullptr, nullptr);
                       return TRUE;
                     }), nullptr);
    g_socket_service_start(service);
  }
  ~TruncatingServer() {
    g_socket_service_stop(service);
    g_object_unref(service);
  }
};
}  // namespace

// A complete reply keeps its HTTP status even when its body is unusable, so a 200 with HTML fails
// with status 200 and an empty response object. Where no complete reply arrives, the status is 0.
TEST(BackendBadAnswers, EndInAClientExceptionNeverACrash) {
  BrokenServer broken;
  PocketBaseClient pb(broken.url, std::make_shared<AuthStore>());
  struct Case {
    std::string id;
    int status;
  } cases[] = {{"html", 200}, {"error-page", 502}, {"deep-400", 400}, {"deep-200", 200}};
  for (const auto& c : cases) {
    try {
      blockOn(pb.collection("users").getOne(c.id));
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.id << " should fail";
    } catch (const ClientException& e) {
      EXPECT_EQ(e.statusCode(), c.status) << c.id;
      EXPECT_TRUE(e.response().is_object() && e.response().empty()) << c.id;
    }
  }
  TruncatingServer truncating;
  PocketBaseClient pbCut(truncating.url, std::make_shared<AuthStore>());
  try {
    blockOn(pbCut.collection("users").getOne("x"));
    ADD_FAILURE() << "a cut-off body should fail";
  } catch (const ClientException& e) {
    // The 200 in the header is not reported, because the reply never completed.
    EXPECT_EQ(e.statusCode(), 0);
  }
  // A backend that is down.
  peers::PocketBaseStandIn down;
  down.setDown(true);
  PocketBaseClient pb2(down.baseUrl(), std::make_shared<AuthStore>());
  try {
    blockOn(pb2.collection("users").getList());
    FAIL();
  } catch (const ClientException& e) {
    EXPECT_EQ(e.statusCode(), 0);
    // With no reply to describe, the underlying error is what tells the caller the cause.
    EXPECT_FALSE(e.originalError().empty());
  }
}
