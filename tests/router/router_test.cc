// The router in a real window: locations, redirects, the stateful shell, observers, results and
// back requests.
#include "platform/router/router.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/core/async.h"
#include "tests/support/ui_harness.h"

namespace korvel {
namespace {

using test::click;
using test::findButton;
using test::isShown;
using test::showsText;

// A page that says which route built it and with what.
class TestPage : public Page {
 public:
  // The label joins the path as it was requested, still percent-encoded, with the decoded
  // parameters. The parameters come out of a sorted map, so the text has a fixed order whatever
  // the pattern says: connection, id, library, type. Tests that search the window for this text
  // depend on that order.
  TestPage(const RouteMatch& m, int* alive) : _alive(alive) {
    set_name("page " + m.pattern);
    std::string text = "at " + m.path;
    for (const auto& [k, v] : m.pathParameters) text += " " + k + "=" + v;
    _label.set_text(text);
    _label.set_name("page-label");
    pack_start(_label, false, false);
    _entry.set_name("page-entry");
    pack_start(_entry, false, false);
    _close.set_label("Done");
    _close.set_name("done");
    // The int 7 is what an opener awaiting this page receives when the button is clicked; the
    // result test compares against it.
    _close.signal_clicked().connect([this] { close(std::any(7)); });
    pack_start(_close, false, false);
    show_all();
    // The counter is raised here and lowered in the destructor, so it gives the number of pages
    // that still exist, not the number ever built. A null pointer turns the counting off.
    if (_alive) ++*_alive;
  }
  ~TestPage() override {
    if (_alive) --*_alive;
  }
  // A back request that would otherwise leave the window consults this, so clearing the flag turns
  // the answer into Blocked.
  bool mayLeave() override { return allowLeave; }
  bool allowLeave = true;
  // Public so that tests can type into it: text that survives proves the same page object was
  // kept, and an empty entry proves a new one was built.
  Gtk::Entry _entry;

 private:
  int* _alive;
  Gtk::Label _label;
  Gtk::Button _close;
};

// The shell frame: a tab button per branch above the branch content.
class Frame : public Page {
 public:
  // The frame holds the navigation by reference and packs it as its own child below the buttons.
  // Button i switches to branch i, so the labels must stay in the order in which the branches are
  // declared, and there may be at most three branches.
  explicit Frame(ShellNavigation& nav) {
    set_name("frame");
    auto* bar = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    bar->set_name("tab-bar");
    const char* labels[] = {"Home", "Search", "Downloads"};
    for (int i = 0; i < int(nav.branchCount()); ++i) {
      auto* b = Gtk::manage(new Gtk::Button(labels[i]));
      b->set_name(std::string("tab ") + labels[i]);
      b->signal_clicked().connect([&nav, i] { nav.goBranch(i); });
      bar->pack_start(*b, false, false);
    }
    pack_start(*bar, false, false);
    pack_start(nav, true, true);
    show_all();
  }
  bool mayLeave() override { return allowLeave; }
  bool allowLeave = true;
};

// Events are copied, so a test can look at them after the navigation that raised them is over.
struct Recorder : RouteObserver {
  std::vector<RouteEvent> events;
  void didChangeRoute(const RouteEvent& e) override { events.push_back(e); }
};

// The keys are globals and outlast each router built by the tests. A key yields its navigator
// while that one exists and null before it is built or after it is gone, which several tests use
// as the sign that a branch was dropped.
NavigatorKey rootKey{"root"};
NavigatorKey homeKey{"Home"}, searchKey{"Search"}, downloadsKey{"Downloads"};

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ensureGtk(); }

  // Wraps a pattern in a builder that counts its calls and keeps the match it was given. Since
  // this runs when a page is really built, lastMatch describes the last page built, not the last
  // location asked for; a refused or redirected request leaves no trace of its own here.
  PageBuilder counted(const std::string& pattern) {
    return [this, pattern](const RouteMatch& m) {
      ++builds[pattern];
      lastMatch = m;
      return std::make_unique<TestPage>(m, &livePages);
    };
  }

