// Home against the stand-ins as the user edits, watches and changes accounts: the manager's
// rename, reorder and delete show at once and in the order it writes; a new library comes last;
// "Continue watching" follows a page that covered Home (the player) closing; sign-out forgets
// every cached read, so the next account never sees the last one's libraries.
#include "app/engine/app_engine.h"
#include "app/features/connection/stremio_connection_service.h"
#include "app/features/connections/connection_manager_state.h"
#include "app/features/library/library_writer.h"
#include "app/features/library_list/ui/continue_watching_card_view.h"
#include "app/features/library_list/ui/continue_watching_row.h"
#include "app/features/watch_history/base_watch_history.h"
#include "app/pages/sign_in_page.h"
#include "platform/router/navigator.h"
#include "tests/app_ui/demo_account_fixture.h"

namespace korvel::appui {
namespace {

struct HomeFollows : DemoAccountUi {
  void SetUp() override {
    DemoAccountUi::SetUp();
    startSignedInToDemo({});
    ASSERT_TRUE(test::pumpUntil([&] { return !titles().empty(); }));
  }
  HomeTabPage* home() { return shownAs<HomeTabPage>(); }
  // Gives an empty list when Home is not the shown page, so a pumpUntil condition may call it
  // while pages are still changing.
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    if (!home()) return out;
    for (auto* w : test::findAllByName(*home(), "section-title", true))
      if (auto* l = dynamic_cast<Gtk::Label*>(w)) out.push_back(l->get_text());
    return out;
  }
  std::vector<std::string> managerTitles(const ConnectionManagerState& m) {
    std::vector<std::string> out;
    for (const auto& l : m.libraries()) out.push_back(l.title);
    return out;
  }
  // Builds a second view of the same connection, apart from Home's widgets. EXPECT is used because
  // gtest's ASSERT macros cannot appear in a function that returns a value.
  std::unique_ptr<ConnectionManagerState> manager() {
    auto m = std::make_unique<ConnectionManagerState>(Connection{account.connectionId, "Demo", "stremio_addons", Json("{}")},
                                                      AppEngine::instance().pb);
    EXPECT_TRUE(test::pumpUntil([&] { return m->status() == ConnectionManagerState::Status::Loaded; }));
    return m;
  }
};

TEST_F(HomeFollows, RenameReorderAndDeleteInTheManagerShowOnHomeAtOnceInItsOrder) {
  auto m = manager();
  // The rename uses index 1, and with three libraries at least two remain after the delete, so
  // comparing order still means something.
  ASSERT_GE(m->libraries().size(), 3u);
  EXPECT_EQ(titles(), managerTitles(*m)) << "Home does not use the order the manager shows";

  ASSERT_TRUE(blockOn(m->rename(m->libraries()[1].id, "Renamed Shelf")));
  ASSERT_TRUE(test::pumpUntil([&] { return titles().size() > 1 && titles()[1] == "Renamed Shelf"; })) << titles()[1];

  // The target is one past the last index: with three libraries, 0 to 3 puts the first behind the
  // third.
  blockOn(m->reorder(0, m->libraries().size()));  // the first to the end
  ASSERT_TRUE(test::pumpUntil([&] { return m->status() == ConnectionManagerState::Status::Loaded; }));
  // Both lists are read afresh on each pass, so the wait ends only when Home and the manager
  // agree.
  ASSERT_TRUE(test::pumpUntil([&] { return titles() == managerTitles(*m); })) << ::testing::PrintToString(titles());
  screenshot("home-after-reorder.png");

  // The title is copied first, since after the removal front() is another library.
  std::string gone = m->libraries().front().title;
  ASSERT_TRUE(blockOn(m->remove(m->libraries().front().id)));
  ASSERT_TRUE(test::pumpUntil([&] { return m->status() == ConnectionManagerState::Status::Loaded; }));
  ASSERT_TRUE(test::pumpUntil([&] { return titles() == managerTitles(*m); })) << ::testing::PrintToString(titles());
  auto now = titles();
  // Equality with the manager would also hold if both had kept the deleted library; this count
  // rules that out.
  EXPECT_EQ(std::count(now.begin(), now.end(), gone), 0);

  // A new start reads the same order.
  auto fresh = blockOn(BaseConnectionService::getLibraries(AppEngine::instance().pb));
  std::vector<std::string> read;
  for (const auto& l : fresh.data) read.push_back(l.title);
  EXPECT_EQ(read, managerTitles(*m));
}

TEST_F(HomeFollows, ANewLibraryIsWrittenOnePastTheLargestOrderAndShowsLast) {
  auto before = server->records("library");
  // Starting at -1 makes the expected order 0 when no record has a numeric one; with orders 0, 1
  // and 2 the new library must get 3.
  int64_t largest = -1;
  for (const auto& r : before)
    if (r["order"].is_number()) largest = std::max<int64_t>(largest, r["order"].get<int64_t>());
  // Borrows the config of an existing library, so the server must hold at least one. Entries that
  // are not strings are turned into JSON text, as the list holds strings.
  std::vector<std::string> config;
  for (const auto& entry : before.front()["config"]) config.push_back(entry.is_string() ? entry.get<std::string>() : entry.dump());
  blockOn(createLibraryRecord(AppEngine::instance().pb,
                              NewLibrary{"Fresh Shelf", kImportedLibraryIcon, {"movie"}, config, account.connectionId}));
  // Stays null unless a record bears the new title, which the assertion below catches before the
  // order is read.
  json created;
  for (const auto& r : server->records("library"))
    if (r["title"] == "Fresh Shelf") created = r;
  ASSERT_FALSE(created.is_null());
  EXPECT_EQ(created["order"], largest + 1);
  ASSERT_TRUE(test::pumpUntil([&] { return !titles().empty() && titles().back() == "Fresh Shelf"; }))
      << ::testing::PrintToString(titles());
}

TEST_F(HomeFollows, ClosingWhatCoveredHomeBringsTheContinueWatchingRowUpToDate) {
  HomeTabPage* page = home();
  auto* row = page->continueWatching();
  ASSERT_NE(row, nullptr);
  // Loading must be over first, or the hidden row would prove nothing: it has to be hidden because
  // there is no history.
  ASSERT_TRUE(test::pumpUntil([&] { return row->state().loaded(); }));
  EXPECT_FALSE(row->get_visible());

  // The player covers the shell; what it saves shows once it closes, with no reload asked for.
  auto* label = Gtk::manage(new Gtk::Label("Playing"));
  router().rootNavigator().push(std::make_unique<WidgetPage>(label, "VideoViewerStandIn"));
  // Home must really be unmapped before the save, so that the pop below is a true return to it.
  ASSERT_TRUE(test::pumpUntil([&] { return !page->get_mapped(); }));
  blockOn(BaseWatchHistory::instance()->saveWatchHistory(WatchHistory{"kdm2", std::nullopt, std::nullopt, 25, 600}));
  router().rootNavigator().pop();
  ASSERT_TRUE(test::pumpUntil([&] { return row->get_visible() && row->cards().size() == 1; }));
  // The saved 25 is a percentage: the bar shows 0.25, whereas 25 out of 600 would be about 0.04.
  EXPECT_DOUBLE_EQ(row->cards()[0]->progress().get_fraction(), 0.25);

  // Watched further: the ring moves on the next close.
  router().rootNavigator().push(std::make_unique<WidgetPage>(Gtk::manage(new Gtk::Label("Playing")), "VideoViewerStandIn"));
  ASSERT_TRUE(test::pumpUntil([&] { return !page->get_mapped(); }));
  blockOn(BaseWatchHistory::instance()->saveWatchHistory(WatchHistory{"kdm2", std::nullopt, std::nullopt, 60, 600}));
  router().rootNavigator().pop();
  // Waits for the new fraction because the old card at 0.25 may still be up. One card remains,
  // since the second save concerns the same id.
  ASSERT_TRUE(test::pumpUntil([&] { return row->cards().size() == 1 && row->cards()[0]->progress().get_fraction() == 0.60; }));
  screenshot("home-continue-after-player.png");
}

// The walk saw the card beside its progress bar at 700 px: the bar sits under the poster, as
// wide as it, at every width.
TEST_F(HomeFollows, TheContinueWatchingBarLinesUpWithItsPosterAtEveryWidth) {
  auto* row = home()->continueWatching();
  blockOn(BaseWatchHistory::instance()->saveWatchHistory(WatchHistory{"kdm2", std::nullopt, std::nullopt, 40, 600}));
  // Nothing covers Home in this test, so the row has to be told to read the new entry.
  row->state().reload();
  ASSERT_TRUE(test::pumpUntil([&] { return row->cards().size() == 1; }));
  // Poster and bar have different parents, so both are converted to window coordinates before they
  // are compared.
  auto boundsIn = [&](Gtk::Widget& w) {
    int x = 0, y = 0;
    w.translate_coordinates(window(), 0, 0, x, y);
    return Gdk::Rectangle(x, y, w.get_allocated_width(), w.get_allocated_height());
  };
  for (auto [width, height] : {std::pair{700, 720}, std::pair{1280, 720}, std::pair{1920, 1080}}) {
    SCOPED_TRACE(width);
    ASSERT_TRUE(resizeTo(width, height));
    auto* card = row->cards().front();
    Gdk::Rectangle poster = boundsIn(card->poster().poster()), bar = boundsIn(card->progress());
    EXPECT_EQ(bar.get_x(), poster.get_x()) << "the bar is offset from its poster";
    EXPECT_EQ(bar.get_width(), poster.get_width());
    // Together with the next check this allows a gap of 0 to 12 px: under a poster ending at y
    // 300, the bar may start from 300 to 312.
    EXPECT_GE(bar.get_y(), poster.get_y() + poster.get_height());
    EXPECT_LE(bar.get_y() - (poster.get_y() + poster.get_height()), 12) << "the bar is far below its poster";
    screenshot("home-continue-at-" + std::to_string(width) + ".png");
  }
}

TEST_F(HomeFollows, SignOutForgetsTheCachedReadsAndTheNextAccountSeesOnlyItsOwn) {
  auto shown = titles();
  // Puts at least one read in the cache, without which finding it empty after the sign-out would
  // show nothing.
  blockOn(BaseConnectionService::libraryList(1));
  EXPECT_GT(QueryClient::instance().size(), 0u);
  ASSERT_TRUE(router().go("/settings"));
  ASSERT_TRUE(waitForPage("MoreContainer"));
  ASSERT_TRUE(test::click(*test::findAs<Gtk::Button>(*router().currentNavigator().top(), "Logout", true)));
  ASSERT_TRUE(waitForPage("SignInPage", 8000));
  // Checked while the sign-in page is up, before the next account's Home fills the cache again.
  EXPECT_EQ(QueryClient::instance().size(), 0u);
  EXPECT_TRUE(StremioConnectionService::manifestCache().empty());

  auto* signIn = shownAs<SignInPage>();
  ASSERT_TRUE(test::typeText(signIn->usernameField().entry(), "newcomer@korvel.local"));
  ASSERT_TRUE(test::typeText(signIn->passwordField().entry(), "demo-pass-1"));
  ASSERT_TRUE(test::click(signIn->signInButton()));
  ASSERT_TRUE(waitForPage("HomeTabPage", 8000));
  // Waiting for this panel ensures that Home has settled on having no libraries; checked sooner,
  // the absence of the old titles could just mean that nothing had loaded.
  ASSERT_TRUE(test::pumpUntil([&] { return home()->gettingStarted() != nullptr; }))
      << "the newcomer has no library; shown: " << ::testing::PrintToString(titles());
  for (const auto& t : shown) EXPECT_FALSE(test::showsText(*home(), t)) << t;
  // The library list pages are the newcomer's too.
  EXPECT_TRUE(blockOn(BaseConnectionService::libraryList(1)).items.empty());
}

}  // namespace
}  // namespace korvel::appui
