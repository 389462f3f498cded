// The settings tab as the user's account, in the running app against the PocketBase stand-in:
// the entries and their sub-screens on the tab's own stack, the profile, the avatar, the
// password change and sign-out.
#include <gtest/gtest.h>
#include <glib/gstdio.h>

#include <filesystem>
#include <fstream>

#include "app/engine/app_engine.h"
#include "app/features/settings/ui/change_dialog.h"
#include "app/features/settings/ui/profile_screen.h"
#include "app/features/settings/user_profile.h"
#include "app/features/settings/widgets/profile_button.h"
#include "app/features/watch_history/base_watch_history.h"
#include "app/pages/more_container.h"
#include "app/routes.h"
#include "platform/plugins/file_selector_plugin.h"
#include "platform/widgets/message_bar.h"
#include "tests/app_ui/app_ui_fixture.h"

namespace korvel::appui {
namespace {

// The fixture for the signed-in user. SetUp creates the account before the app exists, and
// startOnSettings then starts the app as that user and waits for the settings page. The helpers
// search the page on top of the current navigator, so they follow the test from screen to screen.
struct Account : AppUi {
  json user;
  const std::string password = "first-password";

  void SetUp() override {
    AppUi::SetUp();
    // No "name": the record as a sign-up that left it out stores it.
    user = server->createUser("ann@example.com", password);
  }
  // Returns void because the ASSERT macros leave the function they stand in with a plain return.
  // Each test calls this first, since the router and the session belong to the started app.
  void startOnSettings(KorvelApp::Options options = {}) {
    start(options, &user);
    ASSERT_TRUE(router().go("/settings"));
    ASSERT_TRUE(waitForPage("MoreContainer"));
  }
  // Looked up anew on each call, because every push or pop changes which page is on top.
  Page& top() { return *router().currentNavigator().top(); }
  // True only when the button exists, the click lands and the named page appears. Wrapped in
  // ASSERT_TRUE, a failed step stops the test before it searches the wrong page.
  bool open(const std::string& item, const std::string& page) {
    auto* button = test::findAs<Gtk::Button>(top(), item, true);
    return button && test::click(*button) && waitForPage(page);
  }
  // Only clicks; it does not wait for the previous page. Callers follow it with waitForPage before
  // they look at top() again.
  bool back() {
    auto* button = test::findAs<Gtk::Button>(top(), "Back", true);
    return button && test::click(*button);
  }
  // An empty string stands for both no message host and a bar that is not showing, so a test can
  // poll this without a null check.
  std::string message() {
    auto* host = MessageBarHost::of(top());
    return host && host->showing() ? host->text() : "";
  }
  // Matches the start of the text, so the variable rest can be checked separately. A bar still
  // showing from an earlier step satisfies it at once, so steps that expect the same prefix twice
  // hide the bar in between.
  bool waitForMessage(const std::string& prefix) {
    return test::pumpUntil([&] { return message().rfind(prefix, 0) == 0; }, 5000);
  }
  // Counts logged requests whose path contains pathPart; an empty method matches every method. The
  // count runs from the last clearRequests, so ("PATCH", "/records/") gives the record updates
  // since then.
  int requestsTo(const std::string& method, const std::string& pathPart) {
    int n = 0;
    for (const auto& r : server->requests()) n += (method.empty() || r.method == method) && r.path.find(pathPart) != std::string::npos;
    return n;
  }
  std::string profileTitle() {
    auto* label = test::findAs<Gtk::Label>(top(), "profile-title", true);
    return label ? std::string(label->get_text()) : "<none>";
  }
  // The file picker answers with `path` (empty: cancelled).
  void pickerAnswers(std::string path) {
    // Must be set before the click that opens the picker. The path is captured by value because
    // the handler runs after this function has returned.
    host->channel(plugins::kFileSelectorChannel)
        .setHandler([path](const std::string& method, const json&) -> Task<json> {
          // EXPECT rather than ASSERT: ASSERT expands to a plain return, which a coroutine may not
          // contain.
          EXPECT_EQ(method, "openFile");
          co_return path.empty() ? json(nullptr) : json(path);
        });
  }
};

TEST_F(Account, TheSettingsTabLeadsToEveryAccountScreenOnItsOwnStack) {
  startOnSettings();
  // Without a name the title starts with a space.
  EXPECT_EQ(profileTitle(), " (ann@example.com)");
  for (const char* text : {"My Account", "Account", "Manage your profile and preferences", "My Connections",
                           "Settings", "Playback Settings", "Configure your playback preferences", "Logout",
                           "View and edit profile"})
    EXPECT_TRUE(test::showsText(top(), text)) << text;
  screenshot("account_more_container.png");

  // The connection list from the settings tab, on its own stack too.
  ASSERT_TRUE(open("My Connections", "ConnectionsPage"));
  // A navigator other than the root one means the page was pushed inside the tab.
  EXPECT_NE(&router().currentNavigator(), &router().rootNavigator());
  EXPECT_TRUE(test::findByName(top(), "New connection", true));
  ASSERT_TRUE(back());
  ASSERT_TRUE(waitForPage("MoreContainer"));

  ASSERT_TRUE(open("My Account", "AccountScreen"));
  // Pushed on the Settings tab's stack: the shell and its tab bar stay.
  EXPECT_EQ(&router().currentNavigator(), Navigator::of(top()));
  EXPECT_NE(&router().currentNavigator(), &router().rootNavigator());
  for (const char* text : {"ACCOUNT SETTINGS", "Email Settings", "Password and security settings", "Notifications"})
    EXPECT_TRUE(test::showsText(top(), text)) << text;
  EXPECT_EQ(profileTitle(), " (ann@example.com)");
  screenshot("account_screen.png");

  // Switches start on; a flip is kept in the user's record under its own key of "config", beside
  // "playback", and is what the screen shows when it opens again.
  server->patchRecord("users", user["id"], {{"config", {{"playback", {{"autoPlay", false}, {"playbackSpeed", 1.5}}}}}});
  // One row per screen of switches: the button to press, the page it opens, the switch to flip,
  // and the section and key of "config" where that flip must land. The list in switches begins
  // with the flipped one and needs at least two entries, since the second is checked as the
  // untouched neighbour.
  struct Case {
    const char *item, *page, *first, *section, *key;
    std::vector<const char*> switches;
  } screens[] = {
      {"Email Settings", "EmailSettingsScreen", "Marketing Emails", "email", "marketing",
       {"Marketing Emails", "Newsletters", "Account Alerts"}},
      {"Notifications", "NotificationsScreen", "Push Notifications", "notifications", "push", {"Push Notifications", "Sound"}},
  };
  // For Email Settings the round flips "Marketing Emails", waits until config.email.marketing is
  // false on the server, then leaves and reopens the screen. There "Marketing Emails" must be off
  // and "Newsletters" still on.
  for (const auto& c : screens) {
    ASSERT_TRUE(open(c.item, c.page));
    for (const char* name : c.switches) {
      auto* s = test::findAs<Gtk::Switch>(top(), name, true);
      ASSERT_TRUE(s) << name;
      EXPECT_TRUE(s->get_active()) << name;
    }
    EXPECT_FALSE(test::findAs<Gtk::Switch>(top(), "Vibration", true)) << "nothing to vibrate on a desktop";
    ASSERT_TRUE(test::click(*test::findAs<Gtk::Switch>(top(), c.first, true)));
    EXPECT_FALSE(test::findAs<Gtk::Switch>(top(), c.first, true)->get_active());
    screenshot(std::string("account_") + c.page + ".png");
    // The switch changes at once but the save arrives later, so the record is polled. The section
    // is tested before its key because "config" starts with nothing but "playback".
    ASSERT_TRUE(test::pumpUntil([&] {
      auto stored = server->record("users", user["id"]);
      return stored && (*stored)["config"].contains(c.section) && (*stored)["config"][c.section][c.key] == false;
    })) << c.page;
    ASSERT_TRUE(back());
    ASSERT_TRUE(waitForPage("AccountScreen"));
    ASSERT_TRUE(open(c.item, c.page));
    EXPECT_FALSE(test::findAs<Gtk::Switch>(top(), c.first, true)->get_active()) << c.page << " forgot the choice";
    EXPECT_TRUE(test::findAs<Gtk::Switch>(top(), c.switches[1], true)->get_active()) << c.page;
    ASSERT_TRUE(back());
    ASSERT_TRUE(waitForPage("AccountScreen"));
  }
  // Read again after both screens have saved, so a save that replaced the whole "config" would
  // show up as a lost section.
  auto stored = *server->record("users", user["id"]);
  EXPECT_EQ(stored["config"]["playback"], (json{{"autoPlay", false}, {"playbackSpeed", 1.5}})) << "playback keeps its own keys";
  // One flip stores the whole section: the untouched switches are written with their default of
  // true next to the changed key.
  EXPECT_EQ(stored["config"]["email"], (json{{"marketing", false}, {"newsletters", true}, {"accountAlerts", true}}));
  EXPECT_EQ(stored["config"]["notifications"], (json{{"push", false}, {"sound", true}}));
  // A baseline instead of a cleared log: the count after the security screen must equal this one.
  int saves = requestsTo("", "/collections/users/");

  ASSERT_TRUE(open("Security", "SecurityScreen"));
  EXPECT_TRUE(test::showsText(top(), "Update your account password"));
  for (const char* soon : {"Two-Factor Authentication", "Login History"}) {
    auto* item = test::findAs<Gtk::Button>(top(), soon, true);
    ASSERT_TRUE(item) << soon;
    // These entries are visible but disabled, so they cannot be clicked.
    EXPECT_FALSE(item->is_sensitive()) << soon;
  }
  screenshot("account_security.png");
  EXPECT_EQ(requestsTo("", "/collections/users/"), saves);  // the security screen talks to no one
}

// Walks one profile screen through three saves: an empty name that is refused, a name alone, and a
// new address.
TEST_F(Account, TheProfileLoadsSavesTheNameAndAsksForAnAddressChange) {
  startOnSettings();
  ASSERT_TRUE(open("ProfileButton", "ProfileScreen"));
  auto* screen = shownAs<ProfileScreen>();
  // The record is fetched after the page appears, so the texts and buttons are checked only once
  // loading ends.
  ASSERT_TRUE(test::pumpUntil([&] { return !screen->state().loading(); }));
  EXPECT_TRUE(test::showsText(*screen, "ann@example.com"));
  // Edit and Save mark the two modes: outside editing only Edit is there.
  EXPECT_TRUE(test::findByName(*screen, "Edit", true));
  EXPECT_FALSE(test::findByName(*screen, "Save", true));
  screenshot("account_profile.png");

  ASSERT_TRUE(test::click(*test::findAs<Gtk::Button>(*screen, "Edit", true)));
  // The entries are looked up after Edit has been pressed. The email pointer is used again in the
  // second edit, so the test relies on that widget surviving the return to view mode.
  auto* name = test::findAs<Gtk::Entry>(*screen, "Full Name", true);
  auto* email = test::findAs<Gtk::Entry>(*screen, "Email", true);
  ASSERT_TRUE(name && email);
  EXPECT_EQ(name->get_text(), "");
  EXPECT_EQ(email->get_text(), "ann@example.com");
  // From here the log holds only what the save attempts send.
  server->clearRequests();
  ASSERT_TRUE(test::click(*test::findAs<Gtk::Button>(*screen, "Save", true)));
  EXPECT_TRUE(test::showsText(*screen, "Please enter Full Name"));
  // A request that must not happen cannot be waited for, so the loop runs briefly to give a
  // wrongly sent one time to reach the log.
  test::pumpFor(100);
  EXPECT_EQ(requestsTo("", "/collections/users/"), 0);
  screenshot("account_profile_editing.png");

  // The address unchanged: only the name goes out, and the header follows it.
  ASSERT_TRUE(test::typeText(*name, "Ann Lee"));
  ASSERT_TRUE(test::click(*test::findAs<Gtk::Button>(*screen, "Save", true)));
  ASSERT_TRUE(waitForMessage("Profile updated successfully"));
  EXPECT_EQ(message(), "Profile updated successfully");
  EXPECT_FALSE(screen->state().editing());
  // Exactly one, although Save was pressed twice since the log was cleared: the refused attempt
  // sent nothing. The count comes before the loop, which would pass without checking anything if
  // there were no PATCH.
  ASSERT_EQ(requestsTo("PATCH", "/records/"), 1);
  for (const auto& r : server->requests())
    if (r.method == "PATCH") EXPECT_EQ(json::parse(r.body), (json{{"name", "Ann Lee"}}));
  EXPECT_EQ(server->record("users", user["id"])->at("name"), "Ann Lee");
  // The session keeps its own copy of the record, which has to follow the server's.
  EXPECT_EQ(recordString(session().record(), "name"), "Ann Lee");

  // A new address goes through the change request; the stored one stays until it is confirmed.
  MessageBarHost::of(top())->hideMessage();
  // With the old bar hidden and the log empty, the message and requests below can only come from
  // the second save.
  server->clearRequests();
  ASSERT_TRUE(test::click(*test::findAs<Gtk::Button>(*screen, "Edit", true)));
  email->set_text("ann@new.example.com");
  ASSERT_TRUE(test::click(*test::findAs<Gtk::Button>(*screen, "Save", true)));
  ASSERT_TRUE(waitForMessage("Profile updated successfully")) << message();
  EXPECT_NE(message().find("ann@new.example.com"), std::string::npos) << message();
  ASSERT_EQ(requestsTo("POST", "/request-email-change"), 1);
  // The new address may travel only in the POST. A PATCH is tolerated here as long as it does not
  // carry "email".
  for (const auto& r : server->requests()) {
    if (r.method == "POST") EXPECT_EQ(json::parse(r.body), (json{{"newEmail", "ann@new.example.com"}}));
    if (r.method == "PATCH") EXPECT_FALSE(json::parse(r.body).contains("email"));
  }
  EXPECT_EQ(server->record("users", user["id"])->at("email"), "ann@example.com");

  ASSERT_TRUE(back());
  ASSERT_TRUE(waitForPage("MoreContainer"));
  // The new name appears beside the old address, since the change is still unconfirmed.
  EXPECT_EQ(profileTitle(), "Ann Lee (ann@example.com)");
}

TEST_F(Account, AnAvatarIsCheckedBeforeItIsReadAndTheServersRefusalIsShown) {
  startOnSettings();
  ASSERT_TRUE(open("ProfileButton", "ProfileScreen"));
  auto* screen = shownAs<ProfileScreen>();
  ASSERT_TRUE(test::pumpUntil([&] { return !screen->state().loading(); }));
  auto* avatar = test::findAs<Gtk::Button>(*screen, "Avatar", true);
  ASSERT_TRUE(avatar);

  // Text under a .png name, so a check by extension would let it through and only a look at the
  // content can refuse it.
  std::string words = dir.file("notes.png");
  testing::writeFile(words, "only words in here\n");
  // Larger than the limit without writing its bytes: a sparse file.
  std::string huge = dir.file("huge.png");
  { std::ofstream(huge, std::ios::binary).close(); }
  // One byte over, the smallest size that must be refused. resize_file needs an existing file,
  // which is why an empty one is created first.
  std::filesystem::resize_file(huge, kAvatarMaxBytes + 1);
  std::string png = dir.file("me.png");
  auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 64, 64);
  pixbuf->fill(0x3f7fbfff);
  pixbuf->save(png, "png");

