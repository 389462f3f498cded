// Sign-up against the PocketBase stand-in, through the real client and the whole app.
#include "app/pages/sign_up_page.h"
#include "tests/app_ui/app_ui_fixture.h"

namespace korvel::appui {
namespace {

using test::click;
using test::showsText;
using test::typeText;

// Drives the sign-up form through its real widgets and judges the result on three sides: the
// messages on the page, the requests and user records held by the server, and the session and page
// stack after success. A test calls open() or navigates to the form itself, then fill() and a
// press. It then waits with waitIdle() when the form should stay, or with waitForPage() when it
// should give way to another page. The helpers keep no state of their own and work on whatever
// page is shown.
struct SignUp : AppUi {
  SignUpPage& page() {
    // Looked up on each call rather than kept, so callers need the sign-up page to be the one
    // shown.
    auto* p = shownAs<SignUpPage>();
    EXPECT_NE(p, nullptr) << "shown: " << shownPage();
    return *p;
  }
  void open() {
    start();
    ASSERT_TRUE(waitForPage("SignInPage"));
    ASSERT_TRUE(click(*test::findButton(window(), "Sign Up")));
    ASSERT_TRUE(waitForPage("SignUpPage"));
  }
  void fill(const std::string& name, const std::string& email, const std::string& password,
            const std::string& confirm) {
    auto& p = page();
    // The two arrays run in parallel: index i pairs a field with its text, so both must keep the
    // order name, email, password, confirm.
    FormField* fields[] = {&p.nameField(), &p.emailField(), &p.passwordField(), &p.confirmField()};
    const std::string* texts[] = {&name, &email, &password, &confirm};
    for (int i = 0; i < 4; ++i) {
      // Tests fill the same page more than once, so the old text goes first. An empty argument
      // then types nothing and leaves the field blank.
      fields[i]->setText("");
      if (!texts[i]->empty()) ASSERT_TRUE(typeText(fields[i]->entry(), *texts[i]));
    }
  }
  bool press() { return click(page().signUpButton()); }
  // Presses the button; `busy` tells whether it was busy (and the message cleared) right after.
  bool pressAndCapture(bool& busy) {
    busy = false;
    auto& button = page().signUpButton();
    // The state is read inside the click's own emission, because a quick reply could have made the
    // button sensitive again by the time press() returns.
    auto conn = button.signal_clicked().connect(
        [&] { busy = !button.is_sensitive() && page().errorMessage().empty(); });
    bool clicked = press();
    // The handler holds a reference to the caller's variable, so it must not outlive this call.
    conn.disconnect();
    return clicked;
  }
  bool waitIdle() {
    // Works only for attempts that leave the form open, since page() needs it; a successful one is
    // awaited by its next page.
    return test::pumpUntil([&] { return page().signUpButton().is_sensitive(); });
  }
  size_t createRequests() {
    // The sign-in request that follows a successful sign-up goes to another path and is not
    // counted.
    size_t n = 0;
    for (const auto& r : server->requests())
      if (r.method == "POST" && r.path == "/api/collections/users/records") ++n;
    return n;
  }
};

TEST_F(SignUp, ValidationMessagesSitUnderTheirFieldsAndNothingIsSent) {
  open();
  EXPECT_TRUE(page().nameField().entry().is_focus());
  EXPECT_TRUE(page().passwordField().textHidden());
  EXPECT_TRUE(page().confirmField().textHidden());
  using Opt = std::optional<std::string>;
  struct Case {
    const char* what;
    std::string name, email, password, confirm;
    Opt nameError, emailError, passwordError, confirmError;
  } cases[] = {
      {"all empty", "", "", "", "", "Please enter your name", "Please enter your email", "Please enter your password",
       "Please confirm your password"},
      {"blank", "  ", " ", "\t", " ", "Please enter your name", "Please enter your email", "Please enter your password",
       "Please confirm your password"},
      {"one-letter last label", "Bo", "bo@mail.example.c", "pw-123456", "pw-123456", {}, "Please enter a valid email", {}, {}},
      {"space inside", "Bo", "b o@example.com", "pw-123456", "pw-123456", {}, "Please enter a valid email", {}, {}},
      {"empty label", "Bo", "bo@example..com", "pw-123456", "pw-123456", {}, "Please enter a valid email", {}, {}},
      {"leading space", "Bo", " bo@example.com", "pw-123456", "pw-123456", {}, "Please enter a valid email", {}, {}},
      {"trailing space", "Bo", "bo@example.com ", "pw-123456", "pw-123456", {}, "Please enter a valid email", {}, {}},
      {"no domain dot", "Bo", "bo@localhost", "pw-123456", "pw-123456", {}, "Please enter a valid email", {}, {}},
      {"confirmation with a trailing space", "Bo", "bo@example.com", "pw-123456", "pw-123456 ", {}, {}, {},
       "Passwords do not match"},
      {"confirmation differs", "Bo", "bo@example.com", "pw-123456", "pw-654321", {}, {}, {}, "Passwords do not match"},
  };
  // All cases run on one page, so each also checks that earlier messages are gone: "blank" leaves
  // four errors, and the case after it expects only the one for the email.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fill(c.name, c.email, c.password, c.confirm);
    ASSERT_TRUE(press());
    auto& p = page();
    EXPECT_EQ(p.nameField().error(), c.nameError);
    EXPECT_EQ(p.emailField().error(), c.emailError);
    EXPECT_EQ(p.passwordField().error(), c.passwordError);
    EXPECT_EQ(p.confirmField().error(), c.confirmError);
    // error() gives the field's value; this checks that the text is also on screen.
    if (c.emailError) EXPECT_TRUE(showsText(window(), *c.emailError));
    if (std::string(c.what) == "all empty") screenshot("sign-up-validation.png");
  }
  // Gives a request that was wrongly started time to reach the server before the log is checked,
  // once for all the cases.
  test::pumpFor(100);
  EXPECT_TRUE(server->requests().empty());
  EXPECT_EQ(shownPage(), "SignUpPage");
}

TEST_F(SignUp, ATakenAddressShowsEmailAlreadyExistsAndKeepsTheFields) {
  server->createUser("ann@example.com", "secret-pass-1", "Ann");
  open();
  fill("Ann Again", "ann@example.com", "another-pass-1", "another-pass-1");
  bool busy;
  ASSERT_TRUE(pressAndCapture(busy));
  EXPECT_TRUE(busy) << "busy while the request is out";
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(page().errorMessage(), "Email already exists");
  EXPECT_TRUE(showsText(window(), "Email already exists"));
  EXPECT_EQ(page().emailField().text(), "ann@example.com");
  // The one request shows that the refusal came from the server and not from a check in the form.
  EXPECT_EQ(createRequests(), 1u);
  EXPECT_EQ(server->records("users").size(), 1u);
  EXPECT_FALSE(session().isValid());
  EXPECT_EQ(shownPage(), "SignUpPage");
}

TEST_F(SignUp, OtherFailuresShowFailedToCreateAccount) {
  open();
  // A refusal that names neither field; a failing server says so in its own words.
  server->addRule({"POST", "users", 1, 403});
  fill("Bo", "bo@example.com", "pw-1234567", "pw-1234567");
  ASSERT_TRUE(press());
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(page().errorMessage(), "Failed to create account");
  server->failNext(1);
  // Pressed again without fill(): the form still holds the input of the failed attempt.
  ASSERT_TRUE(press());
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(page().errorMessage(), "The server had a problem (500). Try again later.");
  // Retrying after the server recovered succeeds.
  bool busy;
  // busy becomes true only if the message is empty too, so it proves that the 500 text was
  // cleared.
  ASSERT_TRUE(pressAndCapture(busy));
  EXPECT_TRUE(busy) << "the message is cleared when a new attempt starts";
  ASSERT_TRUE(waitForPage("HomeTabPage"));
}

TEST_F(SignUp, SuccessCreatesTheTrimmedAccountAndEndsSignedInOnTheShell) {
  open();
  fill("  Bo Brown ", " bo.brown@mail.example.org", "", "");
  // The address is typed with a leading space, which the pattern refuses; without it, it passes.
  ASSERT_TRUE(press());
  EXPECT_EQ(page().emailField().error(), "Please enter a valid email");
  // A "+" and a long last label, as the dev stack's own addresses have.
  fill("  Bo Brown ", "bo.brown+walk@korvel.local", " pw-1234567", " pw-1234567");
  ASSERT_TRUE(press());
  ASSERT_TRUE(waitForPage("HomeTabPage"));
  EXPECT_TRUE(session().isValid());
  EXPECT_EQ(session().record()["email"], "bo.brown+walk@korvel.local");
  EXPECT_EQ(router().rootNavigator().depth(), 1u) << "sign-in and sign-up are both gone";
  ASSERT_NE(router().shell(), nullptr);
  EXPECT_EQ(router().shell()->currentIndex(), 0);

  ASSERT_EQ(createRequests(), 1u);
  auto reqs = server->requests();
  // The refused first attempt sent nothing, so the first logged request is the account creation.
  auto body = json::parse(reqs[0].body);
  EXPECT_EQ(body, (json{{"name", "Bo Brown"},
                        {"email", "bo.brown+walk@korvel.local"},
                        {"password", "pw-1234567"},
                        {"passwordConfirm", "pw-1234567"}}));
  ASSERT_GE(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].path, "/api/collections/users/auth-with-password");
  // Sign-in must use the same trimmed password the account was created with, not the text as typed
  // with its leading space.
  EXPECT_EQ(json::parse(reqs[1].body)["password"], "pw-1234567");
  auto users = server->records("users");
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0]["name"], "Bo Brown");
}

TEST_F(SignUp, OpenedOnItsOwnItsBackArrowGoesToSignIn) {
  start();
  ASSERT_TRUE(router().go("/signup"));
  ASSERT_TRUE(waitForPage("SignUpPage"));
  // With a depth of 1 there is no page below to return to, so the arrow has to open sign-in
  // itself.
  EXPECT_EQ(router().rootNavigator().depth(), 1u);
  ASSERT_TRUE(click(*test::findByName(window(), "back", true)));
  EXPECT_TRUE(waitForPage("SignInPage"));
}

}  // namespace
}  // namespace korvel::appui
