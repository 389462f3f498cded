// The PDF viewer on screen against documents the test writes: opening a file, a URL with
// progress and a locked file, the outline, link taps, search with its rows and wrap-around, the
// page range dialog and the keys.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <cmath>

#include "app/features/doc_viewer/pdf/ui/page_range_dialog.h"
#include "app/features/doc_viewer/pdf/ui/password_dialog.h"
#include "app/features/doc_viewer/pdf/ui/pdf_viewer_container.h"
#include "app/features/doc_viewer/pdf/ui/text_search_view.h"
#include "peers/chat_stand_in/chat_stand_in.h"
#include "platform/core/async.h"
#include "platform/router/navigator.h"
#include "platform/widgets/message_bar.h"
#include "tests/pdf/pdf_fixtures.h"
#include "tests/support/ui_harness.h"

namespace korvel {
namespace {

using test::findAs;
using test::findButton;

// Each test runs a real window holding a message bar host, a navigator and, on top, the viewer.
// URLs the viewer wants opened are collected in `launched`, so a test can check them without
// starting a browser. `dir` is the first member and so the last destroyed: the files outlive the
// window and the pages that read them.
struct PdfViewerUi : ::testing::Test {
  test::FixtureDir dir;
  test::TestWindow window{1024, 700};
  MessageBarHost host;
  Navigator nav;
  std::vector<std::string> launched;