  // The patches count tells who decided: the text file is sent and the server refuses it (1), the
  // huge file is stopped in the app (0), and the picture is sent and accepted (1). The picture
  // stays last because the checks after the loop read the requests of the final round.
  struct Case {
    const char* name;
    std::string path;
    const char* shown;  // the message starts with this and contains `detail`
    const char* detail;
    int patches;
  } cases[] = {
      {"not a picture", words, "Error uploading avatar: ", "mime type must be one of", 1},
      {"over the limit", huge, "Error uploading avatar: ", "The maximum allowed file size is 5242880 bytes.", 0},
      {"a picture", png, "Avatar updated successfully", "", 1},
  };
  for (const auto& c : cases) {
    // Cleared per round so that each count belongs to one file.
    server->clearRequests();
    pickerAnswers(c.path);
    ASSERT_TRUE(test::click(*avatar)) << c.name;
    ASSERT_TRUE(waitForMessage(c.shown)) << c.name << ": " << message();
    // An empty detail is found at position 0, so the success row passes this check on its prefix
    // alone.
    EXPECT_NE(message().find(c.detail), std::string::npos) << c.name << ": " << message();
    EXPECT_EQ(requestsTo("PATCH", "/records/"), c.patches) << c.name;
    auto* host = MessageBarHost::of(top());
    // The first two rows share a prefix; a bar left showing would end the second wait before its
    // own message came.
    host->hideMessage();
  }
  // One file part, typed by its content.
  bool sawPart = false;
  // Searches the raw multipart body, since the part's type and file name appear there as header
  // text.
  for (const auto& r : server->requests())
    if (r.method == "PATCH") sawPart = r.body.find("Content-Type: image/png") != std::string::npos &&
                                       r.body.find("filename=\"me.png\"") != std::string::npos;
  EXPECT_TRUE(sawPart);
  std::string stored = server->record("users", user["id"])->at("avatar");
  // The server stores the file under a name of its own that begins with "me_", so the URLs below
  // are built from the stored name and not from "me.png".
  EXPECT_EQ(stored.rfind("me_", 0), 0u) << stored;
  EXPECT_EQ(screen->state().avatarUrl(),
            server->baseUrl() + "/api/files/users/" + user["id"].get<std::string>() + "/" + stored + "?thumb=256x256")
      << "the screen asks the server for its own size";
  // The picture is downloaded after the upload message. Waiting for it first ensures its GET is in
  // the log when the next loop looks for the thumb parameter.
  ASSERT_TRUE(test::pumpUntil([&] { return test::findAs<NetworkImage>(*screen, "avatar-picture", true)->hasPicture(); }));
  bool askedThumb = false;
  for (const auto& r : server->requests())
    askedThumb |= r.method == "GET" && r.path.find("/api/files/users/") == 0 && r.queryParam("thumb") == "256x256";
  EXPECT_TRUE(askedThumb);
  // A separate button, not the one on the settings page; it has to arrive at the same stored file
  // with its own thumb size.
  ProfileButton button(AppEngine::instance().pb);
  EXPECT_EQ(button.avatarUrl(), server->baseUrl() + "/api/files/users/" + user["id"].get<std::string>() + "/" + stored +
                                    "?thumb=100x100")
      << "the button asks for its own, smaller size";
  screenshot("account_profile_avatar.png");

