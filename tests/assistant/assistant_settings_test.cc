// The "Assistant" settings screen against the PocketBase and chat-completions stand-ins: the
// values kept under config.assistant (every other key left), the key in the secret store typed as
// dots, Test with the answer or the failure in plain words, and the key gone with the session.
#include <gtest/gtest.h>

#include "app/features/settings/ui/assistant_settings_page.h"
#include "peers/chat_stand_in/chat_stand_in.h"
#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/async.h"
#include "platform/router/navigator.h"
#include "platform/storage/preferences_store.h"
#include "platform/storage/secret_store.h"
#include "platform/widgets/message_bar.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_harness.h"

namespace korvel {
namespace {

using nlohmann::json;

// The record and the defaults are merged field by field. A missing config, a missing field or a
// value of the wrong type falls back to the default for that field, and the other field keeps what
// the record says.
TEST(AssistantSetupRead, RecordValuesComeBeforeTheDefaults) {
  AssistantSetup defaults{"http://127.0.0.1:9/v1/chat/completions", "env-model"};
  EXPECT_EQ(assistantSetupOf(json{{"id", "u"}}, defaults), defaults);
  EXPECT_EQ(assistantSetupOf(json{{"config", {{"assistant", {{"endpoint", "http://h/v1"}}}}}}, defaults),
            (AssistantSetup{"http://h/v1", "env-model"}));
  // The number 7 is no endpoint, so the default endpoint stands, while "m" from the same object is
  // still taken.
  EXPECT_EQ(assistantSetupOf(json{{"config", {{"assistant", {{"endpoint", 7}, {"model", "m"}}}}}}, defaults),
            (AssistantSetup{defaults.endpoint, "m"}));
  // A string where the object should be gives the defaults and must not throw.
  EXPECT_EQ(assistantSetupOf(json{{"config", {{"assistant", "x"}}}}, defaults), defaults);
}

// Members are built in this order and destroyed in reverse: pb needs the server's address and
// auth, and the pages held by nav use pb and secrets, so nav has to be declared after both.
struct AssistantSettingsUi : ::testing::Test {
  testing::TempDir dir;
  peers::PocketBaseStandIn server;
  peers::ChatStandIn chat;
  std::shared_ptr<AuthStore> auth = std::make_shared<AuthStore>();
  PocketBaseClient pb{server.baseUrl(), auth};
  FileSecretStore secrets{dir.file("secrets")};
  test::TestWindow window{1024, 700};
  MessageBarHost host;
  Navigator nav;
  json user;