  void SetUp() override {
    host.add(nav);
    nav.show();
    auto* base = Gtk::manage(new Gtk::Label("beneath"));
    // A plain page goes in first so that popping the viewer leaves something to return to; the
    // last key test checks for it by name.
    nav.push(std::make_unique<WidgetPage>(base, "Beneath"), PushOptions{Presentation::Page, false});
    window.showContent(host);
  }
  // The short resize delay lets a test outwait the timer with a pump of 100 ms.
  PdfViewerServices services() {
    PdfViewerServices s;
    s.launchUrl = [this](const std::string& url) { launched.push_back(url); };
    s.resizeDelayMs = 20;
    return s;
  }
  std::string write(const std::string& name, const test::FixturePdf& fixture) {
    test::writePdf(dir.file(name), fixture);
    return dir.file(name);
  }
  // The viewer is a managed widget placed in the pushed page, so the tests stop using the returned
  // reference once they have popped that page.
  PDFViewerContainer& open(std::shared_ptr<DocSource> source) {
    auto* viewer = Gtk::manage(new PDFViewerContainer(std::move(source), services()));
    nav.push(std::make_unique<WidgetPage>(viewer, "PdfViewer"), PushOptions{Presentation::Page, false});
    test::settle();
    return *viewer;
  }
  PDFViewerContainer& openFile(const std::string& path) {
    return open(std::make_shared<FileSource>("Handbook", "external", path));
  }
  // Being in the "document" state is not enough: the view also needs a real width, since scale and
  // tap positions are worked out from it. The comma expression lets settle() run last and still
  // gives true.
  bool ready(PDFViewerContainer& v) {
    bool ok = test::pumpUntil([&] { return v.shown() == "document" && v.view().get_allocated_width() > 100; });
    if (!ok) ADD_FAILURE() << "shows " << v.shown() << " " << v.errorText() << " width " << v.view().get_allocated_width() << " mapped " << v.get_mapped();
    return ok &&
           window.waitDrawn() && (test::settle(), true);
  }
  // An empty navigator gives an empty name, so waiting for a page by name works in that state too.
  std::string top() { return nav.top() ? std::string(nav.top()->get_name()) : ""; }
  bool waitTop(const std::string& name) { return test::pumpUntil([&] { return top() == name; }); }
  // Taps the centre of a link's area, as the view places it now, once the page's links are in.
  bool tapLink(PDFViewerContainer& v, const PdfLink& link, const std::function<bool()>& then) {
    auto& view = v.view();
    // Link areas are in points, with y counted down from the top of the page; the scale turns them
    // into pixels. An area from x 72 to 172 has its centre at 122, which at scale 1.5 is 183
    // pixels right of the page's left edge. Taking off the scroll offset turns a layout position
    // into a widget position. Page index 0 is fixed here, so this works for links on the first
    // page.
    double s = view.layout().scale();
    double x = view.layout().pageLeft(0, view.get_allocated_width()) - view.offsetX() + (link.area.x1 + link.area.x2) / 2 * s;
    double y = view.layout().pageTop(0) - view.offsetY() + (link.area.y1 + link.area.y2) / 2 * s;
    // A tap before the links are loaded would find nothing under it.
    if (!test::pumpUntil([&] { return view.linksLoaded(0); })) return false;
    view.tapAt(x, y);
    // The limit is kept short because tests that expect no reaction wait for all of it.
    return test::pumpUntil(then, 400);
  }
};

TEST_F(PdfViewerUi, OpensAFileWithItsNestedOutline) {
  auto fixture = test::numberedPages(4);
  // The third value is the index of the parent in this same list: "Section A.1" hangs under entry
  // 1, which hangs under entry 0, giving depth 2. A parent has to stand before its children,
  // because writePdf looks up an id it has already stored.
  fixture.outline = {{"Part one", 1}, {"Chapter A", 2, 0}, {"Section A.1", 3, 1}, {"Part two", 4}};
  auto& v = openFile(write("outline.pdf", fixture));
  ASSERT_TRUE(ready(v));
  EXPECT_EQ(v.state().pageCount(), 4);
  EXPECT_TRUE(test::showsText(v, "Handbook"));
  // The outline arrives separately from the pages, so a ready document may not have it yet.
  ASSERT_TRUE(test::pumpUntil([&] { return v.outlineView().entries().size() == 4; }));
  EXPECT_EQ(v.outlineView().entries()[2].depth, 2);
  // Loading the entries does not open the panel; that takes the button.
  EXPECT_FALSE(test::isShown(v.outlineView()));
  ASSERT_TRUE(test::click(*findAs<Gtk::Button>(v, "Outline")));
  ASSERT_TRUE(test::pumpUntil([&] { return test::isShown(v.outlineView()); }));
  EXPECT_GE(v.outlineView().get_allocated_width(), 200);
  // Tapping "Part two" goes to page 4.
  auto* row = v.outlineView().list().get_row_at_index(3);
  ASSERT_TRUE(row);
  ASSERT_TRUE(test::click(*row));
  EXPECT_TRUE(test::pumpUntil([&] { return v.view().currentPage() == 4; }));
  window.waitDrawn();
  // No renders under way is also true before the first one starts, so the cache must hold
  // something too before the screenshot is taken.
  EXPECT_TRUE(test::pumpUntil([&] { return v.view().rendersOut() == 0 && v.view().cache().size() > 0; }));
  window.waitDrawn();
  test::saveScreenshot(window, test::artifactPath("pdf-outline.png"));
}

TEST_F(PdfViewerUi, ADocumentWithoutOutlineHasAZeroWidthOutline) {
  auto& v = openFile(write("plain.pdf", test::numberedPages(2)));
  ASSERT_TRUE(ready(v));
  // An outline that was read and found empty still counts as a value. Without this wait the zero
  // entries below could simply mean that it had not been read yet.
  ASSERT_TRUE(test::pumpUntil([&] { return v.state().outline().has_value(); }));
  ASSERT_TRUE(test::click(*findAs<Gtk::Button>(v, "Outline")));
  test::settle();
  // The open flag and what is visible are separate: the button sets the flag, yet an empty outline
  // takes no room.
  EXPECT_TRUE(v.state().outlineOpen());
  EXPECT_FALSE(test::isShown(v.outlineView()));
  EXPECT_EQ(v.outlineView().entries().size(), 0u);
}

TEST_F(PdfViewerUi, OpensAUrlShowingDownloadProgress) {
  peers::ChatStandIn server;
  test::writePdf(dir.file("big.pdf"), test::numberedPages(40));
  std::string bytes;
  {
    gchar* data = nullptr;
    gsize n = 0;
    ASSERT_TRUE(g_file_get_contents(dir.file("big.pdf").c_str(), &data, &n, nullptr));
    // The length is passed explicitly because a PDF can contain zero bytes, at which a plain C
    // string copy would stop.
    bytes.assign(data, n);
    g_free(data);
  }
  // The piece size is an eighth of the file plus one, so a file of 80000 bytes goes out in 8
  // pieces of at most 10001. With the delay for each piece the download lasts long enough for
  // values between 0 and 1 to be seen.
  server.serveFile("big.pdf", bytes, static_cast<unsigned>(bytes.size() / 8 + 1));
  server.setPieceDelayMs(20);
  auto& v = open(std::make_shared<MediaURLSource>("u1", "Remote", server.baseUrl() + "/files/big.pdf"));
  std::vector<double> seen;
  sigc::connection conn = v.state().signalChanged().connect([&] {
    if (auto p = v.state().progress()) seen.push_back(*p);
  });
  EXPECT_EQ(v.shown(), "progress");
  ASSERT_TRUE(ready(v));
  // The handler writes to the local `seen`, while the viewer lives on in the navigator after this
  // test body ends, so the connection is cut here.
  conn.disconnect();
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](double p) { return p > 0 && p < 1; }));
  // Repeated values are accepted; a value lower than the one before is not.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(v.state().pageCount(), 40);

  // This viewer is pushed on top of the first one. The HTTP status has to reach the text the user
  // sees.
  auto& missing = open(std::make_shared<MediaURLSource>("u2", "Gone", server.baseUrl() + "/files/none.pdf"));
  ASSERT_TRUE(test::pumpUntil([&] { return missing.shown() == "error"; }));
  EXPECT_NE(missing.errorText().find("404"), std::string::npos);
}

