// E-mail letter case against servers that match addresses as their index says, and the
// "Forgot password?" request. Real backend client, PocketBase stand-ins built from the schema.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "app/features/auth/forgot_password_state.h"
#include "app/features/auth/sign_in_state.h"
#include "app/features/auth/sign_up_state.h"
#include "app/features/settings/profile_state.h"
#include "peers/pocketbase/pb_collections.h"
#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/core/async.h"
#include "tests/support/temp_dir.h"

namespace korvel {
namespace {

using nlohmann::json;
using peers::PocketBaseStandIn;

// A stand-in whose users' e-mail index matches letter case exactly (no COLLATE NOCASE).
std::unique_ptr<PocketBaseStandIn> exactCaseServer(const std::string& dir) {
  // Starts from the standard schema, so the e-mail index is the only difference between the two
  // kinds of server.
  std::ifstream in(peers::pb::Schema::standardPath());
  json schema = json::parse(in);
  for (auto& c : schema)
    if (c["name"] == "users")
      for (auto& sql : c["indexes"]) {
        std::string text = sql;
        // Touches only the index whose text names idx_email; any other keeps its collation. The 15
        // characters erased are " COLLATE NOCASE" with its leading blank.
        if (auto at = text.find(" COLLATE NOCASE"); at != std::string::npos && text.find("idx_email") != std::string::npos)
          sql = text.erase(at, 15);
      }
  std::string path = dir + "/schema.json";
  std::ofstream(path) << schema.dump();
  PocketBaseStandIn::Options o;
  o.schemaPath = path;
  return std::make_unique<PocketBaseStandIn>(o);
}

// Returns one field from the body of the first logged POST whose path ends in pathEnd. As the
// oldest match wins, callers use a new server or clear the log between cases. The size test comes
// first because the subtraction is unsigned and would wrap for a shorter path.
std::string sentBody(PocketBaseStandIn& server, const std::string& pathEnd, const char* key) {
  for (const auto& r : server.requests())
    if (r.method == "POST" && r.path.size() >= pathEnd.size() &&
        r.path.compare(r.path.size() - pathEnd.size(), pathEnd.size(), pathEnd) == 0)
      return json::parse(r.body).value(key, "");
  // Also what a matching body without the key gives, so a missing request and a missing field look
  // the same to the caller.
  return "";
}

TEST(EmailCase, TheDomainIsLowerCasedAndTheLocalPartKept) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Ann.Smith@Example.COM", "Ann.Smith@example.com"},
      {"ann@example.com", "ann@example.com"},
      {"\"a@b\"@Mail.Example.Org", "\"a@b\"@mail.example.org"},  // after the last "@"
      {"AnnSmith", "AnnSmith"},                                  // a username stays as typed
      {"", ""},
      {"Ann@", "Ann@"},
  };
  // The split is at the last "@": in "a@b"@Mail.Example.Org the quoted part is left alone and only
  // Mail.Example.Org is lowered. With no "@", or nothing after it, the text comes back unchanged.
  for (const auto& c : cases) EXPECT_EQ(withLowerCaseDomain(c.text), c.expected) << c.text;
}

// Holds only a directory for the altered schema. The tests create their own servers, since the
// index has to be chosen before a server starts.
struct Accounts : ::testing::Test {
  static void SetUpTestSuite() { g_unsetenv("DISPLAY"); }
  testing::TempDir dir;
};

