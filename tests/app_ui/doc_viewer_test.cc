// The document viewer on screen: the dispatch by kind, the unsupported-file screen, and the
// picture viewer with its pan and zoom, for files and URLs, good and bad.
#include <cairo.h>
#include <gtest/gtest.h>

#include "app/features/doc_viewer/ui/doc_viewer.h"
#include "app/features/doc_viewer/ui/photo_viewer.h"
#include "app/features/doc_viewer/video/ui/video_viewer.h"
#include "peers/addon/addon_stand_in.h"
#include "platform/core/async.h"
#include "platform/router/navigator.h"
#include "tests/support/test_app_host.h"
#include "tests/support/ui_harness.h"

namespace korvel {
namespace {

using test::showsText;

// Draws and encodes a picture in memory, so the tests need no image files of their own. A
// rectangle covers the middle half in each direction: for 400 by 300 it starts at (100, 75) and
// measures 200 by 150.
std::string png(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 1, 0.8, 0);
  cairo_rectangle(cr, width / 4.0, height / 4.0, width / 2.0, height / 2.0);
  cairo_fill(cr);
  cairo_destroy(cr);
  std::string out;
  // cairo may hand the encoded bytes over in several pieces, so the callback appends to the string
  // passed as its closure. The explicit length matters because PNG data contains zero bytes.
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(surface);
  return out;
}

struct DocViewerUi : ::testing::Test {
  testing::TempDir dir;
  test::TestWindow window{1024, 700};
  Navigator nav;
  peers::AddonStandIn server;

