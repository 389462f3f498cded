// The sign-in and sign-up states on their own, with no display: the real backend client against
// the PocketBase stand-in on loopback.
#include <gtest/gtest.h>

#include <memory>

#include "app/features/auth/sign_in_state.h"
#include "app/features/auth/sign_up_state.h"
#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/core/async.h"

namespace korvel {
namespace {

using nlohmann::json;
using Opt = std::optional<std::string>;

struct AuthState : ::testing::Test {
  // Nothing here may need a display: without one, any GTK call would fail loudly.
  static void SetUpTestSuite() { g_unsetenv("DISPLAY"); }

  peers::PocketBaseStandIn server;
  json ann = server.createUser("ann@example.com", "secret-pass-1", "Ann");
  PocketBaseClient pb{server.baseUrl(), std::make_shared<AuthStore>()};

  // Both method and path must match exactly, so creating a record and reading the same collection
  // are counted apart.
  size_t requestsTo(const std::string& method, const std::string& path) {
    size_t n = 0;
    for (const auto& r : server.requests())
      if (r.method == method && r.path == path) ++n;
    return n;
  }
  size_t authRequests() { return requestsTo("POST", "/api/collections/users/auth-with-password"); }
  size_t createRequests() { return requestsTo("POST", "/api/collections/users/records"); }

