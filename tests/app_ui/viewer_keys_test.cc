// The document viewers without a mouse, and readable: Tab walks every control of each viewer in
// reading order, the PDF search answers Ctrl+F and Escape, the player's controls stay up while the
// keyboard is on them and its keys keep their meaning, and every text meets WCAG AA, over the worst
// picture for what is drawn over video.
#include <cairo.h>

#include "app/features/doc_viewer/pdf/ui/navigate_url_dialog.h"
#include "app/features/doc_viewer/pdf/ui/password_dialog.h"
#include "app/features/doc_viewer/pdf/ui/pdf_viewer_container.h"
#include "app/features/doc_viewer/pdf/ui/text_search_view.h"
#include "app/features/doc_viewer/torrent/torrent_stats_state.h"
#include "app/features/doc_viewer/torrent/ui/torrent_stats.h"
#include "app/features/doc_viewer/ui/doc_viewer.h"
#include "app/features/doc_viewer/ui/photo_viewer.h"
#include "app/features/doc_viewer/video/ui/video_viewer.h"
#include "peers/torrent_engine_stand_in/torrent_engine_stand_in.h"
#include "tests/app_ui/screen_checks.h"
#include "tests/pdf/pdf_fixtures.h"
#include "tests/player/media_fixture.h"

namespace korvel::appui {
namespace {

using namespace screen_checks;

bool insideButton(Gtk::Widget& w, Gtk::Widget& layer) {
  for (Gtk::Widget* at = w.get_parent(); at && at != layer.get_parent(); at = at->get_parent())
    if (dynamic_cast<Gtk::Button*>(at)) return true;
  return false;
}

// Texts and button icons drawn over a picture: what lies under `layer` may be anything from black
// to white, so each is composited over both through every background between it and the layer.
std::vector<Finding> lowContrastOverPicture(Gtk::Widget& layer, int& checked) {
  std::vector<Finding> out;
  test::forEachWidget(layer, [&](Gtk::Widget& w) {
    auto* label = dynamic_cast<Gtk::Label*>(&w);
    auto* image = dynamic_cast<Gtk::Image*>(&w);
    if ((!label && !image) || !test::isShown(w) || !w.is_sensitive()) return;
    if (label && label->get_text().empty()) return;
    if (image && !insideButton(*image, layer)) return;
    ++checked;
    std::vector<Gdk::RGBA> layers;
    for (Gtk::Widget* at = &w; at; at = at->get_parent()) {
      auto bg = backgroundOf(*at);
      if (bg.get_alpha() > 0) layers.push_back(bg);
      if (at == &layer) break;
    }
    auto style = w.get_style_context();
    Gdk::RGBA fg = style->get_color(style->get_state());
    double needed = image || isLargeText(w) ? 3.0 : 4.5;
    double worst = 100;
    std::string colours;
    for (Rgb base : {Rgb{0, 0, 0}, Rgb{1, 1, 1}}) {
      for (auto it = layers.rbegin(); it != layers.rend(); ++it) base = over(*it, base);
      double ratio = contrast(over(fg, base), base);
      if (ratio < worst) colours = hex(over(fg, base)) + " on " + hex(base);
      worst = std::min(worst, ratio);
    }
    std::string what = label ? std::string(label->get_text()) : "icon";
    for (Gtk::Widget* at = w.get_parent(); at; at = at->get_parent())
      if (!std::string(at->get_name()).empty() && at->get_name() != G_OBJECT_TYPE_NAME(at->gobj())) {
        what = std::string(at->get_name()) + ": " + what;
        break;
      }
    if (worst < needed) out.push_back({what, worst, needed, colours});
  });
  return out;
}

std::string writePicture(const std::string& path, int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.95, 0.95, 0.9);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.1, 0.3, 0.7);
  cairo_rectangle(cr, width / 4.0, height / 4.0, width / 2.0, height / 2.0);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  return path;
}

// Focus is read with is_focus(), the window's own focus: whether the display gives the window the
// keyboard depends on the other test programs sharing it.
struct ViewerKeys : ScreenChecks {
  testing::TempDir files;

