// The player screen in a real window: the picture drawn, the overlay and its fading, the keys, the
// track and speed sheets, and the always-on-top pin through the real window-manager plugin.
#include "app/features/doc_viewer/video/ui/video_viewer.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "peers/addon/addon_stand_in.h"
#include "platform/core/async.h"
#include "platform/embed/plugin_registrar.h"
#include "platform/plugins/window_manager_plugin.h"
#include "platform/router/navigator.h"
#include "tests/player/media_fixture.h"
#include "tests/support/ui_harness.h"

namespace korvel {
namespace {

using test::findByName;
using test::pumpFor;
using test::pumpUntil;
using test::testMedia;

// Drives the viewer widget with synthetic clicks, keys and events in a real window and checks the
// outcome in what the player reports. The navigator holds a plain page at the bottom, the viewer
// above it and the sheets above that. libmpv answers asynchronously, so many checks pump the main
// loop until a condition holds or the time runs out. `pages` records the viewer pages pushed;
// comparing its last entry with the top page tells whether a sheet has closed.
struct PageTest : ::testing::Test {
  PageTest() {
    // The plugin has to be registered before a viewer is made, because open() looks its channel up
    // in `channels`.
    embed::PluginRegistrar registrar(plugins::kWindowManagerPlugin, channels, navigator);
    plugins::registerWindowManagerPlugin(registrar);
    // A page under the viewer gives pop() something to return to, which the pin test needs when it
    // closes the viewer and opens another.
    navigator.push(std::make_unique<WidgetPage>(Gtk::manage(new Gtk::Label("Below")), "Below"));
    window.showContent(navigator);
  }
  // Pops whatever can be popped so that the viewers go, then allows their players up to 10 s to
  // finish tearing down. Waiting here keeps one test's libmpv handles from running on into the
  // next test.
  ~PageTest() override {
    while (navigator.depth() > 0 && navigator.canPop()) navigator.pop();
    pumpFor(50);
    EXPECT_TRUE(pumpUntil([] { return player::Player::teardownsInFlight() == 0; }, 10000));
  }
  // The controls stay up unless a test asks otherwise: a loaded machine may take longer than 3 s.
  VideoViewer& open(const std::string& title, unsigned hideAfterMs = 600000) {
    VideoViewerServices services;
    services.windowManager = channels.find(plugins::kWindowManagerChannel);
    services.languages = []() -> Task<LanguageList> {
      co_return LanguageList{{"fre", "French"}, {"eng", "English"}, {"no", "Norwegian"}};
    };
    // libmpv's null output needs no sound device but still keeps time, so positions advance as in
    // normal playback.
    services.options.player.ao = "null";
    services.controls.hideAfterMs = hideAfterMs;
    auto* viewer = Gtk::manage(new VideoViewer(std::make_shared<FileSource>(title, "tt1", testMedia().movie),
                                               std::nullopt, nullptr, std::nullopt, std::nullopt, services));
    // The page takes the managed widget, so the reference handed to the test is good only while
    // that page stays on the navigator.
    pages.push_back(&navigator.push(std::make_unique<WidgetPage>(viewer, "Viewer"), PushOptions{Presentation::Page, false}));
    auto& shown = *viewer;
    // Ready means that two frames were drawn and the default tracks are in place. A timeout is
    // only recorded as a failure and the test goes on, since ASSERT cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(pumpUntil([&] { return shown.videoArea().framesDrawn() >= 2 && shown.state().defaultsApplied(); },
                          15000));
    return shown;
  }
  bool key(guint keyval) { return test::pressKey(window, keyval); }
  // The control named `name` once it shows; null if it never does.
  Gtk::Widget* control(Gtk::Widget& root, const std::string& name) {
    // The search is repeated while the main loop runs, so a control that appears late is still
    // found. After a timeout `found` holds the null of the last search.
    Gtk::Widget* found = nullptr;
    pumpUntil([&] { return (found = findByName(root, name, true)) != nullptr; });
    return found;
  }
  bool press(Gtk::Widget& root, const std::string& name) {
    Gtk::Widget* w = control(root, name);
    return w && test::click(*w);
  }
  // Picks the entry labelled `label` in the sheet on top.
  bool pick(const std::string& label) {
    // Searches the top page once, without waiting, so the sheet must already be open. False means
    // that no visible widget has this name or that the one found is not a list row.
    Gtk::Widget* row = findByName(*navigator.top(), label, true);
    if (!row) return false;
    auto* r = dynamic_cast<Gtk::ListBoxRow*>(row);
    if (!r) return false;
    r->activate();
    test::settle();
    return true;
  }
  // The list rows of the top page in the order of the walk, each with its name and whether it is
  // marked as the current choice. Buttons, fields and sliders on the same sheet are not list rows
  // and drop out.
  std::vector<std::pair<std::string, bool>> sheetEntries() {
    std::vector<std::pair<std::string, bool>> out;
    test::forEachWidget(*navigator.top(), [&](Gtk::Widget& w) {
      if (auto* row = dynamic_cast<Gtk::ListBoxRow*>(&w))
        out.emplace_back(row->get_name(), row->get_style_context()->has_class("korvel-marked"));
    });
    return out;
  }