TEST_F(PdfViewerUi, AsksForThePasswordAgainAfterAWrongOne) {
  std::string plain = write("open.pdf", test::numberedPages(2));
  test::encryptPdf(plain, dir.file("locked.pdf"), "sesame");
  auto& v = openFile(dir.file("locked.pdf"));
  ASSERT_TRUE(waitTop("Enter password"));
  // The cast gives null if the page on top is some other type, which the next check catches.
  auto* dialog = dynamic_cast<PasswordDialog*>(nav.top());
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(dialog->field().get_visibility()) << "obscured";
  ASSERT_TRUE(test::typeText(dialog->field(), "wrong"));
  ASSERT_TRUE(test::click(*findButton(*dialog, "OK")));
  // The page name is the same before and after the wrong password, so the message is what shows
  // that the second question is up.
  ASSERT_TRUE(test::pumpUntil(
      [&] { return top() == "Enter password" && test::showsText(*nav.top(), "The password was not right. Try again."); }));
  // The dialog is looked up again because the earlier pointer belongs to the question already
  // answered.
  dialog = dynamic_cast<PasswordDialog*>(nav.top());
  ASSERT_TRUE(test::typeText(dialog->field(), "sesame"));
  ASSERT_TRUE(test::pressKey(dialog->field(), GDK_KEY_Return));
  ASSERT_TRUE(ready(v));
  EXPECT_EQ(v.state().pageCount(), 2);

  // Opening the same file again asks again: the password given to the first viewer is not carried
  // over.
  auto& cancelled = openFile(dir.file("locked.pdf"));
  ASSERT_TRUE(waitTop("Enter password"));
  ASSERT_TRUE(test::click(*findButton(*nav.top(), "Cancel")));
  ASSERT_TRUE(test::pumpUntil([&] { return cancelled.shown() == "error"; }));
  EXPECT_EQ(cancelled.errorText(), "The document needs a password");
}