  void SetUp() override {
    ScreenChecks::SetUp();
    start({}, &account);
    ASSERT_TRUE(waitForPage("HomeTabPage"));
  }

  // A file handed over by the desktop, once its viewer shows `kind`.
  DocViewer* open(const std::string& path, const std::string& kind) {
    runningApp()->openFile(path);
    DocViewer* doc = nullptr;
    bool ok = test::pumpUntil([&] {
      doc = dynamic_cast<DocViewer*>(router().rootNavigator().top());
      return doc && doc->shown() == kind;
    });
    EXPECT_TRUE(ok) << path << " shows " << (doc ? doc->shown() : "nothing");
    test::settle();
    return ok ? doc : nullptr;
  }
  Page* top() { return router().rootNavigator().top(); }
  std::string focusName() { return window().get_focus() ? nameOf(window().get_focus()) : "nothing"; }
  std::vector<std::string> names(const std::vector<Gtk::Widget*>& widgets) {
    std::vector<std::string> out;
    for (auto* w : widgets) out.push_back(w->get_name());
    return out;
  }
  // The names the focus visits, beginning with the control after the focused one.
  std::vector<std::string> walk() { return names(tabCycle()); }
  bool escapeCloses(Page* page) {
    return test::pressKey(window(), GDK_KEY_Escape) && test::pumpUntil([&] { return top() != page; });
  }
  void expectReadableOverPicture(Gtk::Widget& layer, const std::string& what) {
    SCOPED_TRACE(what);
    test::settle();
    int checked = 0;
    for (const auto& f : lowContrastOverPicture(layer, checked))
      ADD_FAILURE() << f.where << " has " << f.ratio << ":1 (" << f.colours << "), needs " << f.needed << ":1";
    EXPECT_GT(checked, 3) << "the texts and icons are shown";
  }
};

TEST_F(ViewerKeys, TheUnsupportedScreenAndThePhotoViewerWalkReadAndLeaveWithEscape) {
  testing::writeFile(files.file("Song.mp3"), "ID3");
  testing::writeFile(files.file("Broken.png"), "\x89PNG\r\n\x1a\nnot a picture");
  struct Case {
    std::string path, kind;
    std::vector<std::string> cycle;  // in reading order
  } cases[] = {
      {files.file("Song.mp3"), "unsupported", {"Back"}},
      {writePicture(files.file("Plan.png"), 1600, 900), "photo", {"Back", "Zoom out", "Zoom in", "Fit", "pan-zoom-view"}},
      {files.file("Broken.png"), "photo", {"Back"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    DocViewer* doc = open(c.path, c.kind);
    ASSERT_TRUE(doc);
    if (auto* photo = dynamic_cast<PhotoViewer*>(doc->viewer()))
      ASSERT_TRUE(test::pumpUntil([&] { return photo->shown() != PhotoViewer::Shown::Loading; }));
    test::settle();
    expectTabReachesEveryControl(*doc);
    auto cycle = walk();
    std::rotate(cycle.begin(), std::find(cycle.begin(), cycle.end(), c.cycle[0]), cycle.end());
    EXPECT_EQ(cycle, c.cycle);
    expectReadable(c.path);
    screenshot("viewer-keys-" + Glib::path_get_basename(c.path) + ".png");
    EXPECT_TRUE(escapeCloses(doc)) << "Escape leaves the viewer";
  }

  // The zoom buttons work from the keyboard and leave the picture's own keys to it.
  DocViewer* doc = open(files.file("Plan.png"), "photo");
  ASSERT_TRUE(doc);
  auto& photo = *dynamic_cast<PhotoViewer*>(doc->viewer());
  ASSERT_TRUE(test::pumpUntil([&] { return photo.shown() == PhotoViewer::Shown::Picture; }));
  test::settle();
  auto& view = photo.view();
  ASSERT_TRUE(test::pumpUntil([&] { return view.get_allocated_width() > 100; }));
  ASSERT_TRUE(waitDrawn());
  ASSERT_TRUE(view.is_focus()) << "the picture takes the keys when it shows";
  double fit = view.scale();
  photo.zoomInButton().grab_focus();
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Return));
  EXPECT_GT(view.scale(), fit);
  photo.fitButton().grab_focus();
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_space));
  EXPECT_TRUE(view.fitted());
  photo.zoomOutButton().grab_focus();
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Return));
  EXPECT_LT(view.scale(), fit);
  EXPECT_TRUE(escapeCloses(doc));
}