  // Starts `task` and returns a flag that turns true when it has ended.
  std::shared_ptr<bool> start(Task<void> task) {
    // Shared between caller and coroutine, so the flag stays valid whichever of them ends first.
    auto done = std::make_shared<bool>(false);
    // The lambda captures nothing on purpose. Its parameters are kept in the coroutine's frame,
    // while captures would live in the lambda object, which is gone after this statement even
    // though the coroutine may still be suspended.
    spawn([](Task<void> t, std::shared_ptr<bool> flag) -> Task<void> {
      co_await std::move(t);
      *flag = true;
    }(std::move(task), done));
    // Already true here if the task ended without suspending. The test of a second press relies on
    // that.
    return done;
  }
};

// What a state told its page, in order.
struct Seen {
  // One entry per change signal, read from the state inside the handler, so the list holds the
  // values as they were at that moment.
  std::vector<std::pair<bool, std::string>> changes;  // busy, error message
  int done = 0;
};

using SignInStateTest = AuthState;

TEST_F(SignInStateTest, SignsInWithTrimmedTextsAndStaysBusyWhileThePageIsReplaced) {
  SignInState state(pb);
  Seen seen;
  state.signalChanged().connect([&] { seen.changes.emplace_back(state.busy(), state.errorMessage()); });
  state.signalSignedIn().connect([&] { ++seen.done; });

  auto done = start(state.signIn("  ann@example.com \t", " secret-pass-1  "));
  // Nothing has pumped the loop since start(), so busy must have been set before the task first
  // suspended.
  EXPECT_TRUE(state.busy()) << "busy as soon as the request starts";
  ASSERT_TRUE(pumpUntil([&] { return *done; }));

  EXPECT_EQ(seen.done, 1);
  // A single entry means busy was never cleared after success. A {false, ""} following it would
  // make the form usable again while the page is being replaced.
  EXPECT_EQ(seen.changes, (std::vector<std::pair<bool, std::string>>{{true, ""}}));
  EXPECT_TRUE(state.busy());
  EXPECT_TRUE(pb.authStore().isValid());
  EXPECT_EQ(pb.authStore().record()["id"], ann["id"]);
  ASSERT_EQ(authRequests(), 1u);
  // The sign-in is the last request logged. Its body shows that blanks and tabs are trimmed at
  // both ends, from the password as well as the name.
  auto body = json::parse(server.requests().back().body);
  EXPECT_EQ(body["identity"], "ann@example.com");
  EXPECT_EQ(body["password"], "secret-pass-1");
}

TEST_F(SignInStateTest, OnlyRefusedCredentialsReadAsAWrongPasswordAndAPressWhileBusySendsNothing) {
  std::string host = server.baseUrl().substr(std::string("http://").size());
  std::string unreachable = "Cannot reach the server at " + host + ".";
  struct Case {
    const char* what;
    const char* password;
    std::function<void(peers::PocketBaseStandIn&)> breakIt;
    std::string message;
  } cases[] = {
      {"wrong password", "wrong-pass", [](peers::PocketBaseStandIn&) {}, "Invalid username or password"},
      {"server error", "secret-pass-1", [](peers::PocketBaseStandIn& s) { s.failNext(1); },
       "The server had a problem (500). Try again later."},
      {"dropped connection", "secret-pass-1", [](peers::PocketBaseStandIn& s) { s.failNext(1, peers::Fault::DropConnection); },
       unreachable},
      {"backend down", "secret-pass-1", [](peers::PocketBaseStandIn& s) { s.setDown(true); }, unreachable},
      // A short wait for this case alone: on a busy machine a short limit could end a real answer.
      {"silent backend", "secret-pass-1",
       [this](peers::PocketBaseStandIn& s) {
         // Changes the client shared by all cases, so the loop has to put the limits back
         // afterwards. With 300 ms of allowed silence the hung request ends soon.
         pb.setLimits(HttpLimits{.connectMs = 10000, .inactivityMs = 300, .totalMs = 0});
         s.failNext(1, peers::Fault::Hang);
       },
       "The server did not answer. Check your connection and try again."},
  };
  // Read before any case runs, while the limits are still untouched.
  const HttpLimits shipped = pb.limits();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.clearRequests();
    // Faults are armed before the state exists and before any request, so the planned failure is
    // used up by the sign-in.
    c.breakIt(server);
    SignInState state(pb);
    Seen seen;
    state.signalChanged().connect([&] { seen.changes.emplace_back(state.busy(), state.errorMessage()); });
    state.signalSignedIn().connect([&] { ++seen.done; });

    auto done = start(state.signIn("ann@example.com", c.password));
    // Made while the first call still waits for its answer. It must return without suspending,
    // which is why its flag is checked with no pumping in between.
    auto again = start(state.signIn("ann@example.com", c.password));
    EXPECT_TRUE(*again) << "a second press while busy ends at once";
    ASSERT_TRUE(pumpUntil([&] { return *done; }));

    // Exactly two changes: busy with an empty message, then idle with the failure. The second
    // press must add no entry of its own.
    EXPECT_EQ(seen.changes, (std::vector<std::pair<bool, std::string>>{{true, ""}, {false, c.message}}));
    EXPECT_EQ(seen.done, 0);
    EXPECT_FALSE(pb.authStore().isValid());
    // One request covers both the second press and the failure itself: neither may lead to another
    // attempt. The count holds for the unreachable cases too.
    EXPECT_EQ(authRequests(), 1u);
    // Undoes both kinds of breakage for the next case. Each call changes nothing when its fault
    // was not used.
    server.setDown(false);
    pb.setLimits(shipped);
  }
}

TEST_F(SignInStateTest, TheSessionWatchSeesSignInsFromAnywhereAndEndsWithTheState) {
  int signedIn = 0;
  // Held by pointer so the test can destroy the state while the client and its auth store live on.
  auto state = std::make_unique<SignInState>(pb);
  state->signalSignedIn().connect([&] { ++signedIn; });

  // A sign-in that completes elsewhere (the sign-up page above) counts as well.
  blockOn(pb.collection("users").authWithPassword("ann@example.com", "secret-pass-1"));
  // The state's own signIn() was never called, so the signal can only come from watching the
  // client's session.
  EXPECT_EQ(signedIn, 1);
  pb.authStore().clear();
  EXPECT_EQ(signedIn, 1) << "a cleared session carries no user";

  // The store outlives the state. A watch left connected would run for a destroyed object at the
  // next sign-in, or raise the count to 2.
  state.reset();
  blockOn(pb.collection("users").authWithPassword("ann@example.com", "secret-pass-1"));
  EXPECT_EQ(signedIn, 1);
}

using SignUpStateTest = AuthState;

TEST_F(SignUpStateTest, FieldRulesGiveTheMessagesShownUnderTheFields) {
  std::string password = "pw-123456";
  // The rule gets a function, not a text, so it can fetch the password each time it is applied.
  auto confirm = SignUpState::confirmRule([&] { return password; });
  struct Case {
    TextRule rule;
    std::string text;
    // Empty means the text is accepted; otherwise the exact words shown under the field.
    Opt message;
  } cases[] = {
      {SignUpState::nameRule(), "", "Please enter your name"},
      {SignUpState::nameRule(), " \t", "Please enter your name"},
      {SignUpState::nameRule(), " Bo ", std::nullopt},
      {SignUpState::passwordRule(), "\t", "Please enter your password"},
      {SignUpState::emailRule(), "   ", "Please enter your email"},
      {SignUpState::emailRule(), " bo@example.com", "Please enter a valid email"},
      {SignUpState::emailRule(), "bo@example.com", std::nullopt},
      {confirm, " ", "Please confirm your password"},
      {confirm, "pw-123456 ", "Passwords do not match"},
      {confirm, "pw-654321", "Passwords do not match"},
      {confirm, "pw-123456", std::nullopt},
      {SignInState::usernameRule(), "  ", "Please enter your username"},
      {SignInState::passwordRule(), "", "Please enter your password"},
      {SignInState::usernameRule(), "ann", std::nullopt},
  };
  // The brackets make blanks visible in a failure, where an input such as "  " would otherwise
  // vanish.
  for (const auto& c : cases) EXPECT_EQ(c.rule(c.text), c.message) << "[" << c.text << "]";
  // The same rule object is used again after the change. Had it kept the first password, "changed"
  // would not match "pw-123456".
  password = "changed";
  EXPECT_EQ(confirm("changed"), std::nullopt) << "the confirmation is compared with the password as it reads now";
}

TEST_F(SignUpStateTest, TheAddressRuleAcceptsRealAddressesAndMatchesTheTextAsTyped) {
  struct Case {
    const char* email;
    bool valid;
  } cases[] = {
      // Accepted, each once refused by a last label of 2 to 4 characters or no "+".
      {"walk@korvel.local", true},
      {"a+tag@example.com", true},
      {"x@example.online", true},
      {"first.last@sub.example.co.uk", true},
      {"\xC3\xBC@ex\xC3\xA4mple.de", true},  // ü@exämple.de
      {"ann@example.travel", true},
      {"a-b_c.d@sub-1.example.info", true},
      // Refused.
      {"a@b.c", false},  // the last label is one character
      {"no-at.example.com", false},
      {"a@@b.com", false},
      {"a b@c.de", false},
      {" a@b.de", false},  // matched untrimmed
      {"a@-b.de", false},
      {"a@b..de", false},
      {"a@b.de\n", false},
      {"a\tb@c.de", false},
      {"@example.com", false},
      {"bo@localhost", false},
      {"ann@exa mple.com", false},
      {"ann@example-.com", false},
      {"ann@exa_mple.com", false},
      {"ann@.com", false},
      {"ann@example.com.", false},
      {"\xFF@example.com", false},  // not UTF-8
  };
  // Called directly, without a form rule around it, so a failure here concerns the address pattern
  // and not the choice of message.
  for (const auto& c : cases) EXPECT_EQ(looksLikeEmail(c.email), c.valid) << c.email;
  // The form says so in its words.
  auto rule = SignUpState::emailRule();
  EXPECT_EQ(rule("walk@korvel.local"), std::nullopt);
  EXPECT_EQ(rule("a@b.c"), std::optional<std::string>("Please enter a valid email"));
}

TEST_F(SignUpStateTest, TheMessageIsChosenFromTheFailureText) {
  // The field name found in the text picks the message. The third case names both fields and the
  // e-mail message wins; a text with neither, the empty one included, gets the general message.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {R"(ClientException: {"response":{"data":{"email":{"code":"validation_not_unique"}}}})", "Email already exists"},
      {R"(ClientException: {"response":{"data":{"username":{"code":"validation_not_unique"}}}})", "Username already taken"},
      {R"(ClientException: {"response":{"data":{"email":{},"username":{}}}})", "Email already exists"},
      {R"(ClientException: {"statusCode":0,"originalError":"Connection refused"})", "Failed to create account"},
      {"", "Failed to create account"},
  };
  for (const auto& c : cases) EXPECT_EQ(SignUpState::messageForFailure(c.text), c.message) << c.text;
}