  // Builds the router and puts it in the window. The guard already applies to the initial
  // location, so signedIn and hopTarget must be set before this call if they are to affect it.
  void start(std::string initial = "/") {
    RouterConfig config;
    config.rootNavigatorKey = &rootKey;
    config.initialLocation = std::move(initial);
    config.observers = {&recorder};
    ShellRoute shell(
        [this](ShellNavigation& nav) {
          ++builds["frame"];
          auto f = std::make_unique<Frame>(nav);
          // The router takes ownership of the frame, and this raw pointer is kept for the tests.
          // It is not cleared when the shell goes, so use it only while the shell that built it is
          // up.
          frame = f.get();
          return f;
        },
        {
            ShellBranch(&homeKey, {Route("/", counted("/"), true), Route("/library/:libraryId", counted("/library/:libraryId"))}),
            ShellBranch(&searchKey, {Route("/search", counted("/search"), true)}),
            ShellBranch(&downloadsKey, {Route("/downloads", counted("/downloads"), true)}),
        });
    // The shell's own routes open inside a branch and keep the frame visible. The routes listed
    // beside it open on the root navigator and cover the frame.
    config.routes = {
        shell,
        Route("/info/stremio/:connection/:library/:type/:id", counted("/info/stremio/:connection/:library/:type/:id")),
        Route("/signin", counted("/signin")),
        Route("/signup", counted("/signup")),
        Route("/hop/:n", counted("/hop/:n")),
    };
    // Returning a location sends the request there and asks again; returning nothing accepts it.
    // Each call is counted, so the count is the number of redirects followed plus the final
    // question.
    config.redirect = [this](const RouteMatch& state) -> std::optional<std::string> {
      ++redirectCalls;
      // Hop locations are settled before the sign-in check, so a chain has the same length whoever
      // is signed in. With hopTarget 4, /hop/0 leads through 1, 2 and 3 to /hop/4, which is
      // accepted on the fifth call.
      if (state.pattern == "/hop/:n") {
        int n = std::stoi(state.param("n"));
        if (n < hopTarget) return "/hop/" + std::to_string(n + 1);
        return std::nullopt;
      }
      // The two rules cannot send a request round in circles: signed out, everything else goes to
      // /signin, which is open; signed in, the open pages go to "/", which is not.
      bool open = state.path == "/signin" || state.path == "/signup";
      if (!signedIn && !open) return "/signin";
      if (signedIn && open) return "/";
      return std::nullopt;
    };
    router = std::make_unique<Router>(std::move(config));
    window.showContent(router->widget());
  }

  Page* shown() { return router->currentNavigator().top(); }

  test::TestWindow window;
  std::unique_ptr<Router> router;
  Recorder recorder;
  std::map<std::string, int> builds;
  RouteMatch lastMatch;
  int livePages = 0;
  int redirectCalls = 0;
  int hopTarget = 0;
  bool signedIn = true;
  Frame* frame = nullptr;
};

TEST_F(RouterTest, PathParametersQueryAndExtraReachThePage) {
  start();
  ASSERT_TRUE(router->push("/info/stremio/c1/lib%202/movie/tt0111161%3A1%3A2?hero=poster%2F7&x=a+b",
                           std::any(std::string("the meta"))));
  EXPECT_EQ(lastMatch.pattern, "/info/stremio/:connection/:library/:type/:id");
  // Values are decoded after the path has been split: %20 becomes a space and %3A a colon inside a
  // single segment. In the query a plus sign also reads as a space.
  EXPECT_EQ(lastMatch.pathParameters,
            (std::map<std::string, std::string>{
                {"connection", "c1"}, {"library", "lib 2"}, {"type", "movie"}, {"id", "tt0111161:1:2"}}));
  ASSERT_NE(lastMatch.query("hero"), nullptr);
  EXPECT_EQ(*lastMatch.query("hero"), "poster/7");
  EXPECT_EQ(*lastMatch.query("x"), "a b");
  ASSERT_NE(lastMatch.extraAs<std::string>(), nullptr);
  EXPECT_EQ(*lastMatch.extraAs<std::string>(), "the meta");
  // Asking for the extra as a type it does not hold gives null instead of a conversion or an
  // exception.
  EXPECT_EQ(lastMatch.extraAs<int>(), nullptr);
  EXPECT_TRUE(showsText(window, "at /info/stremio/c1/lib%202/movie/tt0111161%3A1%3A2 connection=c1 id=tt0111161:1:2 "
                                "library=lib 2 type=movie"));
  // A built location round-trips through the parser.
  std::string built = buildLocation("/info/stremio/c/l/series/id", {{"hero", "a&b=c d"}});
  // The value holds both query separators. Left unescaped, "a&b=c d" would be read as hero=a and a
  // second entry b.
  ASSERT_TRUE(router->push(built));
  EXPECT_EQ(*lastMatch.query("hero"), "a&b=c d");
}