TEST_F(PdfViewerUi, LinksJumpAskBeforeLeavingAndOtherSchemesDoNothing) {
  auto fixture = test::numberedPages(3);
  fixture.links = {{0, 72, 300, "To page three", "dest='page3'"},
                {0, 72, 340, "Web site", "uri='https://example.org/a'"},
                {0, 72, 380, "Local file", "uri='file:///etc/passwd'"}};
  std::string path = write("links.pdf", fixture);
  auto& v = openFile(path);
  ASSERT_TRUE(ready(v));
  // Page numbers are 0-based here, while currentPage() counts from 1.
  auto links = blockOn(v.state().document()->links(0));
  ASSERT_EQ(links.size(), 3u);
  // Sorting from top to bottom makes the indexes below independent of the order in which the links
  // are reported: 0 is the jump, 1 the web site, 2 the local file.
  std::sort(links.begin(), links.end(), [](auto& a, auto& b) { return a.area.y1 < b.area.y1; });

  // Declining leaves everything as it was.
  ASSERT_TRUE(tapLink(v, links[1], [&] { return top() == "Navigate to URL?"; }));
  EXPECT_TRUE(test::showsText(*nav.top(), "Do you want to navigate to the following location?\nhttps://example.org/a"));
  // Taken while the question is still open, to be compared once it has been declined.
  double y = v.view().offsetY();
  ASSERT_TRUE(test::click(*findButton(*nav.top(), "Cancel")));
  ASSERT_TRUE(waitTop("PdfViewer"));
  EXPECT_TRUE(launched.empty());
  EXPECT_EQ(v.view().offsetY(), y);
  ASSERT_TRUE(tapLink(v, links[1], [&] { return top() == "Navigate to URL?"; }));
  ASSERT_TRUE(test::click(*findButton(*nav.top(), "Go")));
  ASSERT_TRUE(test::pumpUntil([&] { return launched.size() == 1; }));
  EXPECT_EQ(launched[0], "https://example.org/a");

  // A file: link never asks and never opens.
  EXPECT_FALSE(tapLink(v, links[2], [&] { return top() == "Navigate to URL?" || launched.size() > 1; }));
  // The jump comes last because it scrolls the first page away, and the taps above need that page
  // in view.
  ASSERT_TRUE(tapLink(v, links[0], [&] { return v.view().currentPage() == 3; }));

  // Launch, remote-file and custom-scheme links: no question, nothing opened, nowhere moved.
  test::writeHostileLinksPdf(dir.file("raw.pdf"), dir.file("hostile.pdf"));
  auto& hostile = openFile(dir.file("hostile.pdf"));
  ASSERT_TRUE(ready(hostile));
  auto bad = blockOn(hostile.state().document()->links(0));
  // The document does report all three links, so the missing reaction below comes from how a tap
  // is handled and not from an empty list.
  ASSERT_EQ(bad.size(), 3u);
  for (const auto& link : bad) {
    // One URL was launched earlier in this test, so more than one would mean that one of these
    // links opened something.
    EXPECT_FALSE(tapLink(hostile, link, [&] { return top() != "PdfViewer" || launched.size() > 1; }));
    EXPECT_EQ(hostile.view().currentPage(), 1);
  }
}

