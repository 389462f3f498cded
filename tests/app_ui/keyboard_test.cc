// Without a mouse: Tab reaches every control in reading order, the tab bar switches from the
// keyboard, a focused empty field still shows its hint, and messages never cover the tab bar.
#include <algorithm>

#include "app/pages/home_page.h"
#include "app/pages/sign_in_page.h"
#include "app/pages/sign_up_page.h"
#include "app/features/settings/ui/playback_settings_page.h"
#include "app/pages/search_page.h"
#include "app/pages/show_more_page.h"
#include "tests/app_ui/screen_checks.h"

namespace korvel::appui {
namespace {

using test::isShown;

// Checks that the app works from the keyboard, by comparing what Tab reaches with the controls a
// screen shows and by sending keys to the window. The Tab walk comes from ScreenChecks; a test
// brings up a screen, waits for its content and hands over the root widget to walk. start()
// without a user leads to the sign-in page, and with one to the home tab. The last tests look at
// what is drawn, reading widget bounds or pixels, so layout and drawing must be finished before
// they measure.
struct Keyboard : ScreenChecks {
  json user = server->createUser("ann@example.com", "secret-pass-1", "Ann");
  // Call it only once the home page is up: it expects a HomePage at the bottom of the root
  // navigator and dereferences the cast without a test. Pages pushed later lie above it and do not
  // matter.
  HomePage& home() { return *dynamic_cast<HomePage*>(router().rootNavigator().at(0)); }
};

TEST_F(Keyboard, TabWalksEveryControlOfTheAuthPagesInReadingOrder) {
  start();
  ASSERT_TRUE(waitForPage("SignInPage"));
  {
    // The walk is a shared helper, so the trace adds the screen's name to its failures. The braces
    // end the trace before the next screen.
    SCOPED_TRACE("sign-in");
    expectTabReachesEveryControl(*router().currentNavigator().top());
  }
  screenshot("keyboard-sign-in.png");
  ASSERT_TRUE(router().go("/signup"));
  ASSERT_TRUE(waitForPage("SignUpPage"));
  {
    SCOPED_TRACE("sign-up");
    expectTabReachesEveryControl(*router().currentNavigator().top());
  }
}

TEST_F(Keyboard, TabWalksEveryControlOfTheBrowsingScreensInReadingOrder) {
  addLibrary("Films", 0);
  addLibrary("More films", 1);
  ASSERT_TRUE(openHome());
  // Short enough that Tab has to scroll the rows into view.
  ASSERT_TRUE(resizeTo(1280, 500));
  {
    SCOPED_TRACE("home with library rows");
    expectTabReachesEveryControl(*shownAs<HomeTabPage>());
  }
  ASSERT_TRUE(resizeTo(1280, 1000));
  // Each library row may bring its own "Show more"; at(0) takes the first, and throws if there is
  // none.
  ASSERT_TRUE(test::click(*test::findAllByName(window(), "Show more", true).at(0)));
  ASSERT_TRUE(waitForPage("ShowMorePage"));
  // The page shows before its cards have loaded, and a walk at that moment would pass without
  // having met a card.
  ASSERT_TRUE(test::pumpUntil([&] { return test::findByName(*shownAs<ShowMorePage>(), "StremioCard", true); }));
  {
    SCOPED_TRACE("show more");
    expectTabReachesEveryControl(*shownAs<ShowMorePage>());
  }
  ASSERT_TRUE(router().back() == BackResult::Popped);
  ASSERT_TRUE(waitForPage("HomeTabPage"));

  ASSERT_TRUE(router().go("/search"));
  ASSERT_TRUE(waitForPage("SearchPage"));
  auto* search = shownAs<SearchPage>();
  // The focus is first put on a tab button, so that it can only be Ctrl+F that moves it into the
  // field.
  test::findByName(home(), "tab-home", true)->grab_focus();
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_f, GDK_CONTROL_MASK));
  ASSERT_NE(window().get_focus(), nullptr);
  EXPECT_TRUE(dynamic_cast<Gtk::Entry*>(window().get_focus())) << "Ctrl+F puts the cursor in the search field";
  // Being an entry is not enough; it must be the one on this search page and not one elsewhere in
  // the window.
  EXPECT_TRUE(window().get_focus()->is_ancestor(*search));
  {
    SCOPED_TRACE("search");
    expectTabReachesEveryControl(*search);
  }