TEST_F(SignUpStateTest, CreatesTheTrimmedAccountThenSignsInWithIt) {
  SignUpState state(pb);
  Seen seen;
  state.signalChanged().connect([&] { seen.changes.emplace_back(state.busy(), state.errorMessage()); });
  state.signalSignedUp().connect([&] { ++seen.done; });

  // Each argument carries blanks or a tab at one end or both, so the bodies checked below prove
  // trimming for all four. The inner blank of "Bo Brown" has to stay.
  auto done = start(state.signUp("  Bo Brown ", "bo.brown@mail.example.org ", " pw-1234567", " pw-1234567\t"));
  EXPECT_TRUE(state.busy());
  ASSERT_TRUE(pumpUntil([&] { return *done; }));

  EXPECT_EQ(seen.done, 1);
  EXPECT_EQ(seen.changes, (std::vector<std::pair<bool, std::string>>{{true, ""}}));
  auto reqs = server.requests();
  // Create, then sign in, and nothing else. The test stops here on another count, since reqs[0]
  // and reqs[1] are read next.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/api/collections/users/records");
  // Compares the whole object, so an extra or missing field fails as well as a wrong value.
  EXPECT_EQ(json::parse(reqs[0].body), (json{{"name", "Bo Brown"},
                                             {"email", "bo.brown@mail.example.org"},
                                             {"password", "pw-1234567"},
                                             {"passwordConfirm", "pw-1234567"}}));
  EXPECT_EQ(reqs[1].path, "/api/collections/users/auth-with-password");
  EXPECT_EQ(json::parse(reqs[1].body)["identity"], "bo.brown@mail.example.org");
  EXPECT_EQ(json::parse(reqs[1].body)["password"], "pw-1234567");
  EXPECT_TRUE(pb.authStore().isValid());
  EXPECT_EQ(pb.authStore().record()["email"], "bo.brown@mail.example.org");
}

