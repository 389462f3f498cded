// The route guard, the home shell's two layouts, its tabs and the back rule, in the whole app.
#include "app/pages/home_page.h"
#include "app/pages/search_page.h"
#include "app/routes.h"
#include "tests/app_ui/app_ui_fixture.h"

namespace korvel::appui {
namespace {

using test::click;
using test::isShown;
using test::showsText;

// Drives the whole app by clicks, keys and router calls and checks which page, layout and location
// result. Most tests begin with startSignedIn, which waits for the home tab; the helpers home()
// and named() work only after that, since they look inside the shell, the root navigator's first
// entry. Tests on the guard without a valid session also check that the router holds no shell.
// Sizes and positions are compared in window coordinates, after the resize that sets the layout.
struct Shell : AppUi {
  json user = server->createUser("ann@example.com", "secret-pass-1", "Ann");

  // A failed ASSERT in here only leaves this helper; the calling test carries on, with the failure
  // recorded.
  void startSignedIn(KorvelApp::Options options = {}) {
    start(options, &user);
    ASSERT_TRUE(session().isValid());
    ASSERT_TRUE(waitForPage("HomeTabPage"));
  }
  HomePage& home() {
    auto* page = dynamic_cast<HomePage*>(router().rootNavigator().at(0));
    EXPECT_NE(page, nullptr);
    return *page;
  }
  Gtk::Widget& named(const std::string& name) {
    auto* w = test::findByName(home(), name);
    EXPECT_NE(w, nullptr) << name;
    return *w;
  }
  // The tab labels the user can read.
  std::vector<std::string> tabLabels() {
    std::vector<std::string> out;
    for (auto* w : test::findAllByName(home(), "tab-label", true)) out.push_back(dynamic_cast<Gtk::Label*>(w)->get_text());
    return out;
  }
  // Coordinates of `w` in the window.
  Gdk::Rectangle boundsOf(Gtk::Widget& w) {
    int x = 0, y = 0;
    w.translate_coordinates(window(), 0, 0, x, y);
    return Gdk::Rectangle(x, y, w.get_allocated_width(), w.get_allocated_height());
  }
  // Alt+Left, the keyboard's way to ask for back; tests also use mouse button 8 for the same
  // request.
  bool back() { return test::pressKey(window(), GDK_KEY_Left, GDK_MOD1_MASK); }
};

TEST_F(Shell, SignedOutEveryLocationButSignUpShowsSignIn) {
  start();
  ASSERT_TRUE(waitForPage("SignInPage"));
  struct Case {
    const char* location;
    const char* page;
  } cases[] = {
      {"/downloads", "SignInPage"}, {"/", "SignInPage"},        {"/settings", "SignInPage"},
      {"/search?q=x", "SignInPage"}, {"/signup", "SignUpPage"}, {"/info/stremio/c/l/movie/tt1", "SignInPage"},
      {"/signin", "SignInPage"},
  };
  // The locations are visited in turn within one running app, so each starts from the page the
  // previous one left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    ASSERT_TRUE(router().go(c.location));
    EXPECT_TRUE(waitForPage(c.page));
    EXPECT_EQ(router().shell(), nullptr) << "nothing of the shell is built for a signed-out user";
  }
}

TEST_F(Shell, SignedInSignInAndSignUpShowTheHomeTab) {
  startSignedIn();
  for (const char* location : {"/signin", "/signup", "/signup?from=link"}) {
    SCOPED_TRACE(location);
    // Leaves the home tab first in every round. Otherwise the page from the round before would
    // satisfy the wait below, even if the redirect did nothing.
    ASSERT_TRUE(router().go("/downloads"));
    ASSERT_TRUE(waitForPage("DownloadPage"));
    ASSERT_TRUE(router().go(location));
    EXPECT_TRUE(waitForPage("HomeTabPage"));
    // The location itself is replaced, and the query of "/signup?from=link" is dropped with it.
    EXPECT_EQ(router().location(), "/");
  }
}

TEST_F(Shell, ATokenThatExpiresWhileRunningSendsTheNextNavigationToSignIn) {
  peers::PocketBaseStandIn::Options options;
  options.tokenLifetimeSeconds = 2;
  // Has to happen before start(), so that the app talks to the server with the short token
  // lifetime. The new server has no accounts, hence the second createUser. Signing in through the
  // form gets a token issued by that server, not one made by the fixture.
  server = std::make_unique<peers::PocketBaseStandIn>(options);
  server->createUser("ann@example.com", "secret-pass-1", "Ann");
  start();
  ASSERT_TRUE(waitForPage("SignInPage"));
  auto* page = router().currentNavigator().top();
  ASSERT_TRUE(test::typeText(*test::findByName(*page, "Username"), "ann@example.com"));
  ASSERT_TRUE(test::typeText(*test::findByName(*page, "Password"), "secret-pass-1"));
  ASSERT_TRUE(click(*test::findButton(window(), "Sign In")));
  ASSERT_TRUE(waitForPage("HomeTabPage"));
  // Up to four seconds, twice the token's lifetime of two.
  ASSERT_TRUE(test::pumpUntil([&] { return !session().isValid(); }, 4000));
  EXPECT_EQ(shownPage(), "HomeTabPage") << "expiry alone does not navigate";
  // The click is the next navigation, and it is here that the guard sees the expired session.
  ASSERT_TRUE(click(named("tab-search")));
  EXPECT_TRUE(waitForPage("SignInPage"));
  EXPECT_EQ(router().shell(), nullptr);
}

TEST_F(Shell, TheLayoutFollowsTheWindowWidth) {
  startSignedIn();
  // Wider than 800: the tab bar in a top bar, centred, naming the selected tab only.
  ASSERT_TRUE(resizeTo(801));
  EXPECT_EQ(home().layout(), HomePage::Layout::TopBar);
  auto& topBar = named("top-bar");
  auto& topTabs = named("top-tab-bar");
  ASSERT_TRUE(isShown(topBar));
  // Both bars are found whatever the layout; only their visibility changes.
  EXPECT_FALSE(isShown(named("bottom-tab-bar")));
  EXPECT_EQ(boundsOf(topBar).get_y(), 0);
  EXPECT_EQ(topBar.get_allocated_height(), 94);
  EXPECT_EQ(topTabs.get_allocated_width(), 600);
  EXPECT_EQ(topTabs.get_allocated_height(), 60);
  auto tabs = boundsOf(topTabs);
  // With whole numbers, 801 / 2 is 400, so a bar 600 wide has to start at x = 100: 100 + 300 =
  // 400. Starting at 101 would fail.
  EXPECT_EQ(tabs.get_x() + tabs.get_width() / 2, 801 / 2);
  EXPECT_EQ(tabLabels(), std::vector<std::string>{"Home"});
  ASSERT_TRUE(click(named("tab-downloads")));
  ASSERT_TRUE(waitForPage("DownloadPage"));
  EXPECT_EQ(tabLabels(), std::vector<std::string>{"Downloads"});
  EXPECT_TRUE(showsText(window(), "Downloads"));
  auto content = boundsOf(named("tab-content"));
  EXPECT_EQ(content.get_y(), 94);
  // The content ends at 720 - 52 = 668, and having started at 94 it is 574 high.
  EXPECT_EQ(content.get_y() + content.get_height(), 720 - 52) << "the bottom inset";
  screenshot("shell-801.png");

  // 800 or less: a floating bar 8 above the bottom edge, 48 high, without labels.
  ASSERT_TRUE(resizeTo(800));
  EXPECT_EQ(home().layout(), HomePage::Layout::BottomBar);
  EXPECT_FALSE(isShown(named("top-bar")));
  auto& bottomTabs = named("bottom-tab-bar");
  ASSERT_TRUE(isShown(bottomTabs));
  auto bar = boundsOf(bottomTabs);
  EXPECT_EQ(bar.get_height(), 48);
  // The bar spans 664 to 712 in a window 720 high.
  EXPECT_EQ(bar.get_y() + bar.get_height(), 720 - 8);
  EXPECT_EQ(bar.get_x() + bar.get_width() / 2, 400);
  EXPECT_TRUE(tabLabels().empty());
  content = boundsOf(named("tab-content"));
  EXPECT_EQ(content.get_y(), 0);
  // The inset of 52 is the same as in the wide layout. The content ends at 668, so it reaches 4
  // pixels behind the floating bar, whose top is at 664.
  EXPECT_EQ(content.get_y() + content.get_height(), 720 - 52);
  // Without labels, the style class is what marks the selected tab. Downloads was chosen in the
  // wide layout, so this also shows that the selection survives the resize. The search starts at
  // the bottom bar, so a button of the same name elsewhere cannot match.
  EXPECT_EQ(dynamic_cast<Gtk::Button&>(*test::findByName(bottomTabs, "tab-downloads"))
                .get_style_context()->has_class("selected"),
            true);
  ASSERT_TRUE(click(*test::findByName(bottomTabs, "tab-home")));
  EXPECT_TRUE(waitForPage("HomeTabPage"));
  screenshot("shell-800.png");

  // And back again.
  ASSERT_TRUE(resizeTo(1280));
  EXPECT_TRUE(isShown(named("top-bar")));
  EXPECT_EQ(tabLabels(), std::vector<std::string>{"Home"});
}

TEST_F(Shell, TabsAreBuiltWhenFirstShownAndSwitchingRestoresTheirStacks) {
  startSignedIn();
  ShellNavigation* shell = router().shell();
  ASSERT_NE(shell, nullptr);
  // Branch 0 is the home tab, already on screen; the other three have no navigator until they are
  // first shown.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(shell->branchNavigator(i), nullptr) << i;
  EXPECT_EQ(rootNavigatorKey.currentNavigator(), &router().rootNavigator());
  EXPECT_EQ(tabNavigatorKey(0).currentNavigator(), shell->branchNavigator(0));

  struct Tab {
    const char *button, *page, *title, *location;
  } tabs[] = {{"tab-search", "SearchPage", "Search for your favorite content", "/search"},
              {"tab-downloads", "DownloadPage", "Downloads", "/downloads"},
              {"tab-settings", "MoreContainer", "Settings", "/settings"},
              {"tab-home", "HomeTabPage", "Setup Connection", "/"}};
  // Home comes last, so its click is a real switch back from Settings and not a click on the tab
  // already selected.
  for (const auto& t : tabs) {
    SCOPED_TRACE(t.page);
    ASSERT_TRUE(click(named(t.button)));
    ASSERT_TRUE(waitForPage(t.page));
    EXPECT_EQ(router().location(), t.location);
    auto* page = router().currentNavigator().top();
    // Searches the page alone, as "Downloads" is also a tab label in the bar around it. The wait
    // allows for text that appears after the page does.
    EXPECT_TRUE(test::pumpUntil([&] { return showsText(*page, t.title); }));
  }

  // Search with a query typed, a sub-page pushed on Home, then each tab again.
  ASSERT_TRUE(click(named("tab-search")));
  // The pointer is kept to compare identity later: a rebuilt page would be a different object and
  // would have lost the typed text.
  auto* search = shownAs<SearchPage>();
  ASSERT_NE(search, nullptr);
  ASSERT_TRUE(test::typeText(search->searchField(), "the matrix"));
  ASSERT_TRUE(click(named("tab-home")));
  ASSERT_TRUE(router().push("/library/lib-1"));
  ASSERT_TRUE(waitForPage("LibraryViewPage"));
  EXPECT_TRUE(isShown(named("top-tab-bar"))) << "tab pages keep the shell around them";

  ASSERT_TRUE(click(named("tab-search")));
  ASSERT_TRUE(waitForPage("SearchPage"));
  EXPECT_EQ(shownAs<SearchPage>(), search) << "the same page, not a new one";
  EXPECT_EQ(search->searchField().get_text(), "the matrix");
  EXPECT_TRUE(isShown(search->searchField()));

  ASSERT_TRUE(click(named("tab-home")));
  EXPECT_TRUE(waitForPage("LibraryViewPage"));
  EXPECT_EQ(router().location(), "/library/lib-1");
  // The home page and the library page above it, untouched by the visit to Search.
  EXPECT_EQ(shell->branchNavigator(0)->depth(), 2u);

  // A root location covers the shell; back returns to it as it was.
  ASSERT_TRUE(router().push("/info/stremio/c1/l1/movie/tt0133093?hero=p1"));
  ASSERT_TRUE(waitForPage("StremioItemPage"));
  EXPECT_FALSE(isShown(home())) << "the tab bar is not visible on root pages";
  ASSERT_TRUE(back());
  EXPECT_TRUE(waitForPage("LibraryViewPage"));
  ASSERT_TRUE(test::pressMouseButton(window(), 8));
  EXPECT_TRUE(waitForPage("HomeTabPage")) << "the mouse's back button pops the sub-page";
  // These back requests each had a page to pop, so the message about leaving must not appear.
  EXPECT_FALSE(showsText(window(), "Tap back again to leave"));
}

TEST_F(Shell, TwoBackRequestsWithinTheWindowLeave) {
  // The 400 replaces the shipped window of two seconds between the two requests.
  startSignedIn(KorvelApp::Options{RouteOptions{400}});
  auto* host = MessageBarHost::of(home());
  ASSERT_NE(host, nullptr);
  // The first request pops nothing, as the home tab is alone on its stack; it only shows the
  // message and the window stays open.
  ASSERT_TRUE(back());
  EXPECT_TRUE(host->showing());
  EXPECT_EQ(host->text(), "Tap back again to leave");
  EXPECT_TRUE(window().get_visible());
  // Over the tab bar: a text field under the pointer (the wizard's) takes every button itself.
  ASSERT_TRUE(test::pressMouseButton(named("tab-home"), 8));
  EXPECT_TRUE(test::pumpUntil([&] { return !window().get_visible(); })) << "leaving closes the window";
}

TEST_F(Shell, BackRequestsFurtherApartShowTheMessageEachTime) {
  startSignedIn(KorvelApp::Options{RouteOptions{400}});
  auto* host = MessageBarHost::of(home());
  ASSERT_NE(host, nullptr);
  // The second round repeats the first exactly, which works only if the earlier request has been
  // forgotten by then.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(back());
    EXPECT_TRUE(host->showing());
    EXPECT_EQ(host->text(), "Tap back again to leave");
    // The message goes with the window, and leaving is blocked again.
    EXPECT_TRUE(test::pumpUntil([&] { return !host->showing(); }, 2000));
    // Waits on after the message has gone, so the next request falls clearly outside the window.
    test::pumpFor(200);
    EXPECT_TRUE(window().get_visible());
    EXPECT_EQ(shownPage(), "HomeTabPage");
  }
}

TEST_F(Shell, TheShippedWindowIsTwoSeconds) {
  startSignedIn();
  auto* host = MessageBarHost::of(home());
  ASSERT_TRUE(back());
  ASSERT_TRUE(host->showing());
  // 1.5 seconds is inside the default window of two, so the message must still show and the next
  // request must leave. A much shorter default would fail here.
  test::pumpFor(1500);
  EXPECT_TRUE(host->showing()) << "still inside the two seconds";
  ASSERT_TRUE(back());
  EXPECT_TRUE(test::pumpUntil([&] { return !window().get_visible(); }));
}

}  // namespace
}  // namespace korvel::appui