  auto* item = openItem();
  ASSERT_TRUE(item);
  {
    SCOPED_TRACE("item page");
    expectTabReachesEveryControl(*item);
  }
  auto* sheet = openStreams(*item);
  ASSERT_TRUE(sheet);
  {
    SCOPED_TRACE("streams sheet");
    auto cycle = tabCycle();
    // The item page still exists under the sheet, so the whole cycle is checked for widgets
    // outside it before the sheet's own controls are walked.
    for (auto* w : cycle) EXPECT_TRUE(w->is_ancestor(*sheet)) << nameOf(w) << " lies under the open sheet";
    expectTabReachesEveryControl(*sheet);
  }
  screenshot("keyboard-streams-sheet.png");
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Escape));
  EXPECT_TRUE(test::pumpUntil([&] { return dynamic_cast<StreamsSheet*>(router().rootNavigator().top()) == nullptr; }));
}

TEST_F(Keyboard, TabWalksTheEmbeddedGettingStartedWizard) {
  start({}, &user);
  ASSERT_TRUE(waitForPage("HomeTabPage"));
  Gtk::Widget* wizard = nullptr;
  // The assignment inside the condition keeps the widget that ended the wait, so it need not be
  // searched for again.
  ASSERT_TRUE(test::pumpUntil([&] { return (wizard = test::findByName(window(), "GettingStartedScreen", true)) != nullptr; }));
  test::settle();
  expectTabReachesEveryControl(*wizard);
}

TEST_F(Keyboard, TabWalksPlaybackSettings) {
  start({}, &user);
  ASSERT_TRUE(router().go("/settings"));
  ASSERT_TRUE(waitForPage("MoreContainer"));
  ASSERT_TRUE(test::click(*test::findButton(window(), "Playback Settings")));
  ASSERT_TRUE(waitForPage("PlaybackSettingsScreen"));
  auto* page = shownAs<PlaybackSettingsPage>();
  // The language lists fill after the page appears, so the walk waits for them.
  ASSERT_TRUE(test::pumpUntil([&] { return page->state().languages().size() > 400; }));
  expectTabReachesEveryControl(*page);
  test::pumpFor(600);
  screenshot("keyboard-playback-settings.png");
}

TEST_F(Keyboard, TheTabBarIsReachedAndSwitchedFromTheKeyboard) {
  start({}, &user);
  ASSERT_TRUE(waitForPage("HomeTabPage"));
  // One width on each side of 800: the bar is at the top at 1280 and at the bottom at 700.
  for (int width : {1280, 700}) {
    SCOPED_TRACE(width);
    ASSERT_TRUE(resizeTo(width));
    // The first pass ends on the settings tab, so Ctrl+1 brings the second pass back to the home
    // tab before the focus walk.
    ASSERT_TRUE(test::pressKey(window(), GDK_KEY_1, GDK_CONTROL_MASK));
    auto cycle = tabCycle();
    const char* bar = width > 800 ? "top-tab-bar" : "bottom-tab-bar";
    auto* tabBar = test::findByName(home(), bar, true);
    ASSERT_NE(tabBar, nullptr);
    // Names of the visited widgets in order, so a failure shows where the walk went and not just
    // which button it missed.
    std::string walked;
    for (auto* w : cycle) walked += nameOf(w) + ", ";
    for (auto* button : controls(*tabBar))
      EXPECT_NE(std::find(cycle.begin(), cycle.end(), button), cycle.end()) << nameOf(button) << " not in " << walked;

    // Arrow keys move along the bar, wrapping, and the focus follows.
    auto* homeTab = test::findByName(*tabBar, "tab-home", true);
    homeTab->grab_focus();
    ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Right));
    EXPECT_EQ(home().shell().currentIndex(), 1);
    EXPECT_EQ(window().get_focus(), test::findByName(*tabBar, "tab-search", true));
    // Right went from 0 to 1. The first Left returns to 0 and the second wraps round to 3, the
    // last of the four tabs.
    ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Left));
    ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Left));
    EXPECT_EQ(home().shell().currentIndex(), 3);
    EXPECT_EQ(window().get_focus(), test::findByName(*tabBar, "tab-settings", true));
  }
  // Ctrl+1 to Ctrl+4 from wherever the focus is.
  const char* pages[] = {"HomeTabPage", "SearchPage", "DownloadPage", "MoreContainer"};
  // The loop starts on index 3 and this order never repeats the current tab, so each key press has
  // to cause a real change.
  for (int i : {2, 0, 3, 1}) {
    // The key values of the digits follow each other, so i = 2 gives Ctrl+3 and the download page.
    ASSERT_TRUE(test::pressKey(window(), GDK_KEY_1 + i, GDK_CONTROL_MASK));
    EXPECT_EQ(home().shell().currentIndex(), i);
    EXPECT_TRUE(waitForPage(pages[i]));
  }
}