TEST_F(ViewerKeys, ThePdfViewerWalksSearchesOnCtrlFAndLeavesWithEscape) {
  auto fixture = test::numberedPages(3, "The quick brown fox jumps over the lazy dog.");
  fixture.outline = {{"Opening", 1}, {"Middle", 2}, {"Closing", 3}};
  test::writePdf(files.file("Guide.pdf"), fixture);
  DocViewer* doc = open(files.file("Guide.pdf"), "pdf");
  ASSERT_TRUE(doc);
  auto& pdf = *dynamic_cast<PDFViewerContainer*>(doc->viewer());
  ASSERT_TRUE(test::pumpUntil([&] { return pdf.shown() == "document" && pdf.state().outline().has_value(); }));
  test::settle();
  auto& view = pdf.view();
  EXPECT_TRUE(view.is_focus()) << "the pages take the keys when they show";
  {
    SCOPED_TRACE("pdf");
    expectTabReachesEveryControl(*doc);
    auto cycle = walk();
    std::rotate(cycle.begin(), std::find(cycle.begin(), cycle.end(), "Back"), cycle.end());
    EXPECT_EQ(cycle, (std::vector<std::string>{"Back", "Outline", "Search", "PdfView", "Zoom in", "Zoom out", "Magic"}));
  }
  expectReadable("pdf");

  // The outline opens from the keyboard and its entries join the walk before the pages.
  test::findByName(pdf, "Outline", true)->grab_focus();
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Return));
  ASSERT_TRUE(test::pumpUntil([&] { return test::isShown(pdf.outlineView()); }));
  test::settle();
  {
    SCOPED_TRACE("pdf with its outline");
    expectTabReachesEveryControl(*doc);
    int rows = 0;
    for (auto* w : tabCycle()) rows += w->is_ancestor(pdf.outlineView());
    EXPECT_EQ(rows, 3);
  }
  expectReadable("pdf with its outline");
  screenshot("viewer-keys-pdf-outline.png");

  // Ctrl+F from the pages puts the cursor in the search field, its hint still drawn.
  view.grab_focus();
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_f, GDK_CONTROL_MASK));
  TextSearchView* search = nullptr;
  ASSERT_TRUE(test::pumpUntil([&] { return (search = test::findAs<TextSearchView>(*top(), "TextSearchView", true)); }));
  test::settle();
  auto& field = search->field();
  ASSERT_TRUE(field.is_focus()) << focusName();
  auto withHint = pixelsOf(field);
  field.set_placeholder_text("");
  EXPECT_TRUE(withHint != pixelsOf(field)) << "the hint shows while the empty field has the focus";
  field.set_placeholder_text("Search");

  // Few enough results that the list needs no scrolling: positions read after scrolling would not
  // be the list's.
  ASSERT_TRUE(test::typeText(field, "Page"));
  ASSERT_TRUE(test::pumpUntil([&] { return search->counterText() == "1 / 3"; })) << search->counterText();
  test::settle();
  {
    SCOPED_TRACE("search with results");
    auto cycle = tabCycle();
    for (auto* w : cycle) EXPECT_TRUE(w->is_ancestor(*top())) << nameOf(w) << " lies under the open search";
    expectTabReachesEveryControl(*top());
  }
  expectReadable("search with results");
  screenshot("viewer-keys-pdf-search.png");

  // From a result, Ctrl+F goes back to the field rather than opening a second search.
  Page* sheet = top();
  Gtk::Widget* result = test::findByName(*sheet, "SearchResultTile", true);
  ASSERT_TRUE(result);
  result->grab_focus();
  ASSERT_TRUE(result->is_focus());
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_f, GDK_CONTROL_MASK));
  test::settle();
  EXPECT_TRUE(field.is_focus()) << focusName();
  EXPECT_EQ(top(), sheet);

  // Escape leaves the search with the focus back on the pages, whose keys work at once.
  ASSERT_TRUE(escapeCloses(sheet));
  EXPECT_EQ(top(), doc);
  EXPECT_TRUE(view.is_focus()) << focusName();
  double y = view.offsetY();
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Page_Down));
  EXPECT_GT(view.offsetY(), y);

  // Opened with the button, the search hands the focus back to the button.
  auto* button = test::findByName(pdf, "Search", true);
  button->grab_focus();
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Return));
  ASSERT_TRUE(test::pumpUntil([&] { return top() != doc; }));
  ASSERT_TRUE(escapeCloses(top()));
  EXPECT_TRUE(button->is_focus()) << focusName();

  // And Escape on the viewer itself leaves it.
  EXPECT_TRUE(escapeCloses(doc));
  EXPECT_FALSE(dynamic_cast<DocViewer*>(top()));
}

