// One click on a player control acts, whatever the overlay is doing: hidden (the pointer comes
// to the control and clicks at once), fading in and fading out. Real pointer events at the
// control's place in the window, as a user's hand sends them.
#include <gtest/gtest.h>

#include "app/features/doc_viewer/video/ui/video_viewer.h"
#include "platform/core/async.h"
#include "platform/router/navigator.h"
#include "tests/player/media_fixture.h"
#include "tests/support/ui_harness.h"

namespace korvel {
namespace {

using test::findByName;
using test::pumpFor;
using test::pumpUntil;
using test::testMedia;

struct OneClickTest : ::testing::Test {
  OneClickTest() {
    navigator.push(std::make_unique<WidgetPage>(Gtk::manage(new Gtk::Label("Below")), "Below"));
    window.showContent(navigator);
  }
  ~OneClickTest() override {
    while (navigator.depth() > 0 && navigator.canPop()) navigator.pop();
    pumpFor(50);
    EXPECT_TRUE(pumpUntil([] { return player::Player::teardownsInFlight() == 0; }, 10000));
  }
  VideoViewer& open() {
    VideoViewerServices services;
    services.languages = nullptr;
    services.options.player.ao = "null";
    // Hidden soon, and a fade long enough that a click surely lands inside it on any machine.
    services.controls.hideAfterMs = 300;
    services.controls.fadeMs = 2000;
    auto* viewer = Gtk::manage(new VideoViewer(std::make_shared<FileSource>("Movie", "tt1", testMedia().movie),
                                               std::nullopt, nullptr, std::nullopt, std::nullopt, services));
    pages.push_back(&navigator.push(std::make_unique<WidgetPage>(viewer, "Viewer"), PushOptions{Presentation::Page, false}));
    EXPECT_TRUE(pumpUntil([&] { return viewer->state().defaultsApplied(); }, 60000));
    viewer->state().player().pause();
    return *viewer;
  }
  // The control's centre in window coordinates, read while it shows.
  bool placeOf(VideoViewer& viewer, const std::string& name, int& x, int& y) {
    viewer.controls().poke(true);
    test::settle();
    Gtk::Widget* w = findByName(viewer, name, true);
    if (!w) return false;
    auto a = w->get_allocation();
    return w->translate_coordinates(window, a.get_width() / 2, a.get_height() / 2, x, y);
  }
  void motionAt(int x, int y) {
    GdkEvent* motion = gdk_event_new(GDK_MOTION_NOTIFY);
    motion->motion.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
    motion->motion.x = x;
    motion->motion.y = y;
    gdk_event_set_device(motion, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(motion);
    gdk_event_free(motion);
  }
  bool sheetOpen(const char* name) { return navigator.top() && navigator.top()->get_name() == name; }

  test::TestWindow window{1280, 720};
  Navigator navigator;
  std::vector<Page*> pages;
};

TEST_F(OneClickTest, EachControlActsOnTheFirstClickHiddenFadingInAndFadingOut) {
  auto& viewer = open();
  player::Player& p = viewer.state().player();
  struct Control {
    const char* name;
    std::function<bool()> acted;
    std::function<void()> undo;
  };
  bool wasPaused = true;
  std::vector<Control> controls = {
      {"Play", [&] { return p.state().paused != wasPaused; }, [&] { p.pause(); }},
      {"Speed", [&] { return sheetOpen("Select Playback Speed"); }, [&] { navigator.pop(); }},
      {"Subtitles", [&] { return sheetOpen("Select Subtitle"); }, [&] { navigator.pop(); }},
      {"Audio track", [&] { return sheetOpen("Select Audio Track"); }, [&] { navigator.pop(); }},

  };
  enum class When { Resting, Hidden, FadingIn, FadingOut };
  for (When when : {When::Resting, When::Hidden, When::FadingIn, When::FadingOut}) {
    for (const auto& c : controls) {
      const char* whenText = when == When::Resting  ? "hidden, the pointer resting on the control"
                             : when == When::Hidden ? "hidden"
                             : when == When::FadingIn ? "fading in"
                                                      : "fading out";
      SCOPED_TRACE(std::string(c.name) + ", " + whenText);
      int x = 0, y = 0;
      ASSERT_TRUE(placeOf(viewer, c.name, x, y));
      ASSERT_TRUE(pumpUntil([&] { return p.state().paused; }));
      wasPaused = p.state().paused;
      // The countdown ends; the fade out starts.
      ASSERT_TRUE(pumpUntil([&] { return !viewer.controls().controlsShown(); }, 10000));
      if (when == When::Resting) {
        pumpFor(2300);  // the fade out has ended; the pointer never moved
      } else if (when == When::Hidden) {
        pumpFor(2300);
        motionAt(x, y);  // the hand comes to the control and clicks
      } else if (when == When::FadingIn) {
        pumpFor(2300);
        viewer.controls().poke();  // the fade in starts
      }
      ASSERT_TRUE(test::clickAt(window, x, y));
      EXPECT_TRUE(pumpUntil([&] { return c.acted(); }, 3000)) << "one click did nothing";
      if (c.acted()) c.undo();
      test::settle();
      window.unset_focus();  // a sheet gives the focus back to its button, which would hold the overlay
      ASSERT_TRUE(pumpUntil([&] { return navigator.top() == pages.back(); }));
    }
  }
}

}  // namespace
}  // namespace korvel