TEST_F(Keyboard, IconOnlyTabButtonsHaveAccessibleNames) {
  start({}, &user);
  ASSERT_TRUE(waitForPage("HomeTabPage"));
  ASSERT_TRUE(resizeTo(700));
  auto* bar = test::findByName(home(), "bottom-tab-bar", true);
  ASSERT_NE(bar, nullptr);
  std::vector<std::string> names;
  // The bottom bar shows icons without text, so the name is read from the accessible object, which
  // is what a screen reader uses.
  for (auto* button : controls(*bar)) names.push_back(button->get_accessible()->get_name());
  EXPECT_EQ(names, (std::vector<std::string>{"Home", "Search", "Downloads", "Settings"}));
}

TEST_F(Keyboard, AFocusedEmptyFieldStillShowsItsHint) {
  start();
  ASSERT_TRUE(waitForPage("SignInPage"));
  auto& field = dynamic_cast<SignInPage*>(router().currentNavigator().top())->usernameField();
  auto& entry = field.entry();
  ASSERT_TRUE(entry.is_focus()) << "the page opens with the cursor here";
  screenshot("keyboard-focused-hint.png");
  auto withHint = screen_checks::pixelsOf(entry);
  // Nothing but the hint changes between the two pictures, so a difference proves that the first
  // one had it drawn.
  entry.set_placeholder_text("");
  auto withoutHint = screen_checks::pixelsOf(entry);
  EXPECT_NE(withHint, withoutHint) << "the hint is drawn while the field has the focus and is empty";

  // From the first character on, only the text shows.
  entry.set_placeholder_text("Username");
  ASSERT_TRUE(test::typeText(entry, "a"));
  auto typed = screen_checks::pixelsOf(entry);
  entry.set_placeholder_text("");
  // The reverse of the check above: with a letter typed, removing the hint must not change a
  // single pixel.
  EXPECT_EQ(typed, screen_checks::pixelsOf(entry));
  EXPECT_EQ(std::string(entry.get_text()), "a");
}

TEST_F(Keyboard, MessagesSitAboveTheFloatingTabBar) {
  start(KorvelApp::Options{RouteOptions{3000}}, &user);
  ASSERT_TRUE(waitForPage("HomeTabPage"));
  auto* host = MessageBarHost::of(home());
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(resizeTo(700));
  // Alt+Left on the home tab has nothing to go back to, and the app answers with a message.
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Left, GDK_MOD1_MASK));
  ASSERT_TRUE(host->showing());
  // The host reports a message before its widget can be found, hence the separate wait; the pause
  // after it lets the slide end, so the bounds are final.
  ASSERT_TRUE(test::pumpUntil([&] { return test::findByName(*host, "message-bar", true) != nullptr; }));
  test::pumpFor(300);  // the slide-in
  auto bar = boundsOf(*test::findByName(*host, "message-bar"));
  auto tabs = boundsOf(*test::findByName(home(), "bottom-tab-bar", true));
  EXPECT_LE(bar.get_y() + bar.get_height(), tabs.get_y()) << "the message ends above the tab bar";
  screenshot("keyboard-narrow-back-message.png");

  // With the bar at the top, nothing floats at the bottom and messages go back down.
  ASSERT_TRUE(resizeTo(1280));
  EXPECT_EQ(host->bottomInset(), 0);
  ASSERT_TRUE(resizeTo(700));
  // Asked for again after going wide and back, to show that the inset follows each layout change
  // and is not set just once.
  EXPECT_GT(host->bottomInset(), 0);
}