  void SetUp() override {
    // A page beneath the viewer gives pop() something to return to, and the depth is 1 again once
    // a viewer has been popped.
    auto* base = Gtk::manage(new Gtk::Label("beneath"));
    nav.push(std::make_unique<WidgetPage>(base, "Beneath"), PushOptions{Presentation::Page, false});
    window.showContent(nav);
  }
  std::string file(const std::string& name, const std::string& bytes) {
    testing::writeFile(dir.file(name), bytes);
    return dir.file(name);
  }
  // The navigator takes ownership of the new page, so the returned reference is good only while
  // that page stays on the stack. The cast throws if the page is not a DocViewer. Leaving
  // "loading" means a viewer was chosen, not that its content has arrived.
  DocViewer& open(std::shared_ptr<DocSource> source) {
    auto& page = nav.push(std::make_unique<DocViewer>(std::move(source)), PushOptions{Presentation::Page, false});
    auto& viewer = dynamic_cast<DocViewer&>(page);
    EXPECT_TRUE(test::pumpUntil([&] { return viewer.shown() != "loading"; }));
    test::settle();
    return viewer;
  }
  // Null while another kind of viewer, or none, is inside.
  PhotoViewer* photo(DocViewer& viewer) { return dynamic_cast<PhotoViewer*>(viewer.viewer()); }
  // The second wait after open(): the photo viewer has a Loading state of its own. The comma
  // expression settles the window after a successful wait and still yields true; on a timeout
  // settle() is skipped.
  bool settledPhoto(DocViewer& viewer) {
    return test::pumpUntil([&] { return photo(viewer) && photo(viewer)->shown() != PhotoViewer::Shown::Loading; }) &&
           (test::settle(), true);
  }
};

// The cases pin the order of the decision: an upper-case .PDF still counts as a PDF, and a URL
// source gets the video viewer although its address ends in .pdf.
TEST_F(DocViewerUi, EachKindGetsItsViewer) {
  struct Case {
    std::shared_ptr<DocSource> source;
    const char* shown;
    const char* text;
  } cases[] = {
      {std::make_shared<FileSource>("Report", "d1", "/docs/Report.PDF"), "pdf", "Report"},
      {std::make_shared<FileSource>("archive.tar", "d2", "/docs/archive.tar.gz"), "unsupported",
       "Unsupported file archive.tar"},
      {std::make_shared<FileSource>("Song", "d3", "/music/Song.mp3"), "unsupported", "Unsupported file Song"},
      {std::make_shared<MediaURLSource>("tt1", "Film", "http://127.0.0.1:9/film.pdf"), "video", "Film"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.source->title);
    auto& viewer = open(c.source);
    EXPECT_EQ(viewer.shown(), c.shown);
    EXPECT_TRUE(showsText(viewer, c.text));
    if (std::string(c.shown) == "video") EXPECT_NE(dynamic_cast<VideoViewer*>(viewer.viewer()), nullptr);
    EXPECT_TRUE(showsText(viewer, c.source->title));
    if (std::string(c.shown) == "unsupported") test::saveScreenshot(window, test::artifactPath("viewer-unsupported.png"));
    // Each viewer is popped before the next opens, so the depth check after the loop finds the
    // base page alone.
    nav.pop();
  }
  EXPECT_EQ(nav.depth(), 1u);
}

// The picture is twice as wide as high, so in this window the width limits the fit. At a full 1024
// pixels the scale would be 0.512 and the picture 512 high, inside the 700 available.
TEST_F(DocViewerUi, APictureFileOpensFittedAndPansAndZooms) {
  auto& viewer = open(std::make_shared<FileSource>("Bars", "d1", file("bars.png", png(2000, 1000))));
  ASSERT_EQ(viewer.shown(), "photo");
  ASSERT_TRUE(settledPhoto(viewer));
  auto& photoViewer = *photo(viewer);
  ASSERT_EQ(photoViewer.shown(), PhotoViewer::Shown::Picture);
  auto& view = photoViewer.view();
  window.queue_draw();
  ASSERT_TRUE(window.waitDrawn());
  // A widget has no useful width before its first layout, and the expected scale is worked out
  // from that width.
  ASSERT_TRUE(test::pumpUntil([&] { return view.get_allocated_width() > 100; }));
  EXPECT_TRUE(view.fitted());
  double fit = view.scale();
  EXPECT_NEAR(fit, double(view.get_allocated_width()) / 2000, 1e-9);
  test::saveScreenshot(window, test::artifactPath("viewer-photo.png"));

  // Double-click: 100 % at the point, then back to fitted.
  double cx = view.get_allocated_width() / 2.0, cy = view.get_allocated_height() / 2.0;
  // At scale 1 the centre must still show image column 1000. With a view 1024 wide that puts the
  // offset at 512 - 1000 = -488, which leaves room for the 100-pixel pan below.
  view.toggleAt(cx, cy);
  EXPECT_DOUBLE_EQ(view.scale(), 1.0);
  EXPECT_FALSE(view.fitted());
  // The image point under the pointer stays under it.
  EXPECT_NEAR((cx - view.offsetX()) / view.scale(), 1000, 1.0);
  double x = view.offsetX();
  view.panBy(-100, 0);
  EXPECT_DOUBLE_EQ(view.offsetX(), x - 100);
  // It cannot be dragged off its edge.
  view.panBy(1e6, 0);
  EXPECT_DOUBLE_EQ(view.offsetX(), 0);
  // A factor of 1000 is cut to the maximum scale of 16. The toggle that follows returns to the
  // fit, not to 100 %, because the view is no longer fitted.
  view.zoomAt(1000, cx, cy);
  EXPECT_DOUBLE_EQ(view.scale(), 16);
  view.toggleAt(cx, cy);
  EXPECT_TRUE(view.fitted());
  EXPECT_DOUBLE_EQ(view.scale(), fit);

  // The keys work once the view has focus.
  view.grab_focus();
  ASSERT_TRUE(test::pressKey(view, GDK_KEY_plus));
  EXPECT_GT(view.scale(), fit);
  ASSERT_TRUE(test::pressKey(view, GDK_KEY_0));
  EXPECT_TRUE(view.fitted());
}

TEST_F(DocViewerUi, PicturesThatCannotBeShownGiveTheUnsupportedScreen) {
  // Both corrupt pictures start with the real PNG signature, so looking at the first bytes alone
  // would not turn them away. Nothing is registered for /lost.png, which gives the 404 case.
  server.reply("/good.png", peers::Reply{200, png(64, 32), "image/png"});
  server.reply("/corrupt.png", peers::Reply{200, "\x89PNG\r\n\x1a\nnot really", "image/png"});
  struct Case {
    const char* what;
    std::shared_ptr<DocSource> source;
    PhotoViewer::Shown shown;
  } cases[] = {
      {"corrupt file", std::make_shared<FileSource>("Corrupt", "d", file("corrupt.png", "\x89PNG\r\n\x1a\ngarbage")),
       PhotoViewer::Shown::Unsupported},
      {"unknown format", std::make_shared<FileSource>("Heic", "d", file("photo.heic", std::string(4096, 'x'))),
       PhotoViewer::Shown::Unsupported},
      {"missing file", std::make_shared<FileSource>("Gone", "d", dir.file("gone.jpg")), PhotoViewer::Shown::Unsupported},
      {"picture by URL", std::make_shared<MediaURLSource>("u", "Good", server.baseUrl() + "/good.png"),
       PhotoViewer::Shown::Picture},
      {"corrupt URL", std::make_shared<MediaURLSource>("u", "Bad", server.baseUrl() + "/corrupt.png"),
       PhotoViewer::Shown::Unsupported},
      {"URL that answers 404", std::make_shared<MediaURLSource>("u", "Lost", server.baseUrl() + "/lost.png"),
       PhotoViewer::Shown::Unsupported},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* page = Gtk::manage(new Gtk::Box());
    // The viewer lives on the stack inside a managed box. The box is taken out of the window at
    // the end of each round, before the viewer goes out of scope.
    PhotoViewer viewer(c.source);
    page->pack_start(viewer, Gtk::PACK_EXPAND_WIDGET);
    window.showContent(*page);
    ASSERT_TRUE(test::pumpUntil([&] { return viewer.shown() != PhotoViewer::Shown::Loading; }));
    test::settle();
    EXPECT_EQ(viewer.shown(), c.shown);
    if (c.shown == PhotoViewer::Shown::Unsupported) EXPECT_TRUE(showsText(viewer, "Unsupported file " + c.source->title));
    window.remove();
  }

  // Over the pixel cap or the byte cap: refused from the header, and the screen says why.
  PhotoViewer big(std::make_shared<FileSource>("Big", "d", file("big.png", png(400, 300))), PictureLimits{64u << 20, 100});
  // In this viewer and the next, one limit is 100 and the other is generous, so each is refused on
  // a single limit. The picture has 400 × 300 = 120,000 pixels.
  window.showContent(big);
  ASSERT_TRUE(test::pumpUntil([&] { return big.shown() != PhotoViewer::Shown::Loading; }));
  EXPECT_EQ(big.shown(), PhotoViewer::Shown::Refused);
  EXPECT_TRUE(showsText(big, "This picture is too large to show (400 × 300)"));
  window.remove();
  PhotoViewer heavy(std::make_shared<FileSource>("Heavy", "d", file("heavy.png", png(400, 300))), PictureLimits{100, 1 << 30});
  window.showContent(heavy);
  ASSERT_TRUE(test::pumpUntil([&] { return heavy.shown() != PhotoViewer::Shown::Loading; }));
  EXPECT_EQ(heavy.shown(), PhotoViewer::Shown::Refused);
  // The same sentence, with the dimensions, is given whichever limit was passed.
  EXPECT_EQ(heavy.message(), "This picture is too large to show (400 × 300)");
  window.remove();
}

}  // namespace
}  // namespace korvel