TEST_F(RouterTest, LocationsThatMatchNothingChangeNothing) {
  start();
  // The first entry is one segment short of the pattern. The second would match if its empty
  // segment were dropped, so it shows that doubled slashes are not merged. The last shows that a
  // matching prefix is not enough.
  for (const char* bad : {"/info/stremio/c1/movie/tt1", "/info/stremio/c1/l//movie/tt1", "/nowhere", "/search/extra"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(router->go(bad));
    EXPECT_FALSE(router->push(bad));
    EXPECT_EQ(router->location(), "/");
  }
  // Trailing slashes are the same location.
  EXPECT_TRUE(router->go("/search/"));
  EXPECT_EQ(lastMatch.pattern, "/search");
}

TEST_F(RouterTest, GoReplacesAndPushStacks) {
  start();
  ASSERT_TRUE(router->push("/info/stremio/c/l/movie/a"));
  ASSERT_TRUE(router->push("/info/stremio/c/l/movie/b"));
  EXPECT_EQ(router->rootNavigator().depth(), 3u);  // the shell and two item pages
  EXPECT_EQ(router->location(), "/info/stremio/c/l/movie/b");
  EXPECT_FALSE(isShown(*frame)) << "root pages cover the shell";
  EXPECT_TRUE(showsText(window, "at /info/stremio/c/l/movie/b connection=c id=b library=l type=movie"));
  EXPECT_FALSE(showsText(window, "at /info/stremio/c/l/movie/a connection=c id=a library=l type=movie"));

  EXPECT_EQ(router->back(), BackResult::Popped);
  EXPECT_EQ(router->location(), "/info/stremio/c/l/movie/a");
  EXPECT_TRUE(showsText(window, "at /info/stremio/c/l/movie/a connection=c id=a library=l type=movie"));

  int before = livePages;
  ASSERT_TRUE(router->go("/info/stremio/c/l/movie/z"));
  EXPECT_EQ(router->rootNavigator().depth(), 1u);
  // Replaced pages may outlive the call to go, so the main loop runs until the new page is the
  // only one left. The check that follows reports the actual count if the wait runs out.
  test::pumpUntil([&] { return livePages == 1; });
  EXPECT_EQ(livePages, 1) << "the replaced pages are gone (was " << before << ")";
  // Going to a root location removes the shell as well, which leaves one page and nothing for back
  // to pop.
  EXPECT_EQ(router->shell(), nullptr);
  EXPECT_EQ(router->back(), BackResult::Leave);
}

TEST_F(RouterTest, RedirectChainStopsAfterFive) {
  start();
  struct Case {
    int hops;
    bool shown;
  };
  // Five redirects are allowed. With 5 hops the hook is called six times and the last call accepts
  // /hop/5. With 6 hops the sixth call asks for a sixth redirect, which is refused, so the call
  // count is again six but go returns false.
  for (Case c : {Case{0, true}, Case{4, true}, Case{5, true}, Case{6, false}, Case{40, false}}) {
    SCOPED_TRACE(c.hops);
    hopTarget = c.hops;
    // Each case starts from a known location. This navigation calls the hook too, so the counter
    // is cleared after it and not before.
    router->go("/");
    redirectCalls = 0;
    EXPECT_EQ(router->go("/hop/0"), c.shown);
    if (c.shown) {
      EXPECT_EQ(router->location(), "/hop/" + std::to_string(c.hops));
      EXPECT_EQ(redirectCalls, c.hops + 1);
    } else {
      EXPECT_EQ(router->location(), "/") << "a runaway chain leaves the user where they were";
      EXPECT_EQ(redirectCalls, 6) << "the hook is not asked again after the limit";
    }
  }
}

TEST_F(RouterTest, GuardRunsBeforeEveryLocation) {
  signedIn = false;
  start("/downloads");
  EXPECT_EQ(router->location(), "/signin");
  EXPECT_EQ(builds["/downloads"], 0);
  // The redirect is settled before anything is built, so not even the frame of the shell that owns
  // /downloads is created.
  EXPECT_EQ(builds["frame"], 0);
  ASSERT_TRUE(router->push("/signup"));
  EXPECT_EQ(router->location(), "/signup");
  ASSERT_TRUE(router->push("/info/stremio/c/l/movie/x"));
  EXPECT_EQ(router->location(), "/signin") << "pushes pass the guard too";

  signedIn = true;
  ASSERT_TRUE(router->go("/signin?next=1"));
  EXPECT_EQ(router->location(), "/") << "the guard compares the path without its query";
  EXPECT_TRUE(showsText(window, "at /"));

  // The sign-in changing alone does not re-run the guard; the next navigation does.
  signedIn = false;
  EXPECT_EQ(router->location(), "/");
  // The tab button calls goBranch, which puts /search to the guard like any other location; signed
  // out, that ends at /signin.
  ASSERT_TRUE(click(*findButton(window, "Search")));
  EXPECT_EQ(router->location(), "/signin") << "switching tabs is a navigation as well";
}

TEST_F(RouterTest, BranchesAreBuiltWhenFirstShownAndKeepTheirStacks) {
  start();
  ShellNavigation* shell = router->shell();
  ASSERT_NE(shell, nullptr);
  // Only the initial branch has a navigator at first. The others stay null until they are shown,
  // both by index and through their keys.
  EXPECT_NE(shell->branchNavigator(0), nullptr);
  EXPECT_EQ(shell->branchNavigator(1), nullptr);
  EXPECT_EQ(shell->branchNavigator(2), nullptr);
  EXPECT_EQ(builds["/search"], 0);
  EXPECT_EQ(homeKey.currentNavigator(), shell->branchNavigator(0));
  EXPECT_EQ(searchKey.currentNavigator(), nullptr);

  std::vector<int> indices;
  shell->signalIndexChanged().connect([&](int i) { indices.push_back(i); });
  ASSERT_TRUE(click(*findButton(window, "Search")));
  EXPECT_EQ(shell->currentIndex(), 1);
  EXPECT_EQ(indices, std::vector<int>{1});
  EXPECT_EQ(builds["/search"], 1);
  ASSERT_NE(searchKey.currentNavigator(), nullptr);
  // The pointer also serves as an identity: later checks compare the branch's top page with it to
  // prove that the page was kept and not rebuilt.
  auto* searchPage = dynamic_cast<TestPage*>(searchKey.currentNavigator()->top());
  ASSERT_NE(searchPage, nullptr);
  ASSERT_TRUE(test::typeText(searchPage->_entry, "matrix"));
  EXPECT_EQ(searchPage->_entry.get_text(), "matrix");

  // A sub-page in the Home branch, then back to Search and Home again.
  ASSERT_TRUE(click(*findButton(window, "Home")));
  // The location belongs to the Home branch, so it is stacked on that branch's navigator, giving
  // it depth 2, and raises no index change.
  ASSERT_TRUE(router->push("/library/lib1"));
  EXPECT_EQ(shell->currentIndex(), 0);
  EXPECT_EQ(shell->branchNavigator(0)->depth(), 2u);
  EXPECT_TRUE(isShown(*frame)) << "branch pages keep the frame";

  ASSERT_TRUE(click(*findButton(window, "Search")));
  EXPECT_EQ(builds["/search"], 1) << "not rebuilt";
  EXPECT_EQ(searchKey.currentNavigator()->top(), searchPage);
  EXPECT_TRUE(isShown(searchPage->_entry));
  EXPECT_EQ(searchPage->_entry.get_text(), "matrix");

  ASSERT_TRUE(click(*findButton(window, "Home")));
  EXPECT_EQ(router->location(), "/library/lib1");
  EXPECT_EQ(builds["/"], 1);
  EXPECT_EQ(builds["/library/:libraryId"], 1);
  EXPECT_EQ(builds["frame"], 1);
  // Four tab clicks give four signals. The push inside Home adds none.
  EXPECT_EQ(indices, (std::vector<int>{1, 0, 1, 0}));

  // Tab pages do not see each other.
  EXPECT_FALSE(isShown(searchPage->_entry));
  EXPECT_EQ(builds["/downloads"], 0);

  // Back pops inside the shown branch only.
  EXPECT_EQ(router->back(), BackResult::Popped);
  EXPECT_EQ(router->location(), "/");
  EXPECT_EQ(searchKey.currentNavigator()->top(), searchPage);
}

TEST_F(RouterTest, LeavingTheShellDropsItsBranches) {
  start();
  ASSERT_TRUE(click(*findButton(window, "Search")));
  auto* searchPage = dynamic_cast<TestPage*>(searchKey.currentNavigator()->top());
  ASSERT_TRUE(test::typeText(searchPage->_entry, "private query"));
  // Sign-out goes to a root location; whoever signs in next gets fresh tabs.
  signedIn = false;
  // signedIn has to change before the call, because a signed-in user asking for /signin is sent to
  // "/" and the shell would stay. The same holds in reverse for the return to "/" below.
  ASSERT_TRUE(router->go("/signin"));
  EXPECT_EQ(router->shell(), nullptr);
  EXPECT_EQ(searchKey.currentNavigator(), nullptr);
  signedIn = true;
  ASSERT_TRUE(router->go("/"));
  ASSERT_NE(router->shell(), nullptr);
  EXPECT_EQ(router->shell()->branchNavigator(1), nullptr);
  ASSERT_TRUE(click(*findButton(window, "Search")));
  auto* fresh = dynamic_cast<TestPage*>(searchKey.currentNavigator()->top());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->_entry.get_text(), "");
  EXPECT_EQ(builds["/search"], 2);
}