  // Members are destroyed in reverse order, so the navigator and the channels go before the window
  // that shows them.
  test::TestWindow window{1280, 720};
  embed::ChannelRegistry channels;
  Navigator navigator;
  std::vector<Page*> pages;
};

TEST_F(PageTest, PlaysWithTheControlsShownAndTheTitleWithoutMp4) {
  auto& page = open("Movie.mp4");
  EXPECT_TRUE(test::showsText(page, "Movie"));
  EXPECT_TRUE(page.controls().controlsShown());
  // Nothing has pressed Play, so reaching one second also shows that playback starts by itself.
  ASSERT_TRUE(pumpUntil([&] { return page.state().player().state().position >= 1.0; }, 10000));
  page.controls().poke();
  for (const char* name : {"Back", "Previous", "Play", "Next", "Volume", "Position", "Speed", "Subtitles",
                           "Audio track", "Always on top", "Full screen", "Seek bar"})
    EXPECT_TRUE(findByName(page, name, true)) << name;
  test::saveScreenshot(window, test::artifactPath("video_viewer_playing.png"));

  // A small window gets the narrow layout: the big play button in the centre, fewer buttons below.
  page.state().player().pause();
  // resize() cannot take a window below its size request, so the request is set to the small size
  // first. The layout follows a later size allocation, hence the wait below.
  window.set_size_request(480, 640);
  window.resize(480, 640);
  ASSERT_TRUE(pumpUntil([&] { return page.controls().narrow(); })) << window.get_allocated_width();
  page.controls().poke();
  EXPECT_TRUE(findByName(page, "Play big", true));
  EXPECT_FALSE(findByName(page, "Always on top", true));
  EXPECT_TRUE(findByName(page, "Audio track", true));
  test::saveScreenshot(window, test::artifactPath("video_viewer_narrow.png"));
}

TEST_F(PageTest, KeysActOnThePlayerWhateverHasFocus) {
  auto& page = open("Movie");
  player::Player& p = page.state().player();
  Gtk::Widget* speed = control(page, "Speed");
  ASSERT_TRUE(speed);
  speed->grab_focus();  // a focused button must not eat Space
  ASSERT_TRUE(key(GDK_KEY_space));
  EXPECT_TRUE(pumpUntil([&] { return p.state().paused; }));
  // Read while paused, when the position stands still, so the gain of 1.5 s can only come from the
  // seek.
  double before = p.state().position;
  key(GDK_KEY_Right);
  EXPECT_TRUE(pumpUntil([&] { return p.state().position >= before + 1.5; }));
  key(GDK_KEY_Down);
  EXPECT_TRUE(pumpUntil([&] { return p.state().volume == 95; }));
  key(GDK_KEY_m);
  EXPECT_TRUE(pumpUntil([&] { return p.state().mute; }));
  key(GDK_KEY_space);
  EXPECT_TRUE(pumpUntil([&] { return !p.state().paused; }));
}