  // A cancelled pick sends nothing.
  server->clearRequests();
  // An empty path makes the handler answer null, which is how a cancelled pick looks to the app.
  pickerAnswers("");
  ASSERT_TRUE(test::click(*avatar));
  test::pumpFor(200);
  EXPECT_EQ(requestsTo("", "/collections/users/"), 0);
}

TEST_F(Account, ThePasswordRulesCountCharactersAndAWrongCurrentPasswordChangesNothing) {
  startOnSettings();
  ASSERT_TRUE(open("My Account", "AccountScreen"));
  ASSERT_TRUE(open("Security", "SecurityScreen"));
  ASSERT_TRUE(test::click(*test::findAs<Gtk::Button>(top(), "Change Password", true)));
  // The dialog sits on the root navigator, above the tab's stack, so it is looked up there. The
  // cast yields null until the dialog is the top page, which makes it usable as the wait
  // condition.
  ASSERT_TRUE(test::pumpUntil([&] { return dynamic_cast<ChangeDialog*>(router().rootNavigator().top()); }));
  auto* dialog = dynamic_cast<ChangeDialog*>(router().rootNavigator().top());
  for (FormField* f : {&dialog->currentField(), &dialog->newField(), &dialog->confirmField()})
    EXPECT_TRUE(f->textHidden()) << f->hint();

  // Each row breaks a rule and names the field that must carry the message. With both new fields
  // empty the complaint is under "New Password", and the last row differs only in the case of its
  // final letter, so the comparison must be exact.
  struct Case {
    std::string current, fresh, confirm;
    const char* field;  // whose message shows
    const char* shown;
  } invalid[] = {
      {"", "longenough", "longenough", "Current Password", "Please enter your current password"},
      {"x", "", "", "New Password", "Please enter a new password"},
      {"x", "seven77", "seven77", "New Password", "Password must be at least 8 characters"},
      // Seven characters in fourteen bytes.
      {"x", "ääääääá", "ääääääá", "New Password", "Password must be at least 8 characters"},
      {"x", "longenough", "", "Confirm New Password", "Please confirm your new password"},
      {"x", "longenough", "longenougH", "Confirm New Password", "Passwords do not match"},
  };
  // Sets all three fields each time, so nothing from the previous row carries over, and then
  // submits.
  auto fill = [&](const std::string& a, const std::string& b, const std::string& c) {
    dialog->currentField().setText(a);
    dialog->newField().setText(b);
    dialog->confirmField().setText(c);
    test::click(*test::findAs<Gtk::Button>(*dialog, "Change Password", true));
  };
  for (const auto& c : invalid) {
    fill(c.current, c.fresh, c.confirm);
    // The std::string makes this a comparison of text; two const char pointers would be compared
    // by address.
    FormField* field = c.field == std::string("Current Password") ? &dialog->currentField()
                       : c.field == std::string("New Password")   ? &dialog->newField()
                                                                  : &dialog->confirmField();
    // Read directly after the click, so the rules must run within the click itself. A field
    // without an error reads as "" and fails the comparison.
    EXPECT_EQ(field->error().value_or(""), c.shown) << c.fresh;
  }
  screenshot("account_change_dialog.png");
  test::pumpFor(100);
  EXPECT_EQ(requestsTo("", "/collections/users/"), 0);

  // Eight characters pass the rules, multibyte ones too; a wrong current password stops the
  // change before any update.
  fill("not-the-password", "ääääääää", "ääääääää");
  EXPECT_FALSE(dialog->newField().error());
  ASSERT_TRUE(waitForMessage("Error: ")) << message();
  EXPECT_EQ(message(), "Error: Invalid username or password") << "plain words, not the raw reply";
  // The current password is tried as a sign-in first, and its failure ends the change with no
  // PATCH sent.
  EXPECT_EQ(requestsTo("POST", "auth-with-password"), 1);
  EXPECT_EQ(requestsTo("PATCH", "/records/"), 0);
  // The dialog stays open and is no longer busy, so the user can correct the password and submit
  // again.
  EXPECT_EQ(router().rootNavigator().top(), dialog);
  EXPECT_FALSE(dialog->state().busy());
  // Keeps the next loop from passing on an empty log. The new password must not appear in any
  // request until the current one has been accepted.
  EXPECT_FALSE(server->requests().empty());
  for (const auto& r : server->requests()) EXPECT_EQ(r.body.find("ääää"), std::string::npos);
  EXPECT_TRUE(test::isUsable(*test::findAs<Gtk::Button>(*dialog, "Change Password", true)));

  // Closing wipes what was typed, even though the buffers outlive the dialog here.
  std::vector<Glib::RefPtr<Gtk::EntryBuffer>> buffers;
  // Taken while the dialog still exists; the references keep the buffers readable after it has
  // closed.
  for (FormField* f : {&dialog->currentField(), &dialog->newField(), &dialog->confirmField()})
    buffers.push_back(f->entry().get_buffer());
  ASSERT_TRUE(test::click(*test::findButton(*dialog, "Cancel")));
  // Compares the pointer without following it, because the dialog may already be destroyed.
  ASSERT_TRUE(test::pumpUntil([&] { return router().rootNavigator().top() != dialog; }));
  for (const auto& b : buffers) EXPECT_EQ(b->get_text(), "");
}

TEST_F(Account, APasswordChangeSendsTheOldPasswordAndKeepsTheUserSignedIn) {
  startOnSettings();
  ASSERT_TRUE(open("My Account", "AccountScreen"));
  ASSERT_TRUE(open("Security", "SecurityScreen"));
  ASSERT_TRUE(test::click(*test::findAs<Gtk::Button>(top(), "Change Password", true)));
  ASSERT_TRUE(test::pumpUntil([&] { return dynamic_cast<ChangeDialog*>(router().rootNavigator().top()); }));
  auto* dialog = dynamic_cast<ChangeDialog*>(router().rootNavigator().top());
  // Saved before the change, so the token held afterwards can be shown to differ.
  std::string oldToken = session().token();
  dialog->currentField().setText(password);
  dialog->newField().setText("ääääääää");
  dialog->confirmField().setText("ääääääää");
  ASSERT_TRUE(test::click(*test::findAs<Gtk::Button>(*dialog, "Change Password", true)));
  ASSERT_TRUE(test::pumpUntil([&] { return router().rootNavigator().top() != dialog; }, 8000));
  EXPECT_TRUE(waitForMessage("Password changed successfully"));

  json patch;
  // Keeps the last PATCH body. If none was sent, patch stays null and the comparison below fails.
  for (const auto& r : server->requests())
    if (r.method == "PATCH") patch = json::parse(r.body);
  EXPECT_EQ(patch, (json{{"oldPassword", password}, {"password", "ääääääää"}, {"passwordConfirm", "ääääääää"}}));
  // The server ended the old token; the app holds a fresh one that works and is persisted.
  EXPECT_NE(session().token(), oldToken);
  EXPECT_TRUE(session().isValid());
  std::string id = user["id"];
  // A real request through the app's client, which shows that the server accepts the new token and
  // not just that it looks valid locally.
  EXPECT_EQ(blockOn(AppEngine::instance().pb.collection("users").getOne(id))["id"], id);
  ASSERT_TRUE(back());
  ASSERT_TRUE(waitForPage("AccountScreen"));
  // Loading the profile uses the session again, so a stale token would surface here as an error
  // message.
  ASSERT_TRUE(open("ProfileButton", "ProfileScreen"));
  auto* screen = shownAs<ProfileScreen>();
  EXPECT_TRUE(test::pumpUntil([&] { return !screen->state().loading(); }));
  EXPECT_EQ(message().find("Error"), std::string::npos) << message();
}

TEST_F(Account, LogoutPushesUnsentProgressThenClearsEverythingAndShowsSignIn) {
  startOnSettings();
  auto history = BaseWatchHistory::instance();
  ASSERT_TRUE(history);
  // Saved locally only; the empty server table checked below proves that the later push comes from
  // the logout.
  blockOn(history->saveWatchHistory(WatchHistory{"tt0111161", std::nullopt, std::nullopt, 42, 8520}));
  PlaybackChoices choices;
  choices.subtitleLanguage = "fre";
  blockOn(history->savePlaybackChoices("tt0111161", choices));
  // Without this check, finding no choices after the logout would prove nothing.
  ASSERT_TRUE(blockOn(history->playbackChoices("tt0111161")));
  EXPECT_TRUE(server->records("watch_history").empty());

  ASSERT_TRUE(test::click(*test::findAs<Gtk::Button>(top(), "Logout", true)));
  ASSERT_TRUE(waitForPage("SignInPage", 8000));
  EXPECT_FALSE(blockOn(history->playbackChoices("tt0111161"))) << "the choices go with the watch history";
  // The entry saved before the logout must have arrived exactly once, which means the push ran
  // before the session and local history were cleared.
  auto pushed = server->records("watch_history");
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0]["originalId"], "tt0111161");
  EXPECT_EQ(pushed[0]["progress"], 42);
  EXPECT_FALSE(session().isValid());
  // Preferences are flushed first so that the file read next reflects the sign-out.
  blockOn(AppEngine::instance().preferences().flush());
  EXPECT_FALSE(readPrefs().contains("pb_auth"));
  EXPECT_TRUE(blockOn(history->getItemWatchHistory({WatchHistoryGetRequest{"tt0111161", std::nullopt}})).empty());
}