TEST_F(ViewerKeys, ThePdfViewersDialogsWalkAndReadAndAnswerFromTheKeyboard) {
  test::writePdf(files.file("open.pdf"), test::numberedPages(2));
  test::encryptPdf(files.file("open.pdf"), files.file("Locked.pdf"), "right-one");
  DocViewer* doc = open(files.file("Locked.pdf"), "pdf");
  ASSERT_TRUE(doc);
  auto& pdf = *dynamic_cast<PDFViewerContainer*>(doc->viewer());
  PasswordDialog* prompt = nullptr;
  ASSERT_TRUE(test::pumpUntil([&] { return (prompt = dynamic_cast<PasswordDialog*>(top())) != nullptr; }));
  test::settle();
  EXPECT_TRUE(prompt->field().is_focus()) << focusName();
  expectTabReachesEveryControl(*prompt);
  expectReadable("password prompt");
  ASSERT_TRUE(test::typeText(prompt->field(), "wrong"));
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Return));
  ASSERT_TRUE(test::pumpUntil([&] {
    auto* again = dynamic_cast<PasswordDialog*>(top());
    return again && test::findByName(*again, "password-hint", true);
  }));
  prompt = dynamic_cast<PasswordDialog*>(top());
  test::settle();
  expectTabReachesEveryControl(*prompt);
  expectReadable("password prompt after a wrong password");
  screenshot("viewer-keys-pdf-password.png");
  ASSERT_TRUE(test::typeText(prompt->field(), "right-one"));
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Return));
  ASSERT_TRUE(test::pumpUntil([&] { return pdf.shown() == "document"; }));

  // Leaving the program for a link asks first; the answer can be given without a mouse.
  spawn(pdf.navigateToUrl("https://example.org/handbook"));
  NavigateUrlDialog* ask = nullptr;
  ASSERT_TRUE(test::pumpUntil([&] { return (ask = dynamic_cast<NavigateUrlDialog*>(top())) != nullptr; }));
  test::settle();
  expectTabReachesEveryControl(*ask);
  expectReadable("link confirmation");
  auto* cancel = test::findButton(*ask, "Cancel");
  ASSERT_TRUE(cancel);
  cancel->grab_focus();
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Return));
  EXPECT_TRUE(test::pumpUntil([&] { return top() == doc; }));
  EXPECT_TRUE(escapeCloses(doc));
}

struct PlayerKeys : ViewerKeys {
  VideoViewer* viewer = nullptr;
  Page* page = nullptr;
  // Outlives the pages, which are closed in TearDown.
  peers::TorrentEngineStandIn engine;

