// Sign-in against the PocketBase stand-in, through the real client and the whole app.
#include "app/pages/sign_in_page.h"
#include "app/pages/sign_up_page.h"
#include "tests/app_ui/app_ui_fixture.h"

namespace korvel::appui {
namespace {

using test::click;
using test::isShown;
using test::showsText;
using test::typeText;

struct SignIn : AppUi {
  json user = server->createUser("ann@example.com", "secret-pass-1", "Ann");

  // Looks the page up afresh on each call, so it stays right after navigation. The sign-in page
  // must be showing: the expectation reports what is shown instead, but does not stop the
  // function.
  SignInPage& page() {
    auto* p = shownAs<SignInPage>();
    EXPECT_NE(p, nullptr) << "shown: " << shownPage();
    return *p;
  }
  // A failed ASSERT leaves this helper, not the calling test; if the name cannot be typed, the
  // password is not tried.
  void fill(const std::string& name, const std::string& password) {
    ASSERT_TRUE(typeText(page().usernameField().entry(), name));
    ASSERT_TRUE(typeText(page().passwordField().entry(), password));
  }
  bool pressSignIn() { return click(page().signInButton()); }
  // What the page looks like right after the button started its work (before any answer).
  struct Pressed {
    bool sensitive, spinner, label;
    std::string error;
  };
  // The extra handler runs inside the click itself, after handlers connected earlier in the same
  // phase, so it sees the page before the main loop can deliver an answer. The result is empty if
  // the click failed or the handler did not run.
  std::optional<Pressed> pressAndCapture() {
    std::optional<Pressed> seen;
    auto& button = page().signInButton();
    auto conn = button.signal_clicked().connect([&] {
      seen = Pressed{button.is_sensitive(), isShown(*test::findByName(button, "busy-spinner")),
                     isShown(button.labelWidget()), page().errorMessage()};
    });
    bool clicked = pressSignIn();
    // The handler holds references to locals of this function, so it must be gone before they are.
    conn.disconnect();
    if (!clicked) return std::nullopt;
    return seen;
  }
  // Counts sign-in attempts by path, so that other requests do not change the number.
  size_t authRequests() {
    size_t n = 0;
    for (const auto& r : server->requests())
      if (r.path == "/api/collections/users/auth-with-password") ++n;
    return n;
  }
};

TEST_F(SignIn, OpensWithTheFieldsEmptyTheUsernameFocusedAndThePasswordHidden) {
  start();
  ASSERT_TRUE(waitForPage("SignInPage"));
  auto& p = page();
  EXPECT_TRUE(showsText(window(), "Korvel"));
  // is_focus() asks for the focus widget within the window, which holds even when the window
  // itself is not the active one.
  EXPECT_TRUE(p.usernameField().entry().is_focus()) << "the window's focus is on the user name";
  EXPECT_EQ(p.usernameField().entry().get_placeholder_text(), "Username");
  EXPECT_EQ(p.passwordField().entry().get_placeholder_text(), "Password");
  EXPECT_TRUE(p.passwordField().textHidden());
  EXPECT_FALSE(isShown(*test::findByName(p, "error-message")));
  EXPECT_FALSE(isShown(*test::findByName(p, "busy-spinner"))) << "no spinner while idle";
  // The eye shows and hides the password.
  auto* eye = test::findByName(p, "Password-visibility", true);
  ASSERT_NE(eye, nullptr);
  ASSERT_TRUE(click(*eye));
  EXPECT_FALSE(p.passwordField().textHidden());
  ASSERT_TRUE(click(*eye));
  EXPECT_TRUE(p.passwordField().textHidden());
  screenshot("sign-in.png");
}

TEST_F(SignIn, EmptyOrBlankFieldsShowTheGenericMessagesAndSendNothing) {
  start();
  ASSERT_TRUE(waitForPage("SignInPage"));
  // The cases run on one page, so each starts with the errors the previous one left. Whitespace
  // alone counts as empty, and each field is judged separately.
  struct Case {
    const char *name, *password;
    bool nameFails, passwordFails;
  } cases[] = {
      {"", "", true, true},
      {"   ", "\t ", true, true},
      {"ann@example.com", "", false, true},
      {"", "secret-pass-1", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[") + c.name + "] [" + c.password + "]");
    // Taken before the fields are cleared, so clearing and typing must both leave the error alone.
    // In the third case it is still the second case's "Please enter your username", although a
    // name has now been typed; the press is what removes it.
    auto before = page().usernameField().error();
    page().usernameField().setText("");
    page().passwordField().setText("");
    fill(c.name, c.password);
    EXPECT_EQ(page().usernameField().error(), before) << "nothing is validated while typing";
    ASSERT_TRUE(pressSignIn());
    EXPECT_EQ(page().usernameField().error(),
              c.nameFails ? std::optional<std::string>("Please enter your username") : std::nullopt);
    EXPECT_EQ(page().passwordField().error(),
              c.passwordFails ? std::optional<std::string>("Please enter your password") : std::nullopt);
    auto* message = test::findByName(page(), "Username-error");
    EXPECT_EQ(isShown(*message), c.nameFails) << "the message sits under its field";
    // A refused press must leave the button ready, as the next case presses it again.
    EXPECT_TRUE(test::isUsable(page().signInButton()));
  }
  // Leaves time for a request sent late to arrive before concluding that there was none.
  test::pumpFor(100);
  EXPECT_EQ(authRequests(), 0u);
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(SignIn, AWrongPasswordShowsTheMessageAndReenablesTheButton) {
  start();
  ASSERT_TRUE(waitForPage("SignInPage"));
  fill("ann@example.com", "wrong-pass");
  auto pressed = pressAndCapture();
  ASSERT_TRUE(pressed);
  // Busy while the request is out: the button is disabled and shows a spinner instead of its label.
  EXPECT_FALSE(pressed->sensitive);
  EXPECT_TRUE(pressed->spinner);
  EXPECT_FALSE(pressed->label);

  // The button becoming sensitive again marks the end of the attempt, so the message is read after
  // this.
  ASSERT_TRUE(test::pumpUntil([&] { return page().signInButton().is_sensitive(); }));
  EXPECT_EQ(page().errorMessage(), "Invalid username or password");
  EXPECT_TRUE(showsText(window(), "Invalid username or password"));
  EXPECT_TRUE(isShown(page().signInButton().labelWidget()));
  EXPECT_EQ(page().usernameField().text(), "ann@example.com") << "the fields keep their text";
  EXPECT_EQ(page().passwordField().text(), "wrong-pass");
  EXPECT_EQ(authRequests(), 1u);
  EXPECT_FALSE(session().isValid());
  EXPECT_EQ(shownPage(), "SignInPage");

  // The next attempt clears the message while it runs.
  server->failNext(1, peers::Fault::DropConnection);
  pressed = pressAndCapture();
  ASSERT_TRUE(pressed);
  // The first attempt left "Invalid username or password", so an empty text at the click shows it
  // was cleared before the new answer.
  EXPECT_EQ(pressed->error, "");
  ASSERT_TRUE(test::pumpUntil([&] { return page().signInButton().is_sensitive(); }));
  EXPECT_EQ(page().errorMessage(), "Cannot reach the server at " + server->baseUrl().substr(7) + ".")
      << "a network failure is not a wrong password";
  EXPECT_TRUE(showsText(window(), page().errorMessage()));
}

TEST_F(SignIn, SurroundingSpacesAreTrimmedAndSuccessLandsOnTheShellWithTheSessionPersisted) {
  start();
  ASSERT_TRUE(waitForPage("SignInPage"));
  fill("  ann@example.com \t", " secret-pass-1  ");
  ASSERT_TRUE(pressSignIn());
  ASSERT_TRUE(waitForPage("HomeTabPage"));
  ASSERT_EQ(authRequests(), 1u);
  // Takes the first request the server received, so signing in must come before any other traffic.
  auto body = json::parse(server->requests().front().body);
  EXPECT_EQ(body["identity"], "ann@example.com");
  EXPECT_EQ(body["password"], "secret-pass-1");
  EXPECT_TRUE(session().isValid());
  EXPECT_EQ(router().location(), "/");
  ASSERT_NE(router().shell(), nullptr);
  EXPECT_EQ(router().rootNavigator().depth(), 1u) << "the sign-in page is replaced, not covered";

  // Both flushes must finish before the stored preferences are read; the session goes first
  // because its state ends up in them.
  blockOn(session().flush());
  blockOn(AppEngine::instance().preferences().flush());
  // The value under "pb_auth" is a string that itself holds JSON, hence the second parse.
  auto stored = json::parse(readPrefs()["pb_auth"].get<std::string>());
  EXPECT_EQ(stored["model"]["id"], user["id"]);

  // A restart finds the session and opens on the shell.
  std::string token = session().token();
  // Called by hand to end the running app within the test; gtest calls it again afterwards for the
  // restarted one. The token was copied beforehand because it is compared across the restart.
  TearDown();
  host = std::make_unique<testing::TestAppHost>();
  // Starts with the same preferences, server and database paths, so the new run finds what the
  // first one stored.
  blockOn(startUp(host.get(), AppEngine::Options{prefsPath(), "", server->baseUrl(), dir.file("korvel_db.sqlite")}));
  EXPECT_EQ(session().token(), token);
  EXPECT_TRUE(waitForPage("HomeTabPage"));
}

TEST_F(SignIn, SignUpIsPushedAboveAndItsBackArrowAndSignInLinkReturn) {
  start();
  ASSERT_TRUE(waitForPage("SignInPage"));
  // This text marks the page's state: finding it after each return shows that the same contents
  // survived.
  fill("typed before", "");
  // Each round ends back on the sign-in page, which is where the next one starts.
  for (const char* way : {"back", "Sign In"}) {
    SCOPED_TRACE(way);
    ASSERT_TRUE(click(*test::findButton(window(), "Sign Up")));
    ASSERT_TRUE(waitForPage("SignUpPage"));
    EXPECT_EQ(router().rootNavigator().depth(), 2u);
    EXPECT_TRUE(showsText(window(), "Create Account"));
    EXPECT_TRUE(showsText(window(), "Already have an account?"));
    Gtk::Widget* leave = std::string(way) == "back" ? test::findByName(window(), "back", true)
                                                    : test::findButton(window(), "Sign In");
    ASSERT_NE(leave, nullptr);
    if (std::string(way) == "back") {
      // An icon-only button: its tooltip and accessible name say what it does.
      EXPECT_EQ(leave->get_tooltip_text(), "Back");
      EXPECT_EQ(leave->get_accessible()->get_name(), "Back");
    }
    ASSERT_TRUE(click(*leave));
    ASSERT_TRUE(waitForPage("SignInPage"));
    EXPECT_EQ(page().usernameField().text(), "typed before") << "the page beneath kept its state";
  }
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(SignIn, TheSignUpButtonTakesSixtyPercentOfANarrowWindow) {
  start();
  ASSERT_TRUE(waitForPage("SignInPage"));
  // 801 and 800 sit on either side of the layout change. Above it the column stays 400 wide and
  // the button 368; from 800 down the column fills the window and the button takes 60% of it: 800
  // gives 480, 500 gives 300.
  struct Case {
    int window, column, button;
  } cases[] = {{1280, 400, 368}, {801, 400, 368}, {800, 800, 480}, {500, 500, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    ASSERT_TRUE(resizeTo(c.window));
    auto* column = test::findByName(page(), "auth-column");
    EXPECT_EQ(column->get_allocated_width(), c.column);
    EXPECT_EQ(test::findButton(window(), "Sign Up")->get_allocated_width(), c.button);
  }
}

TEST_F(SignIn, ForgotPasswordAsksForTheAddressAndSaysTheLinkIsOnItsWay) {
  start();
  ASSERT_TRUE(waitForPage("SignInPage"));
  auto& forgot = page().forgotPassword();
  EXPECT_TRUE(showsText(window(), "Forgot password?"));
  EXPECT_EQ(page().usernameField().entry().get_placeholder_text(), "Username") << "the field keeps its label";
  EXPECT_FALSE(forgot.open());
  // The capital E checks that the address is carried over exactly as typed, not lowercased.
  ASSERT_TRUE(typeText(page().usernameField().entry(), "ann@Example.com"));
  ASSERT_TRUE(click(forgot.link()));
  EXPECT_TRUE(forgot.open());
  EXPECT_EQ(forgot.emailField().text(), "ann@Example.com") << "the address typed above is offered";
  // The form already counts as open right after the click, but the button is waited for separately
  // because it has to be shown before it can be clicked.
  ASSERT_TRUE(test::pumpUntil([&] { return isShown(forgot.sendButton()); }));
  ASSERT_TRUE(click(forgot.sendButton()));
  // Waits for the state first and then for the label, as the message may appear later than the
  // state changes.
  ASSERT_TRUE(test::pumpUntil([&] { return forgot.state().sent(); }));
  ASSERT_TRUE(test::pumpUntil([&] { return isShown(forgot.messageLabel()); }));
  EXPECT_TRUE(showsText(window(), "If an account exists for that address, we sent a link to reset the password."));
  screenshot("sign_in_forgot_password.png");
  size_t resets = 0;
  // The comparison adds 1 for a matching path and 0 otherwise.
  for (const auto& r : server->requests()) resets += r.path == "/api/collections/users/request-password-reset";
  EXPECT_EQ(resets, 1u);
  EXPECT_EQ(authRequests(), 0u);
  EXPECT_EQ(shownPage(), "SignInPage");
}

}  // namespace
}  // namespace korvel::appui
