// The PDF component against documents the test writes: opening (passwords included), text with
// character boxes, outline, links, rendering, the per-document job queue, layout and zoom steps,
// and the bounded tile cache.
#include <gtest/gtest.h>

#include "platform/core/async.h"
#include "platform/pdf/pdf_handle.h"
#include "platform/pdf/pdf_layout.h"
#include "platform/pdf/pdf_render_cache.h"
#include "tests/pdf/pdf_fixtures.h"

namespace korvel {
namespace {

using test::FixtureDir;

// Writes a fresh three-page document for each test. Page index 1 gets a line with multi-byte
// letters, and page index 0 gets one internal link and two URI links.
struct PdfDocumentTest : ::testing::Test {
  FixtureDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string path = dir.file("doc.pdf");
  void SetUp() override {
    auto fixture = test::numberedPages(3);
    fixture.pages[1].push_back("Ünïcode straße here");
    fixture.links = {{0, 72, 300, "Go to page three", "dest='page3'"},
                  {0, 72, 340, "Web site", "uri='https://example.org/a'"},
                  {0, 72, 380, "Local file", "uri='file:///etc/passwd'"}};
    // Pages here count from 1, while the reader's count from 0, so "Chapter A" on page 2 is read
    // back as page 1. The third value is the parent's index in this list: "Section A.1" has parent
    // 1, "Chapter A", which itself sits under entry 0.
    fixture.outline = {{"Part one", 1}, {"Chapter A", 2, 0}, {"Section A.1", 3, 1}, {"Part two", 3}};
    test::writePdf(path, fixture);
  }
};

TEST_F(PdfDocumentTest, OpensAndReadsPagesTextOutlineAndLinks) {
  auto doc = openPopplerFile(path, "");
  ASSERT_EQ(doc->pageCount(), 3);
  EXPECT_DOUBLE_EQ(doc->pageSize(0).width, 612);
  EXPECT_DOUBLE_EQ(doc->pageSize(0).height, 792);

  auto text = doc->pageText(1);
  EXPECT_NE(text.text.find("Page 2"), std::string::npos);
  EXPECT_NE(text.text.find("Ünïcode straße"), std::string::npos);
  // One box per character, not per byte.
  EXPECT_EQ(static_cast<long>(text.boxes.size()), g_utf8_strlen(text.text.c_str(), -1));
  // "Page 2" sits near the top: the boxes use a top-left origin.
  EXPECT_LT(text.boxes[0].y1, 100);

  auto outline = doc->outline();
  ASSERT_EQ(outline.size(), 2u);
  EXPECT_EQ(outline[0].title, "Part one");
  ASSERT_EQ(outline[0].children.size(), 1u);
  EXPECT_EQ(outline[0].children[0].title, "Chapter A");
  EXPECT_EQ(outline[0].children[0].dest.page, 1);
  ASSERT_EQ(outline[0].children[0].children.size(), 1u);
  EXPECT_EQ(outline[0].children[0].children[0].dest.page, 2);
  // The second top-level entry comes from the fourth row of the flat list, which shows that the
  // nested rows were not also added at the top.
  EXPECT_EQ(outline[1].dest.page, 2);

  auto links = doc->links(0);
  ASSERT_EQ(links.size(), 3u);
  int dests = 0, uris = 0;
  for (const auto& l : links) {
    // Areas are flipped to the top-left origin: the links lie where their text was drawn.
    EXPECT_GT(l.area.y2, 250);
    EXPECT_LT(l.area.y1, 400);
    if (l.kind == PdfLink::Kind::Dest) {
      ++dests;
      // The named destination 'page3' must be resolved to a page index, which is 2 counted from 0.
      EXPECT_EQ(l.dest.page, 2);
    } else if (l.kind == PdfLink::Kind::Uri) {
      ++uris;
    }
  }
  EXPECT_EQ(dests, 1);
  EXPECT_EQ(uris, 2) << "file: links are reported as what they are; the viewer refuses them";
}

// Of the three links on the page, one is an ordinary URI and two carry actions of other kinds.
// Those two must still be listed, as Other, so the total stays three.
TEST_F(PdfDocumentTest, LaunchAndRemoteFileActionsAreNeverTakenForLinks) {
  test::writeHostileLinksPdf(dir.file("raw.pdf"), dir.file("hostile.pdf"));
  auto links = openPopplerFile(dir.file("hostile.pdf"), "")->links(0);
  ASSERT_EQ(links.size(), 3u);
  int others = 0;
  for (const auto& l : links) {
    if (l.kind == PdfLink::Kind::Other) ++others;
    else EXPECT_EQ(l.uri, "steam://run/1");
  }
  EXPECT_EQ(others, 2) << "launch and remote-file actions carry nothing to run";
}

// An empty password and a wrong one raise the same PdfPasswordError, so a caller can ask again in
// both cases. A missing file and data that is not a PDF are reported as PdfError.
TEST_F(PdfDocumentTest, PasswordsAreAskedForAndChecked) {
  std::string locked = dir.file("locked.pdf");
  test::encryptPdf(path, locked, "sesame");
  EXPECT_THROW(openPopplerFile(locked, ""), PdfPasswordError);
  EXPECT_THROW(openPopplerFile(locked, "wrong"), PdfPasswordError);
  EXPECT_EQ(openPopplerFile(locked, "sesame")->pageCount(), 3);
  EXPECT_THROW(openPopplerFile(dir.file("missing.pdf"), ""), PdfError);
  auto notPdf = std::make_shared<const std::string>("plain text, not a document");
  EXPECT_THROW(openPopplerData(notPdf, ""), PdfError);
}

TEST_F(PdfDocumentTest, RendersARegionWithTheTextOnIt) {
  auto doc = openPopplerFile(path, "");
  // Pixels per point at 96 dpi. The band offsets below are given in points and multiplied by this:
  // 55 becomes pixel row 73 and 700 becomes row 933.
  double scale = 96.0 / 72.0;
  // The band holding the first line, and an empty band at the bottom.
  auto inked = [](const PdfImage& img) {
    // Rows are stepped by stride, which may exceed width times four. One colour byte of each
    // four-byte pixel is enough to tell dark text from light paper.
    int dark = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        if (img.pixels[y * img.stride + x * 4 + 1] < 128) ++dark;
    return dark;
  };
  auto line = doc->render(0, scale, 0, static_cast<int>(55 * scale), 400, 30);
  auto blank = doc->render(0, scale, 0, static_cast<int>(700 * scale), 400, 30);
  EXPECT_EQ(line.width, 400);
  EXPECT_GT(inked(line), 50);
  EXPECT_EQ(inked(blank), 0);
}

// Each expected pair is a start and an end just past the match, in characters. In "Ünïcode fox"
// the match starts at 8, although it is byte 10 in UTF-8. An empty query finds nothing, and ß is
// not treated as "ss", so "STRASSE" does not match "straße".
TEST(FindInText, CountsCharactersAndIgnoresCase) {
  struct Case {
    std::string text, query;
    std::vector<std::pair<int, int>> expected;
  };
  std::vector<Case> cases = {
      {"Fox fox FOX", "fox", {{0, 3}, {4, 7}, {8, 11}}},
      {"Ünïcode fox", "fox", {{8, 11}}},  // two-byte letters before the match
      {"aaaa", "aa", {{0, 2}, {2, 4}}},    // occurrences do not overlap
      {"fox", "", {}},
      {"fo", "fox", {}},
      {"STRASSE straße", "STRASSE", {{0, 7}}},
  };
  for (const auto& c : cases) EXPECT_EQ(findInText(c.text, c.query), c.expected) << c.text << " / " << c.query;
}

TEST_F(PdfDocumentTest, JobsRunByPriorityAndCancelledOnesAreSkipped) {
  auto handle = blockOn(PdfHandle::openFile(path, "", {}));
  ASSERT_EQ(handle->pageCount(), 3);
  std::vector<int> order;
  std::mutex m;
  // Holds the worker so the others queue up behind it.
  std::atomic<bool> release{false};
  // Occupies the worker by spinning until release is set. Without it the first job queued could
  // run before the more urgent ones arrive, and the order would prove nothing.
  auto gate = handle->queue().run(0, {}, [&](PdfDocument&) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
  });
  CancelScope dropped;
  // The inner lambda copies tag because that parameter is gone once record returns. The mutex and
  // the list are taken by reference and must outlive the jobs.
  auto record = [&](int tag) {
    return [&, tag](PdfDocument&) {
      std::lock_guard l(m);
      order.push_back(tag);
      return tag;
    };
  };
  std::vector<Task<int>> tasks;
  tasks.push_back(std::move(gate));
  // The jobs are added in the reverse of the expected order, with tags 3, 2, 1, so running them
  // first come, first served would fail the check.
  tasks.push_back(handle->queue().run(pdf_priority::ahead, {}, record(3)));
  tasks.push_back(handle->queue().run(pdf_priority::search, {}, record(2)));
  tasks.push_back(handle->queue().run(pdf_priority::visible, {}, record(1)));
  auto cancelled = handle->queue().run(pdf_priority::visible, dropped.token(), record(99));
  // Started, then the gate opens once all are queued.
  auto all = [](std::vector<Task<int>> ts, std::atomic<bool>* r) -> Task<std::vector<int>> {
    auto w = whenAll(std::move(ts));
    r->store(true);
    co_return co_await std::move(w);
  };
  dropped.cancel();
  bool sawCancel = false;
  try {
    // release is still false here, so the cancellation has to reach the caller without the gate
    // opening.
    blockOn(std::move(cancelled));
  } catch (const OperationCancelled&) {
    sawCancel = true;
  }
  EXPECT_TRUE(sawCancel);
  blockOn(all(std::move(tasks), &release));
  // Visible pages come before search, and search before pages ahead. Tag 99 is absent, so the
  // cancelled job did not run at all.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// The margin is 8 around and between pages. Tops are 8, then 8 + 200 + 8 = 216, then 216 + 200 + 8
// = 424; the height is 424 + 100 + 8 = 532, and the width is the widest page plus two margins,
// 316.
TEST(PdfLayoutTest, StacksPagesWithMarginsAndFindsVisibleOnes) {
  PdfLayout layout;
  layout.reset({{100, 200}, {100, 200}, {300, 100}}, 1.0);
  EXPECT_EQ(layout.pageTop(0), 8);
  EXPECT_EQ(layout.pageTop(1), 216);
  EXPECT_EQ(layout.pageTop(2), 424);
  EXPECT_EQ(layout.contentHeight(), 532);
  EXPECT_EQ(layout.contentWidth(), 316);
  EXPECT_EQ(layout.pageLeft(0, 1000), 450);  // centred in a wide view
  EXPECT_EQ(layout.pageLeft(2, 100), 8);     // at the margin in a narrow one
  EXPECT_EQ(layout.visiblePages(0, 100), std::make_pair(0, 0));
  EXPECT_EQ(layout.visiblePages(210, 430), std::make_pair(1, 2));
  // Page 0 ends at 208 and page 1 starts at 216, so this range touches neither. The empty result
  // has its first index above its last, which makes a loop from first to last run zero times.
  EXPECT_EQ(layout.visiblePages(209, 214), std::make_pair(1, 0)) << "only a margin shows";
}

TEST(PdfZoomTest, StepsAndDoubleTap) {
  const auto& steps = pdfZoomSteps();
  int last = static_cast<int>(steps.size()) - 1;
  int one = pdfZoomIndexOf(1.0);
  EXPECT_EQ(steps[one], 1.0);
  // Both ends hold: zooming in at the last step or out at the first returns the same index, so
  // callers need no range check there.
  EXPECT_EQ(pdfZoomIn(last), last);
  EXPECT_EQ(pdfZoomOut(0), 0);
  struct Case {
    int from, to;
  };
  // A double tap at 1.0 goes one step up and the next one returns to 1.0. From the last step it
  // goes down one, so the result stays inside the table.
  for (auto c : std::vector<Case>{{0, 1}, {one, one + 1}, {one + 1, one}, {last, last - 1}})
    EXPECT_EQ(pdfDoubleTapZoom(c.from), c.to) << c.from;
}

TEST(PdfRenderCacheTest, KeepsUnderItsCapDroppingTheLeastRecentlyDrawn) {
  // Only the pixel buffer is sized, since the test is about bytes held. Width and height stay
  // unset.
  auto tile = [](int bytes) {
    auto img = std::make_shared<PdfImage>();
    img->pixels.resize(bytes);
    return img;
  };
  PdfRenderCache cache(1000);
  cache.put({0, 1, 0, 0}, tile(400));
  cache.put({1, 1, 0, 0}, tile(400));
  ASSERT_TRUE(cache.find({0, 1, 0, 0}));  // page 0 drawn again: page 1 is now the oldest
  // 400 + 400 + 400 is 1200, over the cap of 1000, so one tile must go. The lookup above counts as
  // a use, which makes page 1 the one dropped and leaves 800 bytes.
  cache.put({2, 1, 0, 0}, tile(400));
  EXPECT_LE(cache.bytes(), 1000u);
  EXPECT_TRUE(cache.find({0, 1, 0, 0}));
  EXPECT_FALSE(cache.find({1, 1, 0, 0}));
  EXPECT_TRUE(cache.find({2, 1, 0, 0}));
  cache.put({3, 1, 0, 0}, tile(5000));  // larger than the cap: never kept
  EXPECT_FALSE(cache.find({3, 1, 0, 0}));
  EXPECT_LE(cache.bytes(), 1000u);
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// Opening reads the count and the first page only; the rest are estimated from it until read.
TEST(PdfLazySizesTest, SizesAreReadWhenAskedAndTheRestInTheBackground) {
  FixtureDir dir;
  std::string path = dir.file("mixed.pdf");
  test::writeMixedSizesPdf(path, 600);
  auto doc = blockOn(PdfHandle::openFile(path, "", {}));
  ASSERT_EQ(doc->pageCount(), 600);
  EXPECT_TRUE(doc->hasPagesToShow());
  EXPECT_EQ(doc->sizesKnown(), 1);
  EXPECT_TRUE(doc->sizeKnown(0));
  EXPECT_FALSE(doc->sizeKnown(400));
  // This is a stand-by value: the page really is 792 by 612, as the check after the read shows.
  // Code that lays out pages must expect a size to change once it is known.
  EXPECT_DOUBLE_EQ(doc->pageSize(400).width, 612) << "estimated from the first page";

  int signals = 0;
  // Connected before the request, so the signal for that batch cannot be missed.
  doc->signalSizes().connect([&] { ++signals; });
  doc->readSizes(398, 401, pdf_priority::visible);
  ASSERT_TRUE(pumpUntil([&] { return doc->sizeKnown(400); }, 5000));
  // The range includes both ends: pages 398 to 401 are four, plus the first page read on opening.
  // Page 402 stays unknown, and the whole batch raises one signal instead of four.
  EXPECT_EQ(doc->sizesKnown(), 5);
  EXPECT_DOUBLE_EQ(doc->pageSize(400).width, 792);
  EXPECT_DOUBLE_EQ(doc->pageSize(400).height, 612);
  EXPECT_FALSE(doc->sizeKnown(402));
  EXPECT_EQ(signals, 1);

  doc->readSizes(398, 401, pdf_priority::visible);  // already read: nothing more is asked
  doc->readAllSizes();
  ASSERT_TRUE(pumpUntil([&] { return doc->sizesKnown() == 600; }, 20000));
  for (int p : {1, 250, 599}) EXPECT_DOUBLE_EQ(doc->pageSize(p).width, 792) << p;
  // Page 0 is the only one checked that is 612 wide, so the background read must not replace its
  // size with that of the others.
  EXPECT_DOUBLE_EQ(doc->pageSize(0).width, 612);
}

// Such documents still open without an error, so a caller has to ask hasPagesToShow() before
// laying anything out.
TEST(PdfLazySizesTest, NoPagesOrOnlyEmptyPagesHaveNothingToShow) {
  FixtureDir dir;
  struct Case {
    const char* what;
    std::string objects;
    bool show;
  };
  std::string catalog = "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
  // In the second row, page 4 has a normal MediaBox but a CropBox of no area, so it still counts
  // as empty: the crop box decides. The third row needs only one page with area to be worth
  // showing.
  Case cases[] = {
      {"no pages", catalog + "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n", false},
      {"pages of size 0", catalog + "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >> endobj\n"
                          "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [10 10 10 10] >> endobj\n"
                          "4 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [5 5 5 5] >> endobj\n", false},
      {"an empty first page before a real one",
       catalog + "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >> endobj\n"
                 "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [10 10 10 10] >> endobj\n"
                 "4 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >> endobj\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.file("raw.pdf");
    test::writeRawPdf(dir.file("raw.txt"), path, c.objects);
    auto doc = blockOn(PdfHandle::openFile(path, "", {}));
    EXPECT_EQ(doc->hasPagesToShow(), c.show);
    // Page 0 itself has no area, so its height comes from the 300 by 400 page after it. Estimating
    // from the first page alone would give 0 here.
    if (c.show) EXPECT_DOUBLE_EQ(doc->pageSize(0).height, 400) << "the estimate comes from the real page";
  }
}

}  // namespace
}  // namespace korvel