  void TearDown() override {
    while (router().rootNavigator().canPop()) router().rootNavigator().pop();
    test::pumpFor(50);
    EXPECT_TRUE(test::pumpUntil([] { return player::Player::teardownsInFlight() == 0; }, 10000));
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    ViewerKeys::TearDown();
  }
  // The player on the root stack, as the document viewer puts it, with a short hiding delay.
  void openPlayer() {
    VideoViewerServices services = VideoViewerServices::fromApp();
    services.options.player.ao = "null";
    services.controls.hideAfterMs = 200;
    viewer = Gtk::manage(new VideoViewer(std::make_shared<FileSource>("Movie", "tt1", test::testMedia().movie),
                                         std::nullopt, nullptr, std::nullopt, std::nullopt, services));
    page = &router().rootNavigator().push(std::make_unique<WidgetPage>(viewer, "Player"));
    ASSERT_TRUE(test::pumpUntil([&] { return viewer->videoArea().framesDrawn() >= 2 && viewer->state().defaultsApplied(); },
                                15000));
    viewer->state().player().pause();
    ASSERT_TRUE(test::pumpUntil([&] { return viewer->state().player().state().paused; }));
  }
  VideoControls& overlay() { return viewer->controls(); }
  bool focusOnControls() { return window().get_focus() && window().get_focus()->is_ancestor(overlay()); }
  bool hidden() { return test::pumpUntil([&] { return !overlay().controlsShown(); }); }
};

TEST_F(PlayerKeys, TabReachesEveryControlAndTheyStayWhileTheKeyboardIsOnThem) {
  openPlayer();
  window().unset_focus();
  ASSERT_TRUE(hidden()) << "with nothing focused the controls go";

  // Tab brings them back and walks them all in reading order.
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Tab));
  EXPECT_TRUE(overlay().controlsShown());
  EXPECT_TRUE(focusOnControls()) << focusName();
  test::settle();
  expectTabReachesEveryControl(overlay());
  for (auto* control : controls(overlay()))
    if (auto* button = dynamic_cast<Gtk::Button*>(control); button && button->get_label().empty())
      EXPECT_EQ(control->get_accessible()->get_name(), control->get_tooltip_text()) << nameOf(control);
  EXPECT_EQ(test::findByName(overlay(), "Speed")->get_accessible()->get_name(), "Playback speed 1.0x");
  screenshot("viewer-keys-player-focused.png");
  test::findByName(overlay(), "Seek bar", true)->grab_focus();
  screenshot("viewer-keys-player-seek-bar-focused.png");

  // Many hiding delays later they are still there around the focused control.
  test::findByName(overlay(), "Subtitles", true)->grab_focus();
  test::pumpFor(1200);
  EXPECT_TRUE(overlay().controlsShown());
  EXPECT_TRUE(focusOnControls());

  // A click on the picture takes the focus off them, and they go as usual.
  ASSERT_TRUE(test::clickAt(overlay(), overlay().get_allocated_width() / 2, overlay().get_allocated_height() / 2));
  EXPECT_FALSE(focusOnControls()) << focusName();
  EXPECT_TRUE(hidden());

  // With fades on, the first Tab still lands on a control instead of on one still fading in.
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Tab));
  EXPECT_TRUE(focusOnControls()) << focusName();
  EXPECT_TRUE(overlay().controlsShown());
}