TEST_F(PageTest, TheOverlayHidesAfterAWhileAndComesBackOnMotion) {
  // Here the controls hide after 200 ms in place of the ten minutes the other tests get.
  auto& page = open("Movie", 200);
  EXPECT_TRUE(pumpUntil([&] { return !page.controls().controlsShown(); }));
  GdkEvent* motion = gdk_event_new(GDK_MOTION_NOTIFY);
  // gdk_event_free() drops a reference to the event's window, so the event is given one of its
  // own. Without it the window would lose a reference that belongs to others.
  motion->motion.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
  motion->motion.x = motion->motion.y = 100;
  motion->motion.send_event = TRUE;
  gdk_event_set_device(motion, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  // The event is handled before this call returns, so the controls can be checked without pumping.
  // Pumping here could let the 200 ms pass and hide them again.
  gtk_main_do_event(motion);
  gdk_event_free(motion);
  EXPECT_TRUE(page.controls().controlsShown());
}

TEST_F(PageTest, TrackAndSpeedSheetsMarkTheCurrentChoiceAndSelectThePickedOne) {
  auto& page = open("Movie");
  player::Player& p = page.state().player();
  // The language list comes from a coroutine and may arrive after the tracks. Until it does, the
  // labels cannot show names such as "French", so the sheets are opened only once its three
  // entries are there.
  ASSERT_TRUE(pumpUntil([&] { return page.state().languages().size() == 3; }));
  // Paused, the short file cannot reach its end while the sheets are gone through.
  p.pause();

  ASSERT_TRUE(press(page, "Audio track"));
  ASSERT_TRUE(pumpUntil([&] { return navigator.top() && navigator.top()->get_name() == "Select Audio Track"; }));
  EXPECT_EQ(sheetEntries(), (std::vector<std::pair<std::string, bool>>{{"French · Mono · AAC", false},
                                                                        {"English · Mono · AAC", true}}));
  ASSERT_TRUE(pick("French · Mono · AAC"));
  // The first half says that the sheet closed by itself, as the viewer's page is on top again; the
  // second that libmpv really switched to the French track, the first in the list.
  EXPECT_TRUE(pumpUntil([&] { return navigator.top() == pages.back() && p.state().audioId == page.state().audioChoices()[0].id; }));

  ASSERT_TRUE(press(page, "Subtitles"));
  ASSERT_TRUE(pumpUntil([&] { return navigator.top()->get_name() == "Select Subtitle"; }));
  auto subtitles = sheetEntries();
  // "Off" comes first, followed by the file's two subtitle tracks.
  ASSERT_EQ(subtitles.size(), 3u);
  EXPECT_EQ(subtitles[0].first, "Off");
  EXPECT_EQ(subtitles[1].first, "Norwegian · Norsk · SRT");
  EXPECT_TRUE(subtitles[2].second);  // English, the default
  ASSERT_TRUE(pick("Off"));
  // Here "no" is libmpv's value for a track that is switched off, not the language code of the
  // Norwegian subtitle.
  EXPECT_TRUE(pumpUntil([&] { return p.state().subtitleId == "no"; }));

  ASSERT_TRUE(press(page, "Speed"));
  ASSERT_TRUE(pumpUntil([&] { return navigator.top()->get_name() == "Select Playback Speed"; }));
  auto speeds = sheetEntries();
  ASSERT_EQ(speeds.size(), 13u);
  EXPECT_EQ(speeds[0].first, "0.5x");
  EXPECT_EQ(speeds[2], (std::pair<std::string, bool>{"1.0x", true}));
  EXPECT_EQ(speeds[7].first, "2.5x");
  ASSERT_TRUE(pick("1.5x"));
  EXPECT_TRUE(pumpUntil([&] { return p.state().speed == 1.5; }));
  // Opened a second time to see that the mark has moved with the choice and is not fixed on 1.0x.
  ASSERT_TRUE(press(page, "Speed"));
  ASSERT_TRUE(pumpUntil([&] { return navigator.top()->get_name() == "Select Playback Speed"; }));
  EXPECT_TRUE(sheetEntries()[4].second);  // 1.5x marked
  // The window is 720 pixels high and the sheet takes 40 percent of it: 28800 / 100 = 288.
  EXPECT_EQ(navigator.top()->get_allocated_height(), 720 * 40 / 100);
}

TEST_F(PageTest, ThePinKeepsTheWindowAboveAndShowsItsStateWhenReopened) {
  // A pointer, not a reference, because the viewer is opened twice. Both `page` and `pin` have to
  // be fetched again after the pop, as the old ones belong to the page that went.
  auto* page = &open("Movie");
  page->state().player().pause();
  auto* pin = dynamic_cast<AlwaysOnTopButton*>(control(*page, "Always on top"));
  ASSERT_TRUE(pin);
  EXPECT_FALSE(pin->onTop());
  ASSERT_TRUE(test::click(*pin));
  ASSERT_TRUE(pumpUntil([&] { return pin->onTop(); }));
  // Pinning also takes the window's decorations away, and they must come back when the pin is
  // released at the end.
  EXPECT_FALSE(window.get_decorated());
  EXPECT_TRUE(pin->get_style_context()->has_class("korvel-pin-filled"));

  navigator.pop();
  page = &open("Movie");
  page->state().player().pause();
  pin = dynamic_cast<AlwaysOnTopButton*>(control(*page, "Always on top"));
  ASSERT_TRUE(pin);
  // This button is new and was never clicked, so it can only show the pin by learning the state
  // that the window kept from before.
  ASSERT_TRUE(pumpUntil([&] { return pin->onTop(); }));
  ASSERT_TRUE(test::click(*pin));
  ASSERT_TRUE(pumpUntil([&] { return !pin->onTop(); }));
  EXPECT_TRUE(window.get_decorated());
}

TEST_F(PageTest, TheEndOfAnEpisodeOpensSeasonsAndTheChosenEpisodePlaysInTheSameViewer) {
  peers::AddonStandIn files;
  files.serveFile("/ep2.mkv", testMedia().episode, "video/x-matroska");
  VideoViewerServices services;
  services.languages = nullptr;
  services.options.player.ao = "null";
  services.controls.hideAfterMs = 600000;
  std::optional<int> askedSeason;
  // Plays the part of the season list with a single button. The handler copies `choose` and the
  // address because the click comes after this function has returned, when its parameters are
  // gone.
  services.seasonsBody = [&](const SeasonsRequest& request, std::function<void(std::shared_ptr<DocSource>)> choose) {
    askedSeason = request.initialSeason;
    auto* next = Gtk::manage(new Gtk::Button("Episode 2"));
    next->set_name("Episode 2");
    next->signal_clicked().connect([choose, url = files.baseUrl() + "/ep2.mkv"] {
      choose(std::make_shared<MediaURLSource>("tt9:1:2", "Show S1 E2", url));
    });
    return next;
  };
  auto* viewer = Gtk::manage(new VideoViewer(std::make_shared<FileSource>("Show S1 E1", "tt9:1:1", testMedia().movie),
                                             Meta("tt9", "series"), nullptr, std::string("1"), std::string("lib1"),
                                             services));
  pages.push_back(&navigator.push(std::make_unique<WidgetPage>(viewer, "Viewer"), PushOptions{Presentation::Page, false}));
  ASSERT_TRUE(pumpUntil([&] { return viewer->state().defaultsApplied(); }, 60000));
  // The file runs for 8 s, so half a second is left to play before its end opens the seasons.
  viewer->state().player().seekTo(7.5);
  ASSERT_TRUE(pumpUntil([&] { return navigator.top() && navigator.top()->get_name() == "Seasons"; }, 60000));
  // The viewer was given the season as the text "1"; the request carries it as a number.
  EXPECT_EQ(askedSeason, 1);
  player::Player& p = viewer->state().player();
  EXPECT_TRUE(pumpUntil([&] { return p.state().paused; }));  // libmpv reports it on the main loop
  // A pause the handle is left with as the next episode is asked to play (libmpv's own end-of-file
  // pause used to land there on a loaded machine) must not hold that episode: libmpv is paused
  // directly the moment it is opened.
  bool pausedBehind = false;
  // Steps in once, in the gap where the next file is being loaded and has no loaded path yet. It
  // sets the property on the raw handle, going around the Player's own pause call. `pausedBehind`
  // is set before that, so a signal raised by the change finds the work done.
  sigc::connection lateEndPause = p.signalChanged().connect([&] {
    if (pausedBehind || !p.state().loading || p.state().loadedPath) return;
    pausedBehind = true;
    int yes = 1;
    p.api()->set_property(p.handle(), "pause", MPV_FORMAT_FLAG, &yes);
  });
  ASSERT_TRUE(press(*navigator.top(), "Episode 2"));
  ASSERT_TRUE(pumpUntil([&] { return navigator.top() == pages.back(); }));
  // Waiting for the new id in loaded() matters, since the previous episode was loaded too and a
  // bare check for a value could be met by it.
  ASSERT_TRUE(pumpUntil([&] { return viewer->state().loaded() && viewer->state().loaded()->id == "tt9:1:2"; }, 60000));
  EXPECT_TRUE(test::showsText(*viewer, "Show S1 E2"));
  // Shows that the pause was really put in; otherwise the check for playing below would pass
  // without having tested anything.
  EXPECT_TRUE(pausedBehind);
  EXPECT_TRUE(pumpUntil([&] { return p.playing(); }, 60000));
  // The handler refers to locals of this test, while the player lives on until the fixture is torn
  // down. Left connected, it could touch variables that no longer exist.
  lateEndPause.disconnect();
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// Turns libmpv's seconds into whole milliseconds so that they can be compared exactly: a value
// just under 0.3 still gives 300. A property that cannot be read gives -99999, which no check here
// expects.
int64_t delayMs(player::Player& p, const char* name) {
  auto v = p.propertyNumber(name);
  return v ? int64_t(std::llround(*v * 1000)) : -99999;
}

// The delays from the sheets and the keys, each checked against what libmpv reports.
TEST_F(PageTest, DelaysMoveByStepsExactValuesAndKeys) {
  auto& page = open("Movie");
  player::Player& p = page.state().player();
  p.pause();
  ASSERT_TRUE(press(page, "Subtitles"));
  ASSERT_TRUE(pumpUntil([&] { return navigator.top()->get_name() == "Select Subtitle"; }));
  Page& sheet = *navigator.top();
  // Each press moves the delay by 100 ms, so three make 300; one back leaves 200, which the field
  // shows as "+0.2 s".
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(press(sheet, "Subtitle delay later"));
  EXPECT_TRUE(pumpUntil([&] { return delayMs(p, "sub-delay") == 300; })) << delayMs(p, "sub-delay");
  ASSERT_TRUE(press(sheet, "Subtitle delay earlier"));
  EXPECT_TRUE(pumpUntil([&] { return delayMs(p, "sub-delay") == 200; }));
  auto* field = dynamic_cast<Gtk::Entry*>(control(sheet, "Subtitle delay value"));
  ASSERT_TRUE(field);
  EXPECT_EQ(field->get_text(), "+0.2 s");
  // set_text() alone changes nothing in the player; activate(), as Enter would do, makes the field
  // read its text.
  field->set_text("+80 s");
  field->activate();
  EXPECT_TRUE(pumpUntil([&] { return delayMs(p, "sub-delay") == 80000; }));
  field->set_text("soon");  // what cannot be read goes back to the value in force
  field->activate();
  EXPECT_EQ(field->get_text(), "+80.0 s");
  EXPECT_EQ(delayMs(p, "sub-delay"), 80000);
  field->set_text("0");
  field->activate();
  EXPECT_TRUE(pumpUntil([&] { return delayMs(p, "sub-delay") == 0; }));

  // Held, the button keeps stepping until it is let go.
  auto* later = control(sheet, "Subtitle delay later");
  ASSERT_TRUE(later);
  GdkEvent* down = gdk_event_new(GDK_BUTTON_PRESS);
  down->button.window = GDK_WINDOW(g_object_ref(later->get_window()->gobj()));
  down->button.button = 1;
  down->button.send_event = TRUE;
  gdk_event_set_device(down, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(later->gobj(), down);
  // From zero, 500 ms takes five steps, which a single click could not give, so the button must be
  // repeating while held.
  EXPECT_TRUE(pumpUntil([&] { return delayMs(p, "sub-delay") >= 500; }, 20000)) << delayMs(p, "sub-delay");
  // The copy keeps the window, button and device of the press and holds its own window reference,
  // so both events are freed separately.
  GdkEvent* up = gdk_event_copy(down);
  up->type = GDK_BUTTON_RELEASE;
  gtk_widget_event(later->gobj(), up);
  gdk_event_free(down);
  gdk_event_free(up);
  test::settle();
  // Read after settle(), so that a step already under way at the release is counted before the 600
  // ms of watching begin.
  int64_t held = delayMs(p, "sub-delay");
  pumpFor(600);
  EXPECT_EQ(delayMs(p, "sub-delay"), held) << "let go, it stops";
  navigator.pop();
  ASSERT_TRUE(pumpUntil([&] { return navigator.top() == pages.back(); }));

  // Keys: G and z earlier, H and x later; Ctrl + and Ctrl − move the sound.
  page.state().setSubtitleDelay(0);
  // The rows hold the totals after each key, not its own change, so their order matters. h, H and
  // x bring the subtitles to 300, g and z back to 100; then only the sound moves, to 100, 200 and
  // 100.
  struct Key {
    guint keyval;
    GdkModifierType modifiers;
    int64_t subtitleMs, audioMs;
  } keys[] = {{GDK_KEY_h, GdkModifierType(0), 100, 0},   {GDK_KEY_H, GDK_SHIFT_MASK, 200, 0},
              {GDK_KEY_x, GdkModifierType(0), 300, 0},   {GDK_KEY_g, GdkModifierType(0), 200, 0},
              {GDK_KEY_z, GdkModifierType(0), 100, 0},   {GDK_KEY_plus, GDK_CONTROL_MASK, 100, 100},
              {GDK_KEY_plus, GDK_CONTROL_MASK, 100, 200}, {GDK_KEY_minus, GDK_CONTROL_MASK, 100, 100}};
  for (const auto& k : keys) {
    ASSERT_TRUE(test::pressKey(window, k.keyval, k.modifiers));
    // Both delays are compared after each key, so a key that moved the wrong one would show.
    EXPECT_TRUE(pumpUntil([&] { return delayMs(p, "sub-delay") == k.subtitleMs && delayMs(p, "audio-delay") == k.audioMs; }))
        << gdk_keyval_name(k.keyval) << ": " << delayMs(p, "sub-delay") << " / " << delayMs(p, "audio-delay");
  }

  // The audio sheet has its own delay.
  ASSERT_TRUE(press(page, "Audio track"));
  ASSERT_TRUE(pumpUntil([&] { return navigator.top()->get_name() == "Select Audio Track"; }));
  auto* audio = dynamic_cast<Gtk::Entry*>(control(*navigator.top(), "Audio delay value"));
  ASSERT_TRUE(audio);
  // The 100 ms are what the last Ctrl − left, so the sheet starts from the delay in force.
  EXPECT_EQ(audio->get_text(), "+0.1 s");
  // The field also takes milliseconds, and values that lie between the 100 ms steps.
  audio->set_text("-250 ms");
  audio->activate();
  EXPECT_TRUE(pumpUntil([&] { return delayMs(p, "audio-delay") == -250; }));
  test::saveScreenshot(window, test::artifactPath("video_viewer_audio_delay.png"));
}

// The size and height sliders act on libmpv at once and are saved once they rest.
TEST_F(PageTest, SubtitleSizeAndPositionSlidersActAndAreSaved) {
  // Set up by hand because open() has no way to pass a stored look or a save callback.
  VideoViewerServices services;
  services.windowManager = channels.find(plugins::kWindowManagerChannel);
  services.languages = []() -> Task<LanguageList> { co_return LanguageList{{"eng", "English"}}; };
  services.options.player.ao = "null";
  services.controls.hideAfterMs = 600000;
  services.subtitleLook = SubtitleLook{1.25, 90};
  std::vector<SubtitleLook> saved;
  services.saveSubtitleLook = [&](SubtitleLook look) { saved.push_back(look); };
  auto* viewer = Gtk::manage(new VideoViewer(std::make_shared<FileSource>("Movie", "tt1", testMedia().movie),
                                             std::nullopt, nullptr, std::nullopt, std::nullopt, services));
  pages.push_back(&navigator.push(std::make_unique<WidgetPage>(viewer, "Viewer"), PushOptions{Presentation::Page, false}));
  ASSERT_TRUE(pumpUntil([&] { return viewer->state().defaultsApplied(); }, 15000));
  player::Player& p = viewer->state().player();
  EXPECT_EQ(p.propertyNumber("sub-scale"), 1.25) << "the stored look applies from the start";
  EXPECT_EQ(p.propertyNumber("sub-pos"), 90);
  p.pause();
  ASSERT_TRUE(press(*viewer, "Subtitles"));
  ASSERT_TRUE(pumpUntil([&] { return navigator.top()->get_name() == "Select Subtitle"; }));
  auto* size = dynamic_cast<Gtk::Scale*>(control(*navigator.top(), "Subtitle size"));
  auto* position = dynamic_cast<Gtk::Scale*>(control(*navigator.top(), "Subtitle position"));
  ASSERT_TRUE(size && position);
  // The slider counts in percent, so a scale of 1.25 stands at 125.
  EXPECT_EQ(size->get_value(), 125);
  test::saveScreenshot(window, test::artifactPath("video_viewer_subtitle_sheet.png"));
  // Two values in a row, as in a drag: 160 is replaced at once and must not be saved.
  size->set_value(160);
  size->set_value(150);
  position->set_value(75);
  // Nothing is pumped before these reads, so the sliders must have set libmpv directly and not
  // after a delay.
  EXPECT_EQ(p.propertyNumber("sub-scale"), 1.5);
  EXPECT_EQ(p.propertyNumber("sub-pos"), 75);
  ASSERT_TRUE(pumpUntil([&] { return !saved.empty(); }));
  // A second save that came late would have these 700 ms to show itself.
  pumpFor(700);
  ASSERT_EQ(saved.size(), 1u) << "one save once the sliders rest";
  EXPECT_EQ(saved[0], (SubtitleLook{1.5, 75}));
}

}  // namespace
}  // namespace korvel