// The branches go with the frame's widgets, before their own destructors run: pages still open on
// them, full or modal, are let go without touching stacks GTK has already taken apart (the test
// harness fails on any GTK critical).
TEST_F(RouterTest, TheShellGoesWithPagesStillOpenOnItsBranches) {
  // Both ways of losing the shell run through the same checks: first by going to a root location,
  // then by destroying the router itself.
  for (bool wholeRouter : {false, true}) {
    SCOPED_TRACE(wholeRouter ? "the router destroyed" : "the shell left");
    start();
    bool heard = false;
    // Starts with a value, so finding it empty at the end proves that the callback ran and was
    // handed no result.
    std::any result = 1;
    // This page ends up on a branch that is hidden when the shell goes, since Search is shown
    // next. Its opener must be told all the same.
    ASSERT_TRUE(router->push("/library/7", {}, [&](std::any r) {
      heard = true;
      result = std::move(r);
    }));
    ASSERT_EQ(homeKey.currentNavigator()->depth(), 2u);
    ASSERT_TRUE(click(*findButton(window, "Search")));
    // Pushed straight onto the navigator, without a location, so the shown branch has a sheet and
    // a dialog above its page when it is torn down.
    searchKey.currentNavigator()->push(std::make_unique<WidgetPage>(Gtk::manage(new Gtk::Label("Sheet")), "Sheet"),
                                       PushOptions{Presentation::BottomSheet});
    searchKey.currentNavigator()->push(std::make_unique<WidgetPage>(Gtk::manage(new Gtk::Label("Dialog")), "Dialog"),
                                       PushOptions{Presentation::Dialog});
    if (wholeRouter) {
      router.reset();
    } else {
      signedIn = false;
      ASSERT_TRUE(router->go("/signin"));
      // Restored at once, or the next round's start would land on /signin and never build the
      // shell.
      signedIn = true;
    }
    EXPECT_EQ(homeKey.currentNavigator(), nullptr);
    // The key is already null at this point, while the callback and the last pages may need the
    // main loop. One page remains when only the shell has left, namely /signin; none remains when
    // the router is gone.
    EXPECT_TRUE(test::pumpUntil([&] { return heard && livePages == (wholeRouter ? 0 : 1); }));
    EXPECT_FALSE(result.has_value());
    router.reset();
    // Waits for the count to reach zero so that the next round does not count pages of this one.
    test::pumpUntil([&] { return livePages == 0; });
  }
}