TEST_F(Accounts, SignInWorksBothWaysWhateverTheServersIndexSays) {
  struct Case {
    const char* what;
    bool noCaseIndex;
    const char* identity;
    bool signsIn;
  } cases[] = {
      // The shipped schema ignores case, so any letter case signs in.
      {"shipped schema, upper-case domain", true, "ann@EXAMPLE.com", true},
      {"shipped schema, upper-case local part", true, "ANN@example.com", true},
      // A server matching exactly: the domain's case no longer matters, as the client lowers it;
      // the local part is the server's to match.
      {"exact server, upper-case domain", false, "ann@EXAMPLE.com", true},
      {"exact server, upper-case local part", false, "ANN@example.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new server for each case keeps accounts and logged requests apart, which sentBody() needs
    // as it takes the first match.
    auto server = c.noCaseIndex ? std::make_unique<PocketBaseStandIn>() : exactCaseServer(dir.path());
    server->createUser("ann@example.com", "secret-pass-1");
    PocketBaseClient pb(server->baseUrl(), std::make_shared<AuthStore>());
    SignInState state(pb);
    blockOn(state.signIn(c.identity, "secret-pass-1"));
    EXPECT_EQ(pb.authStore().isValid(), c.signsIn);
    if (!c.signsIn) EXPECT_EQ(state.errorMessage(), "Invalid username or password");
    std::string sent = sentBody(*server, "/auth-with-password", "identity");
    // Checked for both kinds of server, which shows that the client lowers the domain and does not
    // leave it to the index. An identity with no "@" would make substr throw and fail the test.
    EXPECT_EQ(sent.substr(sent.find('@')), "@example.com") << sent;
  }
}

TEST_F(Accounts, ASignUpWithAnUpperCaseDomainMakesNoSecondAccount) {
  for (bool noCaseIndex : {true, false}) {
    SCOPED_TRACE(noCaseIndex ? "shipped schema" : "exact server");
    auto server = noCaseIndex ? std::make_unique<PocketBaseStandIn>() : exactCaseServer(dir.path());
    PocketBaseClient pb(server->baseUrl(), std::make_shared<AuthStore>());
    {
      // The inner scope destroys the first state before the session is cleared and the second
      // sign-up begins.
      SignUpState state(pb);
      blockOn(state.signUp("Bo", "Bo@Mail.Example.ORG", "pw-1234567", "pw-1234567"));
      ASSERT_TRUE(pb.authStore().isValid()) << state.errorMessage();
      EXPECT_EQ(server->records("users")[0]["email"], "Bo@mail.example.org");
    }
    pb.authStore().clear();
    SignUpState again(pb);
    blockOn(again.signUp("Bo", "Bo@mail.EXAMPLE.org", "pw-1234567", "pw-1234567"));
    EXPECT_EQ(again.errorMessage(), "Email already exists");
    EXPECT_EQ(server->records("users").size(), 1u);
  }
}

TEST_F(Accounts, ANewAddressInTheProfileGoesOutWithItsDomainLowerCased) {
  PocketBaseStandIn server;
  server.createUser("ann@example.com", "secret-pass-1", "Ann");
  PocketBaseClient pb(server.baseUrl(), std::make_shared<AuthStore>());
  blockOn(pb.collection("users").authWithPassword("ann@example.com", "secret-pass-1"));
  ProfileState state(pb);
  blockOn(state.load());
  // Connected after load() has finished, so the single message expected below belongs to save().
  std::vector<std::string> messages;
  state.signalMessage().connect([&](std::string text, ProfileMessageKind) { messages.push_back(text); });
  // The name is the one already stored; only the address is new. Its local part "Ann.New" must
  // keep its capitals.
  blockOn(state.save("Ann", "Ann.New@Example.ORG"));
  EXPECT_EQ(sentBody(server, "/request-email-change", "newEmail"), "Ann.New@example.org");
  ASSERT_EQ(messages.size(), 1u);
  // The message names the address as it was sent, not as it was typed.
  EXPECT_EQ(messages[0], "Profile updated successfully. Confirm Ann.New@example.org from the message sent to it");
}

TEST_F(Accounts, ForgotPasswordAsksTheServerAndSaysTheSameForAnyAddress) {
  PocketBaseStandIn server;
  server.createUser("ann@example.com", "secret-pass-1");
  PocketBaseClient pb(server.baseUrl(), std::make_shared<AuthStore>());
  // One address with an account, typed with blanks and an upper-case domain, and one without.
  // Everything the state reports must be equal for both, so the page does not reveal who has an
  // account.
  for (const char* address : {" ann@EXAMPLE.com ", "nobody@example.com"}) {
    SCOPED_TRACE(address);
    server.clearRequests();
    ForgotPasswordState state(pb);
    std::vector<bool> busy;
    state.signalChanged().connect([&] { busy.push_back(state.busy()); });
    blockOn(state.send(address));
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    EXPECT_TRUE(state.sent());
    EXPECT_EQ(state.message(), "If an account exists for that address, we sent a link to reset the password.");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/api/collections/users/request-password-reset");
    std::string sent = sentBody(server, "/request-password-reset", "email");
    EXPECT_EQ(sent, std::string(address) == "nobody@example.com" ? "nobody@example.com" : "ann@example.com");
  }

  // A new state, because sent() is already true on the ones used above.
  ForgotPasswordState failing(pb);
  server.failNext(1);
  blockOn(failing.send("ann@example.com"));
  EXPECT_FALSE(failing.sent());
  // A server failure is reported openly, since it says nothing about whether the address has an
  // account.
  EXPECT_EQ(failing.message(), "Error: The server had a problem (500). Try again later.");
  EXPECT_FALSE(failing.busy());

  EXPECT_EQ(ForgotPasswordState::emailRule()(" "), "Please enter your email");
  EXPECT_EQ(ForgotPasswordState::emailRule()("ann"), "Please enter a valid email");
  EXPECT_EQ(ForgotPasswordState::emailRule()(" ann@example.com "), std::nullopt);
}

}  // namespace
}  // namespace korvel