TEST_F(PdfViewerUi, SearchListsMatchesByPageAndWraps) {
  auto fixture = test::numberedPages(6, "plain filler");
  fixture.pages[1].push_back("a needle and a Needle");
  fixture.pages[4].push_back("one more needle");
  auto& v = openFile(write("search.pdf", fixture));
  ASSERT_TRUE(ready(v));
  // Ctrl+F has to reach the view itself, which opens the search sheet as a page of its own on the
  // navigator.
  ASSERT_TRUE(test::pressKey(v.view(), GDK_KEY_f, GDK_CONTROL_MASK));
  ASSERT_TRUE(waitTop("SearchSheet"));
  auto* panel = findAs<TextSearchView>(*nav.top(), "TextSearchView");
  ASSERT_TRUE(panel);
  // The window's own focus: whether the display gives the window the keyboard depends on the other
  // test programs sharing it.
  EXPECT_TRUE(test::pumpUntil([&] { return panel->field().is_focus(); }));
  ASSERT_TRUE(test::typeText(panel->field(), "needle"));
  // Three matches and two page headers make five rows. The search must also have ended, as the
  // rows can be complete while later pages are still being searched.
  ASSERT_TRUE(test::pumpUntil([&] { return panel->rows().entries().size() == 5 && !v.state().searcher().searching(); }, 5000));
  EXPECT_EQ(panel->rows().entries(), (std::vector<int>{-2, 0, 1, -5, 2}));
  EXPECT_EQ(panel->rows().matchRows(), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(panel->counterText(), "1 / 3");
  EXPECT_TRUE(test::showsText(*panel, "Page 2"));
  EXPECT_TRUE(test::pumpUntil([&] { return test::showsText(*panel, "Page 5"); }));
  // At the first match there is nothing before it, and previous does not wrap, so its button is
  // off. Next does wrap and stays on.
  EXPECT_FALSE(panel->previousButton().get_sensitive());
  EXPECT_TRUE(panel->nextButton().get_sensitive());
  // From match 0 the three clicks go to 1, 2 and back to 0.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(test::click(panel->nextButton()));
  EXPECT_EQ(panel->counterText(), "1 / 3") << "past the last match it wraps";
  // This fourth click moves to the second match, which is on page 2 as well, so the page stays the
  // same while the previous button comes on.
  ASSERT_TRUE(test::click(panel->nextButton()));
  EXPECT_TRUE(panel->previousButton().get_sensitive());
  EXPECT_EQ(v.view().currentPage(), 2);
  test::saveScreenshot(window, test::artifactPath("pdf-search-panel.png"));

  // A new search empties the list first; with one match only "next" is on.
  panel->field().set_text("one more");
  // The phrase occurs on page 5 alone: one header and one match, whose index starts at 0 again for
  // the new run.
  ASSERT_TRUE(test::pumpUntil([&] { return panel->rows().entries() == std::vector<int>{-5, 0}; }, 5000));
  EXPECT_EQ(panel->counterText(), "1 / 1");
  EXPECT_FALSE(panel->previousButton().get_sensitive());
  EXPECT_TRUE(panel->nextButton().get_sensitive());
  // The result row must hold its text before the panel closes, or the release checked below would
  // prove nothing.
  ASSERT_TRUE(test::pumpUntil([&] { return panel->cache()->cached(5); }));

  // Closed, the panel lets go of its page texts; the highlights stay on the pages.
  auto cache = panel->cache();
  nav.pop();  // the router's Escape does this in the program
  ASSERT_TRUE(waitTop("PdfViewer"));
  EXPECT_TRUE(test::pumpUntil([&] { return !cache->cached(5); })) << cache->references(5) << " p2 " << cache->references(2) << " use " << cache.use_count();
  // The view had followed the one match to page 5, and closing the panel does not move it back.
  EXPECT_EQ(v.view().currentPage(), 5);
  window.queue_draw();
  window.waitDrawn();
  test::pumpFor(200);
  test::saveScreenshot(window, test::artifactPath("pdf-highlights.png"));
}

TEST_F(PdfViewerUi, AResultTileGoneBeforeItsTextArrivesHoldsNothing) {
  auto& v = openFile(write("tile.pdf", test::numberedPages(3)));
  ASSERT_TRUE(ready(v));
  auto& searcher = v.state().searcher();
  auto cache = std::make_shared<PdfPageTextCache>(searcher);
  SearchMatch m;
  m.page = 2;
  m.fragments = {{0, "Page"}};
  m.endOffset = 4;
  // The tile is destroyed before the event loop runs again, so the text it asked for can only
  // arrive after it is gone.
  delete new SearchResultTile(m, [] {}, cache, false);
  // The expected outcome is that nothing remains, which gives no condition to wait for; a fixed
  // time lets the load finish.
  test::pumpFor(200);
  EXPECT_EQ(cache->references(2), 0);
  EXPECT_FALSE(cache->cached(2)) << "the late load gave back what it took";
  {
    // A tile that stays alive holds exactly one reference and gives it back in its destructor, at
    // the end of this block.
    SearchResultTile kept(m, [] {}, cache, false);
    ASSERT_TRUE(test::pumpUntil([&] { return kept.textLoaded(); }));
    EXPECT_EQ(cache->references(2), 1);
    // The match covers just "Page"; the tile shows the whole line around it.
    EXPECT_EQ(kept.shownText(), "Page 2");
  }
  EXPECT_FALSE(cache->cached(2));
}

TEST_F(PdfViewerUi, PageRangeDialogStartsWithTheWholeDocument) {
  auto& v = openFile(write("range.pdf", test::numberedPages(10)));
  ASSERT_TRUE(ready(v));
  // The outer optional says whether the dialog has been answered, the inner one whether a range
  // was chosen or the dialog cancelled.
  std::optional<std::optional<PageRange>> result;
  // Without captures the coroutine depends on nothing in the lambda object; the pointer to
  // `result` stays good because the test waits for the answer before it ends.
  auto ask = [](Gtk::Widget* from, std::optional<std::optional<PageRange>>* out, int n) -> Task<void> {
    *out = co_await showPageRangeDialog(*from, n);
  };
  // Spawned rather than waited for, since the test itself has to work the dialog while the
  // coroutine is suspended.
  spawn(ask(&v, &result, 10));
  ASSERT_TRUE(waitTop("Select Page Range"));
  auto* dialog = dynamic_cast<PageRangeDialog*>(nav.top());
  EXPECT_EQ(dialog->range(), PageRange(1, 10));
  EXPECT_TRUE(test::showsText(*dialog, "Pages 1 to 10"));
  dialog->startScale().set_value(3);
  dialog->endScale().set_value(7);
  EXPECT_TRUE(test::showsText(*dialog, "Pages 3 to 7"));
  // Start 9 lies beyond end 7, so the end is pulled up and the range becomes 9 to 9 instead of
  // turning round.
  dialog->startScale().set_value(9);  // past the end: the end follows
  EXPECT_TRUE(test::showsText(*dialog, "Pages 9 to 9"));
  ASSERT_TRUE(test::click(*findButton(*dialog, "OK")));
  ASSERT_TRUE(test::pumpUntil([&] { return result.has_value(); }));
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(**result, PageRange(9, 9));

  // Cleared so that the wait further down sees the new answer and not the one from the first
  // dialog.
  result.reset();
  // The page count is an argument of its own, so a one-page document can be tried without opening
  // another file. With one page there is nothing to slide.
  spawn(ask(&v, &result, 1));
  ASSERT_TRUE(waitTop("Select Page Range"));
  dialog = dynamic_cast<PageRangeDialog*>(nav.top());
  EXPECT_FALSE(dialog->startScale().get_sensitive());
  EXPECT_TRUE(test::showsText(*dialog, "Pages 1 to 1"));
  ASSERT_TRUE(test::click(*findButton(*dialog, "Cancel")));
  ASSERT_TRUE(test::pumpUntil([&] { return result.has_value(); }));
  // Cancelling does give an answer, but one without a range.
  EXPECT_FALSE(result->has_value());
}

TEST_F(PdfViewerUi, KeysZoomAndPageAndTheResizeTimerDiesWithTheScreen) {
  auto& v = openFile(write("keys.pdf", test::numberedPages(8)));
  ASSERT_TRUE(ready(v));
  auto& view = v.view();
  view.grab_focus();
  // The steps are compared with the starting index, so the test does not depend on which zoom
  // level a document opens at.
  int zoom = view.zoomIndex();
  ASSERT_TRUE(test::pressKey(view, GDK_KEY_plus, GDK_CONTROL_MASK));
  EXPECT_EQ(view.zoomIndex(), zoom + 1);
  ASSERT_TRUE(test::pressKey(view, GDK_KEY_minus, GDK_CONTROL_MASK));
  EXPECT_EQ(view.zoomIndex(), zoom);
  ASSERT_TRUE(test::click(*findAs<Gtk::Button>(v, "Zoom in")));
  EXPECT_EQ(view.zoomIndex(), zoom + 1);
  // The click on the toolbar button may have moved the focus, and the paging keys are meant for
  // the view.
  view.grab_focus();
  ASSERT_TRUE(test::pressKey(view, GDK_KEY_Page_Down));
  EXPECT_GT(view.offsetY(), 0);
  ASSERT_TRUE(test::pressKey(view, GDK_KEY_End));
  EXPECT_EQ(view.currentPage(), 8);
  ASSERT_TRUE(test::pressKey(view, GDK_KEY_Home));
  EXPECT_EQ(view.offsetY(), 0);
  // Zooming and paging have rendered pages at several scales by now, and the cache must still keep
  // within its limit.
  EXPECT_LE(view.cache().bytes(), view.cache().cap());

  // A resize arms the re-centring timer; closing the screen before it fires must cancel it.
  window.resize(900, 600);
  // The wait ends as soon as the new width arrives, so that the pop can follow while the 20 ms
  // timer is still pending. Its result is not checked.
  test::pumpUntil([&] { return view.get_allocated_width() < 1000; }, 500);
  nav.pop();
  // This is five times the resize delay, so a timer that was not cancelled would fire here, after
  // its view is gone.
  test::pumpFor(100);
  EXPECT_EQ(top(), "Beneath");
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// A long document opens at once with the first page's size for all; as the sizes come in the
// layout is corrected without moving what is on screen, and the badge counts the pages.
TEST_F(PdfViewerUi, LayoutEstimatesFromPageOneAndCorrectsAsSizesAreRead) {
  std::string path = dir.file("mixed.pdf");
  test::writeMixedSizesPdf(path, 1200);
  auto& v = openFile(path);
  ASSERT_TRUE(ready(v));
  auto& view = v.view();
  // The page total is known at once, while most of the sizes are still to be read.
  EXPECT_EQ(view.pageBadgeText(), "1 / 1200");
  ASSERT_TRUE(test::pumpUntil([&] { return view.document()->sizesKnown() == 1200; }, 20000));
  test::settle();
  // Every page but the first is landscape: 612 points tall at the view's scale.
  double s = view.layout().scale();
  // One margin lies above the first page and one below every page. Heights are rounded up page by
  // page, so the sum has to be built the same way: at scale 1.1 the first page takes 872 pixels
  // (871.2 rounded up) and each of the others 674 (673.2 rounded up).
  double expected = PdfLayout::kMargin + std::ceil(792 * s) + PdfLayout::kMargin +
                    1199 * (std::ceil(612 * s) + PdfLayout::kMargin);
  EXPECT_DOUBLE_EQ(view.layout().contentHeight(), expected);
  // Widths are not rounded. Index 700 stands for any page after the first.
  EXPECT_DOUBLE_EQ(view.layout().pageWidth(700), 792 * s);

  view.goToPage(340);
  test::settle();
  // Just the total is compared, because the page at the top may be 340 or 341.
  EXPECT_EQ(view.pageBadgeText().substr(view.pageBadgeText().find(" / ")), " / 1200");
  EXPECT_TRUE(test::pumpUntil([&] { return view.currentPage() >= 340 && view.currentPage() <= 341; }));
}

// Sizes read while the user is deep in the document keep the page at the top where it is.
TEST_F(PdfViewerUi, ASizeCorrectionKeepsThePageInView) {
  std::string path = dir.file("mixed-early.pdf");
  test::writeMixedSizesPdf(path, 3000);
  auto& v = openFile(path);
  ASSERT_TRUE(ready(v));
  auto& view = v.view();
  // The jump is made right after opening, when positions may still rest on the first page's
  // height. Pages 2 to 2499 are each 180 points shorter than that, so the estimate for page 2500
  // can be too low on the canvas by 2498 * 180 = 449640 points before scaling. Keeping the old
  // offset would therefore show a much later page.
  view.goToPage(2500);
  EXPECT_EQ(view.currentPage(), 2500);
  ASSERT_TRUE(test::pumpUntil([&] { return view.document()->sizesKnown() == 3000; }, 30000));
  test::settle();
  EXPECT_EQ(view.currentPage(), 2500) << "the page gone to is still in view after every correction";
  EXPECT_EQ(view.pageBadgeText(), "2500 / 3000");
}

TEST_F(PdfViewerUi, APdfWithNoPagesSaysSo) {
  std::string catalog = "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
  struct Case {
    const char* what;
    std::string objects;
  };
  // Both cases must end in the same message: a page tree with no pages, and one page whose box has
  // no width or height. The objects start at number 2, as the catalog in front of them is number 1
  // and points to 2.
  Case cases[] = {
      {"no pages", catalog + "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"},
      {"pages of size 0", catalog + "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                                    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [10 10 10 10] >> endobj\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter gives each case a file of its own, so no case reads what another wrote. The
    // handwritten source goes beside it with .txt added, and the viewer opens the copy made by
    // qpdf.
    std::string path = dir.file("empty" + std::to_string(n++) + ".pdf");
    test::writeRawPdf(path + ".txt", path, c.objects);
    auto& v = openFile(path);
    ASSERT_TRUE(test::pumpUntil([&] { return v.shown() == "error"; })) << v.shown();
    EXPECT_EQ(v.errorText(), "This PDF has no pages to show");
    EXPECT_TRUE(test::showsText(v, "This PDF has no pages to show"));
    // The viewer is removed before the next case, so each one starts from the plain page beneath.
    nav.pop();
    test::settle();
  }
}

}  // namespace
}  // namespace korvel