TEST_F(PlayerKeys, ThePlayersKeysKeepTheirMeaningWhicheverControlHasTheFocus) {
  openPlayer();
  overlay().poke();
  player::Player& p = viewer->state().player();
  for (const char* name : {"Seek bar", "Volume", "Play", "Audio track"}) {
    SCOPED_TRACE(name);
    Gtk::Widget* control = test::findByName(overlay(), name, true);
    ASSERT_TRUE(control);
    control->grab_focus();
    ASSERT_TRUE(control->is_focus());
    double volume = p.state().volume;
    ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Down));
    EXPECT_TRUE(test::pumpUntil([&] { return p.state().volume == volume - 5; })) << p.state().volume;
    ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Up));
    EXPECT_TRUE(test::pumpUntil([&] { return p.state().volume == volume; })) << p.state().volume;
    // From the middle of the video; seeks land on its keyframes, a second apart.
    p.seekTo(3);
    ASSERT_TRUE(test::pumpUntil([&] { return std::abs(p.state().position - 3) < 0.6; })) << p.state().position;
    double position = p.state().position;
    ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Right));
    EXPECT_TRUE(test::pumpUntil([&] { return p.state().position >= position + 1; })) << p.state().position;
    double ahead = p.state().position;
    ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Left));
    EXPECT_TRUE(test::pumpUntil([&] { return p.state().position <= ahead - 1; })) << p.state().position;
    ASSERT_TRUE(test::pressKey(window(), GDK_KEY_space));
    EXPECT_TRUE(test::pumpUntil([&] { return !p.state().paused; }));
    ASSERT_TRUE(test::pressKey(window(), GDK_KEY_space));
    EXPECT_TRUE(test::pumpUntil([&] { return p.state().paused; }));
    EXPECT_TRUE(control->is_focus()) << "the player's keys leave the focus where it is; it is on " << focusName();
    EXPECT_TRUE(overlay().controlsShown());
  }

  // Enter presses the focused control; Escape, out of full screen, leaves the player.
  test::findByName(overlay(), "Play", true)->grab_focus();
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Return));
  EXPECT_TRUE(test::pumpUntil([&] { return !p.state().paused; }));
  EXPECT_TRUE(escapeCloses(page));
}

TEST_F(PlayerKeys, WhatIsDrawnOverThePictureReadsOverAnyPicture) {
  openPlayer();
  // A focused control keeps the bars up while they are read.
  for (const char* focused : {"Play", "Always on top"}) {
    Gtk::Widget* control = test::findByName(overlay(), focused);
    ASSERT_TRUE(control);
    overlay().poke();
    control->grab_focus();
    test::settle();
    ASSERT_TRUE(overlay().controlsShown());
    expectReadableOverPicture(overlay(), std::string("controls with ") + focused + " focused");
  }

  // The statistics a torrent shows while it buffers lie over the picture too.
  nlohmann::json live = {
      {"snapshot",
       {{"downloaded_and_checked_bytes", 1610612736}, {"fetched_bytes", 1700000000}, {"uploaded_bytes", 1536},
        {"downloaded_and_checked_pieces", 12}, {"total_piece_download_ms", 3400},
        {"peer_stats",
         {{"queued", 1}, {"connecting", 2}, {"live", 3}, {"seen", 7}, {"dead", 0}, {"not_needed", 0}, {"steals", 0}}}}},
      {"average_piece_download_time", {{"secs", 2}, {"nanos", 500000000}}},
      {"download_speed", {{"mbps", 12.5}, {"human_readable", "1.49 MB/s"}}},
      {"upload_speed", {{"mbps", 0.1}, {"human_readable", "12.00 KB/s"}}},
      {"time_remaining", {{"duration", {{"secs", 95}, {"nanos", 0}}}, {"human_readable", "1m 35s"}}}};
  engine.scriptStats({peers::Reply::json({{"state", "Downloading"}, {"file_progress", {100, 2.9}}, {"error", nullptr},
                                          {"progress_bytes", 425}, {"uploaded_bytes", 0}, {"total_bytes", 1000},
                                          {"finished", false}, {"live", live}})});
  auto* layers = Gtk::manage(new Gtk::Overlay());
  auto* picture = Gtk::manage(new Gtk::DrawingArea());
  layers->add(*picture);
  auto* stats = Gtk::manage(new TorrentStats(std::make_unique<TorrentStatsState>(
      "0123456789abcdef0123456789abcdef01234567", engine.baseUrl(), 20)));
  layers->add_overlay(*stats);
  layers->show_all();
  router().rootNavigator().push(std::make_unique<WidgetPage>(layers, "Buffering"));
  ASSERT_TRUE(test::pumpUntil([&] { return test::findByName(*stats, "TorrentStatsState", true) != nullptr; }));
  expectReadableOverPicture(*stats, "torrent statistics");
}

}  // namespace
}  // namespace korvel::appui