  void SetUp() override {
    user = server.createUser("reader@example.org", "secret123", "Reader");
    // Two unrelated config keys are put in place before the sign-in, so a save that replaced
    // config as a whole would lose them and be noticed.
    user = server.patchRecord("users", user["id"], {{"config", {{"playback", {{"autoPlay", false}}}, {"theme", "dark"}}}});
    blockOn(pb.collection("users").authWithPassword("reader@example.org", "secret123"));
    host.add(nav);
    nav.show();
    nav.push(std::make_unique<WidgetPage>(Gtk::manage(new Gtk::Label("beneath")), "Beneath"),
             PushOptions{Presentation::Page, false});
    window.showContent(host);
  }
  AssistantSettingsPage& open() {
    AssistantSettingsState::Options options;
    options.secrets = &secrets;
    // With empty defaults, values seen in a reopened page can come only from the record.
    options.defaults = {"", ""};
    auto& page = nav.push(std::make_unique<AssistantSettingsPage>(std::make_unique<AssistantSettingsState>(pb, options)));
    test::settle();
    // The navigator takes ownership of the page, so the returned reference must not be used after
    // that page is popped. The cast throws if the page has another type.
    return dynamic_cast<AssistantSettingsPage&>(page);
  }
  json storedConfig() { return (*server.record("users", user["id"]))["config"]; }
  // The method shares its name with the namespace, but a name before :: is looked up among
  // namespaces and types, so test::click still finds the helper. EXPECT is used because ASSERT
  // cannot return from a function with a result.
  std::string test(AssistantSettingsPage& page) {
    EXPECT_TRUE(test::click(page.testButton()));
    EXPECT_TRUE(test::pumpUntil([&] { return !page.state().testing() && !page.testText().empty(); }, 20000));
    return page.testText();
  }
};

TEST_F(AssistantSettingsUi, SavesTheEndpointAndModelInTheRecordAndTheKeyAsASecret) {
  auto& page = open();
  EXPECT_FALSE(page.keyField().get_visibility()) << "the key is typed as dots";
  // The added blanks must be gone from the stored value, which is compared with the bare endpoint
  // below.
  page.endpointField().set_text("  " + chat.endpoint() + " ");
  page.modelField().set_text("tiny");
  page.keyField().set_text("k-123");
  ASSERT_TRUE(test::click(page.saveButton()));
  // The record and the key go to different stores, so the wait covers both the end of the save and
  // the key being known.
  ASSERT_TRUE(test::pumpUntil([&] { return !page.state().saving() && page.state().hasKey(); }, 10000));
  json config = storedConfig();
  // Comparing the whole object also catches an extra field beside the endpoint and model.
  EXPECT_EQ(config["assistant"], (json{{"endpoint", chat.endpoint()}, {"model", "tiny"}}));
  EXPECT_EQ(config["playback"], (json{{"autoPlay", false}})) << "the other keys stay as they were";
  EXPECT_EQ(config["theme"], "dark");
  EXPECT_EQ(blockOn(secrets.lookup(kAssistantKeySecret)), std::optional<std::string>("k-123"));
  EXPECT_EQ(page.keyField().get_text(), "") << "the key is never shown again";
  EXPECT_EQ(std::string(config.dump()).find("k-123"), std::string::npos) << "never in the record";
  test::saveScreenshot(window, test::artifactPath("assistant_settings.png"));

  // Reopened, the saved values show and a key is known to be stored.
  nav.pop();
  auto& again = open();
  EXPECT_EQ(again.endpointField().get_text(), chat.endpoint());
  EXPECT_EQ(again.modelField().get_text(), "tiny");
  // Whether a key is stored may become known after the page opens, so it is polled rather than
  // read once.
  ASSERT_TRUE(test::pumpUntil([&] { return again.state().hasKey(); }));
  ASSERT_TRUE(test::click(again.removeKeyButton()));
  ASSERT_TRUE(test::pumpUntil([&] { return !again.state().hasKey() && !again.state().saving(); }, 10000));
  // Accepts either an absent secret or an empty one as removed.
  EXPECT_EQ(blockOn(secrets.lookup(kAssistantKeySecret)).value_or(""), "");
}

TEST_F(AssistantSettingsUi, TestAnswersOrSaysWhatWentWrongInPlainWords) {
  auto& page = open();
  // The two pieces have to be joined to give the "OK" in the third case's result.
  chat.setScript({"O", "K"});
  chat.requireKey("right");
  struct Case {
    std::string endpoint, key;
    std::function<void()> before;
    std::string result;
  } cases[] = {
      {"", "", [] {}, "Enter the endpoint first."},
      {"file:///etc/passwd", "", [] {}, "The endpoint must be an http:// or https:// address."},
      {chat.endpoint(), "right", [] {}, "The endpoint answered: OK"},
      {chat.endpoint(), "wrong", [] {}, "The endpoint refused the API key (401). Check the key."},
      {chat.baseUrl() + "/v1/nothing", "right", [] {},
       "There is no chat-completions endpoint at that address (404). Check the URL."},
      {chat.endpoint(), "right", [this] { chat.setFailure(500, "{}"); },
       "The endpoint had a problem of its own (500). Try again later."},
      {"http://127.0.0.1:1/v1/chat/completions", "", [] {}, "Cannot reach the server at 127.0.0.1:1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint + " " + c.key);
    c.before();
    // Both fields are overwritten for each case, so nothing typed for the previous one is carried
    // along.
    page.endpointField().set_text(c.endpoint);
    page.keyField().set_text(c.key);
    EXPECT_EQ(test(page), c.result);
  }
  auto& seen = chat.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().authorization, "Bearer right");
  EXPECT_FALSE(server.record("users", user["id"])->value("config", json::object()).contains("assistant"))
      << "Test saves nothing";
}

// The key is kept with the session's own secrets, so signing out (which clears them) clears it.
TEST_F(AssistantSettingsUi, TheKeyGoesWithTheSessionAtSignOut) {
  // This store gets a secrets file separate from the fixture's, and owns it; the test reaches it
  // through prefs->secrets().
  auto prefs = blockOn(PreferencesStore::open(dir.file("prefs.json"), std::make_unique<FileSecretStore>(dir.file("session-secrets"))));
  ASSERT_TRUE(prefs->secrets());
  blockOn(prefs->secrets()->store(kAssistantKeySecret, "k-1"));
  blockOn(prefs->clear());
  EXPECT_EQ(blockOn(prefs->secrets()->lookup(kAssistantKeySecret)).value_or(""), "");
}

}  // namespace
}  // namespace korvel
