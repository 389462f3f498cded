// Searching a document: the searcher's runs and wrap-around, the result rows, the line shown for a
// match (in characters, clamped), the shared page-text cache and the link rule.
#include <gtest/gtest.h>

#include "app/features/doc_viewer/pdf/link_policy.h"
#include "app/features/doc_viewer/pdf/outline_entries.h"
#include "app/features/doc_viewer/pdf/page_range.h"
#include "app/features/doc_viewer/pdf/pdf_page_text_cache.h"
#include "app/features/doc_viewer/pdf/search_rows.h"
#include "platform/core/async.h"
#include "tests/pdf/pdf_fixtures.h"

namespace korvel {
namespace {

// The match has one fragment starting at character `index`. Its endOffset is counted in characters
// from the start of that fragment, so at(1, 15, "fox") has endOffset 3, not 18.
SearchMatch at(int page, int index = 0, std::string text = "x") {
  SearchMatch m;
  m.page = page;
  m.fragments = {{index, text}};
  m.endOffset = static_cast<int>(g_utf8_strlen(text.c_str(), -1));
  return m;
}

// In entries() a negative number is the header of that page and any other number is an index into
// the matches; matchRows() gives the row of each match. With matches on pages 2, 2 and 5 the
// headers take rows 0 and 3, so the matches sit in rows 1, 2 and 4.
TEST(SearchRowsTest, HeadersBeforeEachPageAndANewRunStartsOver) {
  SearchRows rows;
  rows.update(1, {at(2), at(2)});
  rows.update(1, {at(2), at(2), at(5)});  // a later report of the same run only appends
  EXPECT_EQ(rows.entries(), (std::vector<int>{-2, 0, 1, -5, 2}));
  EXPECT_EQ(rows.matchRows(), (std::vector<int>{1, 2, 4}));
  // A changed run number throws the old rows away, so match indexes begin at 0 again.
  rows.update(2, {at(7)});
  EXPECT_EQ(rows.entries(), (std::vector<int>{-7, 0}));
  EXPECT_EQ(rows.matchRows(), (std::vector<int>{1}));
  rows.update(3, {});
  EXPECT_TRUE(rows.entries().empty());
}

TEST(SearchRowsTest, ScrollsOnlyWhenTheRowIsOutOfView) {
  struct Case {
    int row;
    double offset, viewport;
    std::optional<double> to;
  };
  // The expected values take rows to be 50 high: row 10 covers 500..550, and showing its bottom in
  // a viewport of 200 needs offset 550 - 200 = 350. An empty optional means no scrolling.
  for (auto c : std::vector<Case>{{0, 0, 200, std::nullopt},
                                  {3, 0, 200, std::nullopt},  // 150..200 fits exactly
                                  {4, 0, 200, 50.0},          // bottom 250 below the end
                                  {1, 100, 200, 50.0},        // top 50 above the offset
                                  {10, 0, 200, 350.0}})
    EXPECT_EQ(scrollToShowRow(c.row, c.offset, c.viewport), c.to) << c.row;
}

TEST(MatchLineTest, ShowsTheMatchInItsLine) {
  struct Case {
    std::string text;
    SearchMatch match;
    MatchLine expected;
  };
  // In the second case "first\n" is 6 characters and "the last " is 9, hence index 15. In the last
  // one the text shown runs from the start of the line where the match begins to the end of the
  // line where it ends, and the line feed stays inside the match.
  std::vector<Case> cases = {
      {"fox jumps\nsecond", at(1, 0, "fox"), {"", "fox", " jumps"}},                // at the very start
      {"first\nthe last fox", at(1, 15, "fox"), {"the last ", "fox", ""}},         // last line, to the end
      {"äöü fox\nnext", at(1, 4, "fox"), {"äöü ", "fox", ""}},                     // characters, not bytes
      {"short", at(1, 40, "fox"), {"short", "", ""}},                              // beyond the text: clamped
      {"ab\ncd", at(1, 2, "\nc"), {"ab", "\nc", "d"}},                            // a match over a line feed
  };
  for (const auto& c : cases) {
    auto got = matchLine(c.text, c.match);
    EXPECT_EQ(got.before, c.expected.before) << c.text;
    EXPECT_EQ(got.match, c.expected.match) << c.text;
    EXPECT_EQ(got.after, c.expected.after) << c.text;
  }
  // A match whose offsets run past the text (byte counts taken for characters) stays inside it.
  SearchMatch wide = at(1, 2, "ü");
  // The text has 3 characters and the match starts at 2, so an end of 50 has to be cut back to 3,
  // which leaves one character.
  wide.endOffset = 50;
  auto got = matchLine("aäü", wide);
  EXPECT_EQ(got.before, "aä");
  EXPECT_EQ(got.match, "ü");
}

// The needles are on page 2 (two of them, differing in case) and page 5, so a search that ignores
// case finds three. `doc` is declared after `dir` and is therefore released before the folder is
// removed.
struct SearcherTest : ::testing::Test {
  test::FixtureDir dir;
  std::shared_ptr<PdfHandle> doc;
  void SetUp() override {
    auto fixture = test::numberedPages(6, "nothing to see");
    fixture.pages[1].push_back("a needle and a Needle");
    fixture.pages[4].push_back("one more needle");
    test::writePdf(dir.file("s.pdf"), fixture);
    doc = blockOn(PdfHandle::openFile(dir.file("s.pdf"), "", {}));
  }
  // The wait relies on searching() being true by the time searchNow returns, or it would end
  // before the matches are in. A failed ASSERT here leaves just this helper; the calling test goes
  // on.
  void searchAndWait(PdfTextSearcher& s, const std::string& text) {
    s.searchNow(text);
    ASSERT_TRUE(pumpUntil([&] { return !s.searching(); }));
  }
};

TEST_F(SearcherTest, FindsMatchesPageByPageAndWrapsPastTheLast) {
  PdfTextSearcher searcher(doc, 0, 2);
  int reports = 0;
  searcher.signalChanged().connect([&] { ++reports; });
  searchAndWait(searcher, "needle");
  ASSERT_EQ(searcher.matches().size(), 3u);
  EXPECT_EQ(searcher.matches()[0].page, 2);
  EXPECT_EQ(searcher.matches()[1].page, 2);
  EXPECT_EQ(searcher.matches()[2].page, 5);
  EXPECT_FALSE(searcher.matches()[0].rects.empty()) << "highlights need boxes";
  EXPECT_EQ(searcher.searchedPages(), 6);
  EXPECT_GT(reports, 2) << "progress is reported as pages are searched";
  EXPECT_EQ(searcher.currentIndex(), 0);
  // The finished search already stands on match 0, so two steps reach index 2, the last of the
  // three.
  searcher.next();
  searcher.next();
  EXPECT_EQ(searcher.currentIndex(), 2);
  searcher.next();
  EXPECT_EQ(searcher.currentIndex(), 0) << "past the last match it wraps to the first";
  // Wrapping works in one direction: from the first match, previous stays where it is.
  searcher.previous();
  EXPECT_EQ(searcher.currentIndex(), 0);

  int run = searcher.runNumber();
  searchAndWait(searcher, "needle");
  EXPECT_EQ(searcher.runNumber(), run) << "the same text again is no new search";
  // Empty text clears the matches and sets the index to -1, the value for no current match.
  searchAndWait(searcher, "");
  EXPECT_TRUE(searcher.matches().empty());
  EXPECT_EQ(searcher.currentIndex(), -1);
  searcher.next();  // nothing to move to
  EXPECT_EQ(searcher.currentIndex(), -1);
}

TEST_F(SearcherTest, WaitsForTheTextToSettle) {
  PdfTextSearcher searcher(doc, 30);
  searcher.startTextSearch("nee");
  searcher.startTextSearch("needl");
  searcher.startTextSearch("needle");
  // No event loop has run since the three calls, so the delay cannot have ended and no run may
  // have started.
  EXPECT_EQ(searcher.runNumber(), 0);
  // The run number is part of the condition because a searcher still waiting out its delay may
  // also report that it is not searching.
  ASSERT_TRUE(pumpUntil([&] { return searcher.runNumber() > 0 && !searcher.searching(); }));
  EXPECT_EQ(searcher.runNumber(), 1) << "one search for the settled text";
  EXPECT_EQ(searcher.matches().size(), 3u);
}

TEST_F(SearcherTest, PageTextCacheLoadsOnceAndCountsReferences) {
  PdfTextSearcher searcher(doc, 0);
  PdfPageTextCache cache(searcher);
  std::vector<std::string> got(3);
  // The coroutine takes its pointers as parameters, which are copied into its frame; captures
  // would live in the lambda object instead. `got` has its full size beforehand, so the pointers
  // to its elements stay valid.
  auto load = [](PdfPageTextCache* c, std::string* out) -> Task<void> { *out = co_await c->loadText(2); };
  std::vector<Task<void>> all;
  for (auto& g : got) all.push_back(load(&cache, &g));
  // Three loads of the same page overlap here. Each must get the text and each counts as one
  // reference, even where they share the work.
  blockOn(whenAll(std::move(all)));
  for (const auto& g : got) EXPECT_NE(g.find("needle"), std::string::npos);
  EXPECT_EQ(cache.references(2), 3);
  cache.releaseText(2);
  cache.releaseText(2);
  EXPECT_TRUE(cache.cached(2));
  cache.releaseText(2);
  EXPECT_FALSE(cache.cached(2)) << "dropped when no row needs it";
  cache.releaseText(2);  // one release too many takes nothing from a later load
  // Had the extra release taken the count to -1, this load would bring it to 0 instead of 1.
  blockOn(cache.loadText(2));
  EXPECT_EQ(cache.references(2), 1);
}

TEST(LinkPolicyTest, OnlyWebAndMailLeaveTheProgram) {
  struct Case {
    const char* url;
    bool open;
  };
  for (auto c : std::vector<Case>{{"https://example.org/a", true},
                                  {"HTTP://example.org", true},
                                  {"mailto:someone@example.org", true},
                                  {"file:///etc/passwd", false},
                                  {"javascript:alert(1)", false},
                                  {"steam://run/1", false},
                                  {"smb://host/share", false},
                                  {"http://", false},
                                  {"relative/path", false},
                                  {"", false}})
    EXPECT_EQ(isOpenableUrl(c.url), c.open) << c.url;
}

TEST(LinkPolicyTest, MailLinksKeepOnlySubjectBodyCcAndBcc) {
  struct Case {
    const char* url;
    const char* handedOn;
  };
  // Header names are checked against a list of permitted ones, ignoring case but keeping their
  // spelling, so "CC" stays as written. When no header is left the "?" goes too, and a "#" part is
  // cut off. URLs that are not mailto pass through unchanged.
  for (auto c : std::vector<Case>{
           {"mailto:a@example.org", "mailto:a@example.org"},
           {"mailto:a@example.org?subject=Hi&body=Text", "mailto:a@example.org?subject=Hi&body=Text"},
           {"mailto:a@example.org?attach=/home/u/.ssh/id_rsa&subject=Hi", "mailto:a@example.org?subject=Hi"},
           {"mailto:a@example.org?Attach=x&CC=b@example.org&bcc=c@example.org",
            "mailto:a@example.org?CC=b@example.org&bcc=c@example.org"},
           {"mailto:a@example.org?%61ttach=x&attachment=y&from=z&in-reply-to=w&body=ok", "mailto:a@example.org?body=ok"},
           {"MAILTO:a@example.org?attach=x", "MAILTO:a@example.org"},
           {"mailto:a@example.org?subject=a#attach=x", "mailto:a@example.org?subject=a"},
           {"https://example.org/?attach=x", "https://example.org/?attach=x"}})
    EXPECT_EQ(withSafeMailHeaders(c.url), c.handedOn) << c.url;
}

TEST(OutlineAndPagesTest, FlattensDepthFirstAndBuildsPageLists) {
  // A parent comes before its children and a whole branch before the next sibling, so A1a at depth
  // 2 is followed by A2 at depth 1.
  std::vector<PdfOutlineNode> outline = {{"A", {0}, {{"A1", {1}, {{"A1a", {2}, {}}}}, {"A2", {3}, {}}}}, {"B", {4}, {}}};
  auto flat = flattenOutline(outline);
  std::vector<std::pair<std::string, int>> got;
  for (const auto& e : flat) got.emplace_back(e.title, e.depth);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"A", 0}, {"A1", 1}, {"A1a", 2}, {"A2", 1}, {"B", 0}}));
  EXPECT_TRUE(flattenOutline({}).empty());
  EXPECT_EQ(allPages(3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(pagesInRange(2, 4, 10), (std::vector<int>{2, 3, 4}));
  // Both ends belong to the range, and fractions are turned into whole pages: 1.6 becomes 2, where
  // plain truncation would have started at page 1.
  EXPECT_EQ(pagesInRange(1.6, 3.4, 10), (std::vector<int>{2, 3}));
  EXPECT_EQ(pagesInRange(1, 1, 1), (std::vector<int>{1}));
}

}  // namespace
}  // namespace korvel
