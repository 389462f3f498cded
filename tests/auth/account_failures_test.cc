// The password dialog and the profile screen's model against a backend that refuses, fails or
// goes quiet: each shows its prefix and plain words, never the raw reply.
#include <gtest/gtest.h>

#include <memory>

#include "app/features/settings/change_password_state.h"
#include "app/features/settings/profile_state.h"
#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/core/async.h"

namespace korvel {
namespace {

using nlohmann::json;

struct AccountFailures : ::testing::Test {
  static void SetUpTestSuite() { g_unsetenv("DISPLAY"); }

  peers::PocketBaseStandIn server;
  json ann = server.createUser("ann@example.com", "secret-pass-1", "Ann");
  PocketBaseClient pb{server.baseUrl(), std::make_shared<AuthStore>()};

  void SetUp() override { blockOn(pb.collection("users").authWithPassword("ann@example.com", "secret-pass-1")); }

  size_t updates() {
    size_t n = 0;
    for (const auto& r : server.requests()) n += r.method == "PATCH";
    return n;
  }
  // Cuts off the scheme, because the messages name the server by host and port alone.
  std::string host() const { return server.baseUrl().substr(std::string("http://").size()); }
};

TEST_F(AccountFailures, ThePasswordDialogSaysWhatWentWrong) {
  struct Case {
    const char* what;
    const char* current;
    std::function<void()> breakIt;
    std::string message;
  } cases[] = {
      {"wrong current password", "not-my-password", [] {}, "Error: Invalid username or password"},
      {"server error", "secret-pass-1", [this] { server.failNext(1); },
       "Error: The server had a problem (500). Try again later."},
      {"backend down", "secret-pass-1", [this] { server.setDown(true); },
       "Error: Cannot reach the server at " + host() + "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the sign-in from SetUp and the previous case's traffic, so updates() counts this case
    // alone.
    server.clearRequests();
    ChangePasswordState state(pb);
    std::vector<std::string> failures;
    int done = 0;
    state.signalFailed().connect([&](std::string text) { failures.push_back(std::move(text)); });
    state.signalDone().connect([&] { ++done; });
    // Armed last, so that the one planned failure falls on the first request change() makes.
    c.breakIt();
    blockOn(state.change(c.current, "new-pass-123", "new-pass-123"));
    server.setDown(false);
    // Comparing the whole list also fails on a missing or repeated message.
    EXPECT_EQ(failures, std::vector<std::string>{c.message});
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(state.busy());
    EXPECT_EQ(updates(), 0u) << "nothing is changed without the current password proved";
  }
}

TEST_F(AccountFailures, TheProfileSaysWhyItCannotLoad) {
  struct Case {
    const char* what;
    std::function<void()> breakIt;
    std::string message;
  } cases[] = {
      {"server error", [this] { server.failNext(1); }, "Error loading profile: The server had a problem (500). Try again later."},
      {"backend down", [this] { server.setDown(true); }, "Error loading profile: Cannot reach the server at " + host() + "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProfileState state(pb);
    std::vector<std::pair<std::string, ProfileMessageKind>> messages;
    state.signalMessage().connect([&](std::string text, ProfileMessageKind kind) { messages.emplace_back(text, kind); });
    c.breakIt();
    blockOn(state.load());
    server.setDown(false);
    // Must stop the test here: the next lines index messages[0].
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, c.message);
    EXPECT_EQ(messages[0].second, ProfileMessageKind::Error);
  }
}

}  // namespace
}  // namespace korvel