TEST_F(SignUpStateTest, FailuresShowTheirMessageClearBusyAndKeepAnAccountAlreadyMade) {
  // Has to outlive the table below, whose message field only points into this string.
  std::string unreachable = "Cannot reach the server at " + server.baseUrl().substr(std::string("http://").size()) + ".";
  struct Case {
    const char* what;
    const char* email;
    std::function<void(peers::PocketBaseStandIn&)> before;
    // Breaks the backend once the create request has arrived (its answer is already decided).
    std::function<void(peers::PocketBaseStandIn&)> afterCreateArrived;
    const char* message;
    // Counts run on across the cases because they share one server. Ann alone makes 1, the two
    // failed creates leave it at 1, and the last case reaches 2 because its account stays although
    // the sign-in failed.
    size_t usersAfter;
  } cases[] = {
      {"address taken", "ann@example.com", nullptr, nullptr, "Email already exists", 1},
      {"server error", "bo@example.com", [](peers::PocketBaseStandIn& s) { s.failNext(1); }, nullptr,
       "The server had a problem (500). Try again later.", 1},
      {"sign-in after the create fails", "cy@example.com", nullptr, [](peers::PocketBaseStandIn& s) { s.setDown(true); },
       unreachable.c_str(), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.clearRequests();
    SignUpState state(pb);
    Seen seen;
    state.signalChanged().connect([&] { seen.changes.emplace_back(state.busy(), state.errorMessage()); });
    state.signalSignedUp().connect([&] { ++seen.done; });
    if (c.before) c.before(server);
    // Holding the answer for 50 ms leaves a gap between the arrival of the create request and its
    // reply, in which the backend can be taken down.
    if (c.afterCreateArrived) server.setDelayMs(50);

    auto done = start(state.signUp("Someone", c.email, "pw-1234567", "pw-1234567"));
    if (c.afterCreateArrived) {
      // Waits for the request to be logged, not answered. Going down any earlier would make the
      // create itself fail, and the account would not exist.
      ASSERT_TRUE(pumpUntil([&] { return createRequests() == 1; }));
      c.afterCreateArrived(server);
    }
    ASSERT_TRUE(pumpUntil([&] { return *done; }));

    // The last case passes through two requests but still gives only two changes: busy is not
    // dropped between the create and the sign-in.
    EXPECT_EQ(seen.changes, (std::vector<std::pair<bool, std::string>>{{true, ""}, {false, c.message}}));
    EXPECT_EQ(seen.done, 0);
    EXPECT_FALSE(pb.authStore().isValid());
    EXPECT_EQ(createRequests(), 1u);
    // The delay and the outage would otherwise carry over into the next case.
    server.setDown(false);
    server.setDelayMs(0);
    EXPECT_EQ(server.records("users").size(), c.usersAfter);
  }
}

TEST_F(AuthState, AStateClosedWhileItsRequestsAreOutReportsNothing) {
  // Both states, each closed while its first request is held by the backend.
  server.setDelayMs(2000);  // far longer than the test needs: the answers come only if not aborted
  int told = 0;
  auto signIn = std::make_unique<SignInState>(pb);
  signIn->signalChanged().connect([&] { ++told; });
  auto signUp = std::make_unique<SignUpState>(pb);
  signUp->signalChanged().connect([&] { ++told; });
  signUp->signalSignedUp().connect([&] { ++told; });

  auto inDone = start(signIn->signIn("ann@example.com", "secret-pass-1"));
  auto upDone = start(signUp->signUp("Cy", "cy@example.com", "pw-1234567", "pw-1234567"));
  // Each state has signalled once, before any pumping. This is the baseline that must not grow
  // after the states are closed.
  ASSERT_EQ(told, 2) << "each was busy";
  // Both requests must have reached the server first; otherwise the states would be closed before
  // there was anything to abort.
  ASSERT_TRUE(pumpUntil([&] { return server.requests().size() == 2; }));
  signIn.reset();
  signUp.reset();
  // The coroutines must still run to their end after their states are gone, without touching them.
  ASSERT_TRUE(pumpUntil([&] { return *inDone && *upDone; }));
  EXPECT_EQ(told, 2);
  // Their requests were aborted: neither sign-in took effect, and sign-up never went on to one.
  EXPECT_FALSE(pb.authStore().isValid());
  // The one request is the sign-in state's own. A sign-up that carried on after its create would
  // have made it two.
  EXPECT_EQ(authRequests(), 1u);
}

}  // namespace
}  // namespace korvel
