// Every text the user can read on a screen meets WCAG AA against what is drawn behind it, as the
// style sheet resolves both: 4.5:1 for body text, 3:1 for large text.
#include "app/pages/auth_page.h"
#include "app/pages/home_page.h"
#include "app/pages/show_more_page.h"
#include "tests/app_ui/screen_checks.h"

namespace korvel::appui {
namespace {

// Brings the app to one screen or state after another and calls expectReadable while that state is
// on show, so errors and messages count as well as the resting page. The account is created with
// the fixture object, before start(), and a test that needs to be signed in passes it there; the
// auth test leaves it out and lands on the sign-in page. Screens with rows, tabs or the wizard are
// checked at widths 1280 and 700 in the same running app.
struct Contrast : ScreenChecks {
  json user = server->createUser("ann@example.com", "secret-pass-1", "Ann");
};

TEST_F(Contrast, AuthPagesWithTheirErrorsAndMessages) {
  start();
  ASSERT_TRUE(waitForPage("SignInPage"));
  expectReadable("sign-in");
  ASSERT_TRUE(test::click(*test::findButton(window(), "Sign In")));  // empty fields: every error shows
  expectReadable("sign-in with field errors");
  showEveryMessageKind("sign-in");
  ASSERT_TRUE(router().go("/signup"));
  ASSERT_TRUE(waitForPage("SignUpPage"));
  expectReadable("sign-up");
  ASSERT_TRUE(test::click(*test::findButton(window(), "Sign Up")));
  expectReadable("sign-up with field errors");
}

TEST_F(Contrast, TheShellAndEveryTabAtBothWidths) {
  start({}, &user);
  ASSERT_TRUE(waitForPage("HomeTabPage"));
  for (int width : {1280, 700}) {
    ASSERT_TRUE(resizeTo(width));
    for (const char* tab : {"/", "/search", "/downloads", "/settings"}) {
      ASSERT_TRUE(router().go(tab));
      // The same loop body serves four different pages, so it pumps for a fixed time instead of
      // waiting for one page name.
      test::pumpFor(100);
      expectReadable(std::string(tab) + " at " + std::to_string(width));
    }
    showEveryMessageKind("shell at " + std::to_string(width));
  }
}

TEST_F(Contrast, BrowsingScreensTheItemAndItsStreams) {
  addLibrary("Films", 0);
  ASSERT_TRUE(openHome());
  for (int width : {1280, 700}) {
    ASSERT_TRUE(resizeTo(width));
    expectReadable("home with rows at " + std::to_string(width));
  }
  // at(0) throws if no "Show more" is on show, which fails the test before anything is
  // dereferenced.
  ASSERT_TRUE(test::click(*test::findAllByName(window(), "Show more", true).at(0)));
  ASSERT_TRUE(waitForPage("ShowMorePage"));
  // The page is up before its cards are. Without this wait the check could run on a page with no
  // card text to measure.
  ASSERT_TRUE(test::pumpUntil([&] { return test::findByName(*shownAs<ShowMorePage>(), "StremioCard", true); }));
  expectReadable("show more");
  auto* item = openItem();
  ASSERT_TRUE(item);
  for (int width : {1280, 700}) {
    ASSERT_TRUE(resizeTo(width));
    expectReadable("item page at " + std::to_string(width));
  }
  ASSERT_TRUE(openStreams(*item));
  expectReadable("streams sheet");
}

TEST_F(Contrast, TheEmbeddedGettingStartedWizard) {
  start({}, &user);
  ASSERT_TRUE(waitForPage("HomeTabPage"));
  // The wizard is part of the home tab and can appear after the page itself, so it needs its own
  // wait.
  ASSERT_TRUE(test::pumpUntil([&] { return test::findByName(window(), "GettingStartedScreen", true) != nullptr; }));
  for (int width : {1280, 700}) {
    ASSERT_TRUE(resizeTo(width));
    expectReadable("getting started at " + std::to_string(width));
  }
}

TEST_F(Contrast, PlaybackSettings) {
  start({}, &user);
  ASSERT_TRUE(router().go("/settings"));
  ASSERT_TRUE(waitForPage("MoreContainer"));
  ASSERT_TRUE(test::click(*test::findButton(window(), "Playback Settings")));
  ASSERT_TRUE(waitForPage("PlaybackSettingsScreen"));
  expectReadable("playback settings");
}

}  // namespace
}  // namespace korvel::appui
