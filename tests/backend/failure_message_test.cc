// The one reading of backend failures every screen shows: real failures from the PocketBase
// stand-in's fault rules, a socket that accepts and never answers, and a port nobody listens on.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <functional>

#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/backend/failure_message.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/async.h"
#include "platform/json/format_error.h"

using namespace korvel;
using nlohmann::json;

namespace {

// A listening socket whose connections the kernel accepts and nobody ever reads.
struct SilentSocket {
  GSocket* socket = nullptr;
  unsigned port = 0;
  // Nothing here calls accept: once the socket listens, the kernel completes handshakes by itself.
  // A client therefore connects and can send its request, and only the wait for a reply fails,
  // which is what separates NoAnswer from Unreachable.
  SilentSocket() {
    socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    g_socket_bind(socket, address, TRUE, nullptr);
    g_socket_listen(socket, nullptr);
    g_object_unref(address);
    g_object_unref(loopback);
    // The address bound above still says port 0, which lets the kernel pick a free one; the port
    // it picked has to be asked from the socket.
    GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
    port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
  }
  ~SilentSocket() {
    g_socket_close(socket, nullptr);
    g_object_unref(socket);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
};

// A port that was free a moment ago and has nobody behind it.
unsigned closedPort() {
  // The number is copied out before `s` is destroyed, and the destructor closes the listener, so a
  // connection to that port is refused by the time the caller has it.
  SilentSocket s;
  return s.port;
}

// Runs the task to its end and hands back what it threw, dropping any result. Null means the task
// succeeded.
template <typename T>
std::exception_ptr failureOf(Task<T> task) {
  try {
    blockOn(std::move(task));
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

std::string hostOf(const std::string& url) { return url.substr(std::string("http://").size()); }

// The members initialise in this order: `pb` needs the server's address and `auth`, and `user`
// needs the running server. GoogleTest builds a fresh fixture for each test, so faults and
// sessions do not pass from test to test, but they can pass between the cases of one table.
struct Failures : ::testing::Test {
  peers::PocketBaseStandIn server;
  std::shared_ptr<AuthStore> auth = std::make_shared<AuthStore>();
  PocketBaseClient pb{server.baseUrl(), auth};
  json user = server.createUser("ann@example.com", "secret-pass-1", "Ann");
};

TEST_F(Failures, EachKindOfFailureReadsAsWhatTheUserCanDo) {
  struct Case {
    const char* what;
    // Called only when the loop reaches the case, so a fault is set right before the request meant
    // to meet it, not while the table is built.
    std::function<std::exception_ptr()> fail;
    FailureKind kind;
    // Left empty where the exact text is not known here; the loop then skips the comparison but
    // still checks what must not appear.
    std::string message;
  } cases[] = {
      {"wrong password",
       [&] { return failureOf(pb.collection("users").authWithPassword("ann@example.com", "wrong")); },
       FailureKind::WrongCredentials, "Invalid username or password"},
      {"server error",
       [&] {
         // One fault for one request: the getOne below uses it up, and the next case does not meet
         // it.
         server.failNext(1);
         return failureOf(pb.collection("users").getOne(user["id"]));
       },
       FailureKind::ServerProblem, "The server had a problem (500). Try again later."},
      {"a 503 from a rule",
       [&] {
         server.addRule({"GET", "users", 1, 503});
         return failureOf(pb.collection("users").getList());
       },
       FailureKind::ServerProblem, "The server had a problem (503). Try again later."},
      {"dropped connection",
       [&] {
         server.failNext(1, peers::Fault::DropConnection);
         return failureOf(pb.collection("users").getOne(user["id"]));
       },
       FailureKind::Unreachable, "Cannot reach the server at " + hostOf(server.baseUrl()) + "."},
      {"nobody listening",
       [&] {
         // The port is picked inside the lambda, after the expected texts were built, so this case
         // leaves its message empty; the next test compares the whole sentence.
         std::string url = "http://127.0.0.1:" + std::to_string(closedPort());
         PocketBaseClient nowhere(url, auth);
         return failureOf(nowhere.collection("users").getList());
       },
       FailureKind::Unreachable, ""},
      {"stand-in that hangs",
       [&] {
         PocketBaseClient::Options o;
         // Once connected, 300 ms without a byte end the request, so the case is quick and fails
         // for the silence, not for the connecting.
         o.limits = HttpLimits{.connectMs = 10000, .inactivityMs = 300, .totalMs = 0};
         PocketBaseClient waiting(server.baseUrl(), auth, o);
         server.failNext(1, peers::Fault::Hang);
         return failureOf(waiting.collection("users").getOne(user["id"]));
       },
       FailureKind::NoAnswer, "The server did not answer. Check your connection and try again."},
      {"silent socket",
       [&] {
         SilentSocket silent;
         PocketBaseClient::Options o;
         o.limits = HttpLimits{.connectMs = 10000, .inactivityMs = 300, .totalMs = 0};
         PocketBaseClient waiting(silent.url(), auth, o);
         return failureOf(waiting.collection("users").authWithPassword("ann@example.com", "secret-pass-1"));
       },
       FailureKind::NoAnswer, "The server did not answer. Check your connection and try again."},
      {"a success that is not JSON",
       [&] {
         // A file is a real 200 whose body is no JSON reply.
         blockOn(pb.collection("users").authWithPassword("ann@example.com", "secret-pass-1"));
         auto record = blockOn(pb.collection("users").update(
             user["id"], json::object(), {FileUpload{"avatar", "a.png", std::string("\x89PNG\r\n\x1a\n", 8) + "xx", "image/png"}}));
         // The path takes the stored name from the reply, since PocketBase may rename an upload.
         // The file starts with byte 0x89, which cannot begin JSON text.
         std::string name = record["avatar"];
         return failureOf(pb.send("GET", "/api/files/users/" + user["id"].get<std::string>() + "/" + name));
       },
       FailureKind::Unreadable, "The server sent a reply Korvel cannot read."},
      {"a record the reader refuses",
       [] { return std::make_exception_ptr(FormatError("library: \"title\" is missing")); }, FailureKind::Unreadable,
       "The server sent a reply Korvel cannot read."},
      {"a refused field",
       [&] {
         return failureOf(pb.collection("users").create(
             json{{"email", "not-an-address"}, {"password", "pw-1234567"}, {"passwordConfirm", "pw-1234567"}}));
       },
       FailureKind::Refused, ""},
      {"our own check", [] { return std::make_exception_ptr(std::runtime_error("Nobody is signed in")); },
       FailureKind::Other, "Nobody is signed in"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto error = c.fail();
    // Null means the request went through after all. The assertion leaves the whole test, so the
    // cases after it do not run.
    ASSERT_TRUE(error);
    EXPECT_EQ(failureKind(error), c.kind) << failureLogText(error);
    std::string message = failureMessage(error);
    if (!c.message.empty()) EXPECT_EQ(message, c.message);
    // These three hold for each case, also those with no expected text: no exception type, JSON or
    // API path reaches the user.
    EXPECT_EQ(message.find("ClientException"), std::string::npos) << message;
    EXPECT_EQ(message.find("{"), std::string::npos) << "no raw reply: " << message;
    EXPECT_EQ(message.find("/api/"), std::string::npos) << "no URL: " << message;
  }
}

TEST_F(Failures, TheHostNamedIsTheRequestsOwnOrTheOneGiven) {
  unsigned port = closedPort();
  PocketBaseClient nowhere("http://127.0.0.1:" + std::to_string(port), auth);
  auto error = failureOf(nowhere.collection("users").getList());
  EXPECT_EQ(failureMessage(error), "Cannot reach the server at 127.0.0.1:" + std::to_string(port) + ".");

  // This error carries no URL, so the sentence ends without a host unless the caller passes one as
  // the second argument.
  auto bare = std::make_exception_ptr(HttpError("Could not connect"));
  EXPECT_EQ(failureMessage(bare), "Cannot reach the server.");
  EXPECT_EQ(failureMessage(bare, "backend.example.org"), "Cannot reach the server at backend.example.org.");
  EXPECT_EQ(failureMessage(std::make_exception_ptr(HttpError("slow", HttpError::Kind::TimedOut))),
            "The server did not answer. Check your connection and try again.");
  EXPECT_EQ(hostOfUrl("https://pb.example.org/api/x"), "pb.example.org");
  EXPECT_EQ(hostOfUrl("http://[::1]:8090/api"), "[::1]:8090");
  EXPECT_EQ(hostOfUrl("not a url"), "");
}

TEST_F(Failures, ARefusedRequestSaysWhatTheServerSaidAboutIt) {
  // The fixture already created this address, so the server refuses the second account over its
  // email field.
  auto error = failureOf(pb.collection("users").create(
      json{{"email", "ann@example.com"}, {"password", "pw-1234567"}, {"passwordConfirm", "pw-1234567"}}));
  ASSERT_EQ(failureKind(error), FailureKind::Refused);
  // The field's own message comes before the reply's general one.
  try {
    // An exception_ptr gives no access to its object, so it is thrown again to read the reply.
    // Another type would pass this catch and fail the test.
    std::rethrow_exception(error);
  } catch (const ClientException& e) {
    auto data = e.response()["data"];
    ASSERT_FALSE(data.empty()) << e.what();
    EXPECT_EQ(failureMessage(error), data.begin().value()["message"].get<std::string>());
  }
  auto notFound = failureOf(pb.collection("users").getOne("nosuchrecord123"));
  EXPECT_EQ(failureMessage(notFound), "The requested resource wasn't found.");
}

TEST(FailureLog, TheRawTextKeepsTheUrlAndMasksSecrets) {
  // Built by hand, with no request: a token in the query beside a harmless parameter, and a
  // password in the reply. Masking has to take out the two values and leave the rest of the URL
  // readable.
  ClientException e("http://127.0.0.1:1/api/files/users/u1/a.png?token=eyJhbGci.secret.sig&thumb=100x100", 0,
                    json{{"password", "hunter2"}}, false, "Connection refused");
  std::string text = failureLogText(std::make_exception_ptr(e));
  EXPECT_NE(text.find("/api/files/users/u1/a.png"), std::string::npos) << text;
  EXPECT_NE(text.find("thumb=100x100"), std::string::npos) << text;
  EXPECT_NE(text.find("Connection refused"), std::string::npos) << text;
  EXPECT_EQ(text.find("eyJhbGci"), std::string::npos) << text;
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
}

TEST(FailureKindOf, ACancelledRequestIsNoFailureToShow) {
  // Status 0 alone does not tell a cancelled request from one that timed out; the abort flag, the
  // `true` here, does.
  ClientException aborted("http://127.0.0.1:1/api/x", 0, json::object(), true, "cancelled");
  EXPECT_EQ(failureKind(std::make_exception_ptr(aborted)), FailureKind::Cancelled);
  EXPECT_EQ(failureKind(std::make_exception_ptr(HttpCancelled("gone"))), FailureKind::Cancelled);
  EXPECT_EQ(failureKind(nullptr), FailureKind::Other);
  EXPECT_EQ(failureMessage(nullptr), "");
}

}  // namespace