TEST_F(RouterTest, ObserversHearEveryRouteChange) {
  start();
  using K = RouteEvent::Kind;
  ASSERT_FALSE(recorder.events.empty());
  // The first page is reported as a replacement although nothing stood there before. The list is
  // then cleared to leave just the steps below.
  EXPECT_EQ(recorder.events.back().kind, K::Replace);
  EXPECT_EQ(recorder.events.back().route.location, "/");
  recorder.events.clear();

  router->push("/info/stremio/c/l/movie/m");
  router->back();
  // The first visit to a branch builds its page and is reported as Replace. Returning to Home,
  // which is already built, is reported as SwitchBranch.
  click(*findButton(window, "Downloads"));
  click(*findButton(window, "Home"));
  auto* sub = Gtk::manage(new Gtk::Label("sub"));
  // A page pushed directly has a name but no location, so observers get an empty location for it.
  homeKey.currentNavigator()->push(std::make_unique<WidgetPage>(sub, "sub-page"));
  router->back();

  struct Want {
    K kind;
    std::string name, location, previousName;
  };
  // For a push, previous is the page that gets covered. For a pop, the route is the page that went
  // away and previous is the one uncovered, which is why a push and its pop carry the same values.
  std::vector<Want> want = {
      {K::Push, "/info/stremio/:connection/:library/:type/:id", "/info/stremio/c/l/movie/m", "/"},
      {K::Pop, "/info/stremio/:connection/:library/:type/:id", "/info/stremio/c/l/movie/m", "/"},
      {K::Replace, "/downloads", "/downloads", "/"},
      {K::SwitchBranch, "/", "/", "/downloads"},
      {K::Push, "sub-page", "", "/"},
      {K::Pop, "sub-page", "", "/"},
  };
  ASSERT_EQ(recorder.events.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recorder.events[i].kind, want[i].kind);
    EXPECT_EQ(recorder.events[i].route.name, want[i].name);
    EXPECT_EQ(recorder.events[i].route.location, want[i].location);
    // Stops the test here if previous is missing, as the next line reads through it.
    ASSERT_TRUE(recorder.events[i].previous);
    EXPECT_EQ(recorder.events[i].previous->name, want[i].previousName);
  }
}