TEST_F(Keyboard, ATooltipDrawsAnOpaqueBoxWithItsText) {
  start({}, &user);
  ASSERT_TRUE(waitForPage("HomeTabPage"));
  // The bar at the top: the tooltip opens over the window, not beside it.
  ASSERT_TRUE(resizeTo(1280));
  auto* tab = test::findByName(home(), "tab-search", true);
  ASSERT_NE(tab, nullptr);
  // Keyboard focus shows the tooltip of the focused widget (Ctrl+F1 toggles it in GTK).
  tab->grab_focus();
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_F1, GDK_CONTROL_MASK));
  Gtk::Window* tip = nullptr;
  ASSERT_TRUE(test::pumpUntil([&] {
    for (auto* w : Gtk::Window::list_toplevels())
      if (w != &window() && w->get_mapped() && w->get_type_hint() == Gdk::WINDOW_TYPE_HINT_TOOLTIP) tip = w;
    return tip != nullptr;
  }));
  // Drawn once on screen, so its size is laid out: a busy machine may take longer than any pause.
  bool drawn = false;
  auto onDraw = tip->signal_draw().connect(
      [&drawn](const Cairo::RefPtr<Cairo::Context>&) {
        drawn = true;
        // Returning false lets the drawing go on. The true argument connects the handler after the
        // default one.
        return false;
      },
      true);
  // The tooltip may have been drawn before the handler was connected, so another draw is
  // requested.
  tip->queue_draw();
  ASSERT_TRUE(test::pumpUntil([&] { return drawn; }));
  // Has to happen before the tooltip is drawn by hand below, so that this drawing does not run the
  // handler again.
  onDraw.disconnect();
  test::settle();
  int w = tip->get_allocated_width(), h = tip->get_allocated_height();
  // A new ARGB surface is fully transparent, so whatever the tooltip leaves undrawn is counted as
  // clear.
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
  auto cr = Cairo::Context::create(surface);
  gtk_widget_draw(GTK_WIDGET(tip->gobj()), cr->cobj());
  // Cairo requires a flush before its pixel memory is read directly.
  surface->flush();
  // The box is opaque and holds light text on it: both a dark and a light pixel are drawn.
  int light = 0, dark = 0, clear = 0;
  for (int y = 0; y < h; ++y) {
    // Rows are found by the stride, which may be larger than w * 4 because of padding.
    auto* row = reinterpret_cast<const uint32_t*>(surface->get_data() + y * surface->get_stride());
    for (int x = 0; x < w; ++x) {
      uint32_t p = row[x];
      // A pixel is one 32-bit value with alpha in the top byte and red in the next. Red alone
      // serves as the brightness: above 0xc0 is light, below 0x60 is dark, and the smooth edges of
      // letters in between count as neither.
      unsigned a = p >> 24, r = (p >> 16) & 0xff;
      if (a < 0xff) ++clear;
      else if (r > 0xc0) ++light;
      else if (r < 0x60) ++dark;
    }
  }
  EXPECT_GT(light, 10) << "the tooltip's text is drawn";
  EXPECT_GT(dark, light) << "on an opaque dark box";
  EXPECT_EQ(clear, 0) << "no part of the box is left transparent";
  surface->write_to_png(test::artifactPath("keyboard-tooltip.png"));

  // What a screenshot of the whole screen shows at the tooltip's place: a window of another visual
  // than the root's, over another window, read as a black box there.
  int x = 0, y = 0;
  // The origin is in root window coordinates, the same ones the screenshot uses, so it can serve
  // as the crop offset.
  tip->get_window()->get_origin(x, y);
  std::string shot = test::artifactPath("keyboard-tooltip-on-screen.png");
  std::string raw = test::artifactPath("keyboard-tooltip-on-screen.rgb");
  // The full picture is written before the crop, so it is kept for a human to look at, and only
  // the tooltip's rectangle goes to the raw file. Both xwd and convert must be installed, and the
  // X server must allow reading the root window.
  std::string command = "xwd -root -silent | convert xwd:- -write " + shot + " -crop " + std::to_string(w) + "x" +
                        std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) + " -depth 8 rgb:" + raw;
  Gdk::Display::get_default()->sync();  // the server has drawn all we sent before another client reads it
  int status = -1;
  // The pipe needs a shell, as the spawn call does not interpret it. The status is that of the
  // last command in the pipe.
  ASSERT_NO_THROW(Glib::spawn_command_line_sync("sh -c '" + command + "'", nullptr, nullptr, &status));
  ASSERT_EQ(status, 0);
  std::string pixels = Glib::file_get_contents(raw);
  // Three bytes per pixel without a header: 100 by 30 would give 9000. A rectangle cut off at the
  // screen's edge comes out smaller and fails here. The cast makes the product a size_t from the
  // start.
  ASSERT_EQ(pixels.size(), static_cast<size_t>(w) * h * 3);
  int shownLight = 0;
  // Steps of three land on the red byte of each pixel, the same measure as above.
  for (size_t i = 0; i < pixels.size(); i += 3)
    if (static_cast<unsigned char>(pixels[i]) > 0xc0) ++shownLight;
  EXPECT_GT(shownLight, 10) << "the screen shows the tooltip's text";
}

}  // namespace
}  // namespace korvel::appui