// The counterpart to the logout above: the push cannot finish, yet the sign-out must still
// complete.
TEST_F(Account, LogoutOnADeadBackendStillEndsOnSignInWithTheHistoryCleared) {
  KorvelApp::Options options;
  // A short limit on the push, far below the 8000 ms allowed for the sign-in page, so the hang
  // ends well within the wait.
  options.routes.signOutPushLimitMs = 300;
  startOnSettings(options);
  auto history = BaseWatchHistory::instance();
  blockOn(history->saveWatchHistory(WatchHistory{"tt0111161", std::nullopt, std::nullopt, 42, 8520}));
  // Set after the start, which needs a server that answers. The large count leaves no request of
  // the logout unaffected.
  server->failNext(1000, peers::Fault::Hang);

  ASSERT_TRUE(test::click(*test::findAs<Gtk::Button>(top(), "Logout", true)));
  ASSERT_TRUE(waitForPage("SignInPage", 8000));
  // Nothing reached the server, and the local history is cleared all the same, so this progress is
  // given up in favour of signing out.
  EXPECT_TRUE(server->records("watch_history").empty());
  EXPECT_FALSE(session().isValid());
  EXPECT_TRUE(blockOn(history->getItemWatchHistory({WatchHistoryGetRequest{"tt0111161", std::nullopt}})).empty());
  // The held request was let go when the push was cut off.
  EXPECT_TRUE(test::pumpUntil([&] { return server->held() == 0; }));
}

}  // namespace
}  // namespace korvel::appui