TEST_F(RouterTest, PoppedPagesHandTheirResultBack) {
  start();
  // A route page awaited by its opener; its own button closes it with 7.
  std::optional<int> got;
  bool done = false;
  // Named, so the coroutine's captures outlive its suspension.
  auto awaitItem = [&]() -> Task<void> {
    got = co_await router->pushFor<int>("/info/stremio/c/l/movie/r");
    done = true;
  };
  spawn(awaitItem());
  ASSERT_TRUE(test::pumpUntil([&] { return findButton(window, "Done") != nullptr; }));
  ASSERT_TRUE(click(*findButton(window, "Done")));
  ASSERT_TRUE(test::pumpUntil([&] { return done; }));
  EXPECT_EQ(got, 7);

  // A result of another type, and no result, both read as nothing.
  for (std::any result : {std::any(std::string("seven")), std::any()}) {
    done = false;
    got.reset();
    // The task runs up to its first suspension inside spawn, so the item page is already on top
    // when the next line pops it.
    spawn(awaitItem());
    router->currentNavigator().pop(result);
    ASSERT_TRUE(test::pumpUntil([&] { return done; }));
    EXPECT_EQ(got, std::nullopt);
  }

  // A page the redirect refuses resumes the opener at once with nothing.
  hopTarget = 99;
  done = false;
  auto awaitRefused = [&]() -> Task<void> {
    got = co_await router->pushFor<int>("/hop/0");
    done = true;
  };
  spawn(awaitRefused());
  // Checked without running the main loop: the opener must have been resumed before spawn
  // returned.
  EXPECT_TRUE(done);
  EXPECT_EQ(got, std::nullopt);

  // Closing a page below takes the pages above it off too; only its opener gets the result.
  std::vector<std::string> heard;
  Navigator& nav = router->rootNavigator();
  // The cast throws unless the result is a string, so this callback also insists that the value
  // reaches the page that was closed.
  auto& lower = nav.push(std::make_unique<WidgetPage>(Gtk::manage(new Gtk::Label("l")), "lower"), {},
                         [&](std::any r) { heard.push_back("lower:" + std::any_cast<std::string>(r)); });
  nav.push(std::make_unique<WidgetPage>(Gtk::manage(new Gtk::Label("u")), "upper"), {},
           [&](std::any r) { heard.push_back(r.has_value() ? "upper:value" : "upper:none"); });
  // The root goes from the shell, lower and upper to the shell alone. Callbacks run from the top
  // down and before close returns: upper hears an empty result first, then lower gets "picked".
  ASSERT_TRUE(nav.close(lower, std::string("picked")));
  EXPECT_EQ(heard, (std::vector<std::string>{"upper:none", "lower:picked"}));
  EXPECT_EQ(nav.depth(), 1u);
  EXPECT_FALSE(nav.close(*nav.at(0))) << "the bottom page stays";
}

TEST_F(RouterTest, BackAtTheRootAsksWhetherToLeave) {
  start();
  int leaves = 0;
  router->signalLeave().connect([&] { ++leaves; });
  auto* home = dynamic_cast<TestPage*>(homeKey.currentNavigator()->top());
  ASSERT_NE(home, nullptr);

  struct Case {
    bool pageAllows, frameAllows;
    BackResult want;
  };
  // Leaving needs the consent of both the page on top and the frame around it; one refusal is
  // enough to block it. The signal is raised once when both agree and not at all when blocked.
  for (Case c : {Case{true, true, BackResult::Leave}, Case{false, true, BackResult::Blocked},
                 Case{true, false, BackResult::Blocked}}) {
    home->allowLeave = c.pageAllows;
    frame->allowLeave = c.frameAllows;
    int before = leaves;
    EXPECT_EQ(router->back(), c.want);
    EXPECT_EQ(leaves - before, c.want == BackResult::Leave ? 1 : 0);
  }
  // Both refuse from here on, yet the item pages pushed below still close, because the page being
  // closed is the one that matters and it allows it.
  home->allowLeave = frame->allowLeave = false;

  // Keys and the mouse's back button: Alt+Left and button 8 go back; Escape closes what is on
  // top but never asks to leave.
  router->push("/info/stremio/c/l/movie/k");
  ASSERT_TRUE(test::pressKey(window, GDK_KEY_Left, GDK_MOD1_MASK));
  EXPECT_EQ(router->location(), "/");
  router->push("/info/stremio/c/l/movie/k");
  // The press lands on a button inside the page, so this also checks that a child widget does not
  // keep the back button from the window.
  ASSERT_TRUE(test::pressMouseButton(*findButton(window, "Done"), 8));
  EXPECT_EQ(router->location(), "/");
  router->push("/info/stremio/c/l/movie/k");
  ASSERT_TRUE(test::pressKey(window, GDK_KEY_Escape));
  EXPECT_EQ(router->location(), "/");
  // Leaving is allowed again first, so a silent Escape can be put down to the key itself and not
  // to a page that refuses. Alt+Left in the same state then raises the signal once.
  home->allowLeave = frame->allowLeave = true;
  int before = leaves;
  ASSERT_TRUE(test::pressKey(window, GDK_KEY_Escape));
  EXPECT_EQ(leaves, before);
  ASSERT_TRUE(test::pressKey(window, GDK_KEY_Left, GDK_MOD1_MASK));
  EXPECT_EQ(leaves, before + 1);
}

}  // namespace
}  // namespace korvel
