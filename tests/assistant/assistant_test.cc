// The assistant's model: chunks as an answer streams in, the mermaid cut, selection after a
// delete, the saved text, save failures, markdown without raw HTML, and the chat-completions
// source against a streaming stand-in.
#include <gtest/gtest.h>

#include "app/features/assistant/answer_chunks.h"
#include "app/features/assistant/chat_completions_source.h"
#include "app/features/assistant/document_text.h"
#include "app/features/assistant/magic_show_markdown_state.h"
#include "app/features/assistant/sse_reader.h"
#include "peers/chat_stand_in/chat_stand_in.h"
#include "platform/backend/client_exception.h"
#include "platform/core/async.h"
#include "platform/markdown/markdown_markup.h"
#include "tests/support/ui_harness.h"

namespace korvel {
namespace {

// The rule arrives as "-" and then "--", so it can be found only in the joined text, not in a
// single piece. Once it is complete, "Two" starts a second chunk and the line break before the
// rule is dropped from the first.
TEST(AnswerChunksTest, SectionsBetweenRulesGrowAsTextArrives) {
  AnswerChunks chunks;
  chunks.append("# One\nfirst");
  EXPECT_EQ(chunks.chunks(), (std::vector<std::string>{"# One\nfirst"}));
  chunks.append(" part\n-");
  chunks.append("--\nTwo");
  EXPECT_EQ(chunks.chunks(), (std::vector<std::string>{"# One\nfirst part", "Two"}));
  chunks.append("\n---\n\n---\n");  // empty sections are no chunks
  EXPECT_EQ(chunks.chunks().size(), 2u);
  // For display, outer blanks are trimmed and a "---" inside the text becomes a line break.
  EXPECT_EQ(chunkDisplayText("  a---b  "), "a\nb");
}

// The result is the text around the diagrams. A text that is nothing but a diagram gives no
// blocks, and two diagrams back to back leave no empty block between them.
TEST(AnswerChunksTest, MermaidBlocksAreCutOutByScanning) {
  std::string diagram = "```mermaid\ngraph TD; A-->B\n```";
  // The line breaks next to the diagram stay with the surrounding text.
  EXPECT_EQ(markdownBlocks("A\n" + diagram + "\nB"), (std::vector<std::string>{"A\n", "\nB"}));
  EXPECT_EQ(markdownBlocks("no diagram"), (std::vector<std::string>{"no diagram"}));
  EXPECT_EQ(markdownBlocks(diagram), (std::vector<std::string>{}));
  EXPECT_EQ(markdownBlocks("A " + diagram + diagram + " B"), (std::vector<std::string>{"A ", " B"}));
  // An unclosed block is text; a huge chunk costs no stack.
  std::string open = "```mermaid\n" + std::string(4 << 20, 'x');
  // The 4 MiB of text never meets a closing fence, so it comes back as one block.
  EXPECT_EQ(markdownBlocks(open).size(), 1u);
  std::string many;
  // Blocks are the first "line\n", then 19,999 times "\nline\n" between diagrams. The lone "\n"
  // after the last diagram is not counted, which makes 20,000 and not 20,001.
  for (int i = 0; i < 20000; ++i) many += "line\n" + diagram + "\n";
  EXPECT_EQ(markdownBlocks(many).size(), 20000u);
}

// Deleting drops the removed index, lowers the larger ones by one and leaves the smaller ones.
// Removing 1 from {0, 2, 3} gives {0, 1, 2}; removing 1 from {1, 2} drops the 1 and turns the 2
// into 1.
TEST(AnswerChunksTest, DeletingShiftsTheLaterSelectionAndSavingJoinsInOrder) {
  struct Case {
    std::set<int> selection;
    int removed;
    std::set<int> after;
  };
  for (const auto& c : std::vector<Case>{{{0, 2, 3}, 1, {0, 1, 2}}, {{1, 2}, 1, {1}}, {{0}, 3, {0}}, {{}, 0, {}}})
    EXPECT_EQ(selectionAfterDelete(c.selection, c.removed), c.after) << c.removed;
  // "one ---" holds dashes that the display text would replace; the saved text must keep them.
  std::vector<std::string> chunks{"zero", "one ---", "two", "three"};
  EXPECT_EQ(joinSelected(chunks, {3, 1}), "one ---\n\nthree") << "stored text, ascending, a blank line between";
  // An index past the last chunk is skipped, so the join is empty instead of failing.
  EXPECT_EQ(joinSelected(chunks, {7}), "");
}

// The text has three sources: the message in the reply, a sentence with host and port when no
// reply came (status 0), and what() for other exceptions.
TEST(SaveFailureTest, FallsBackToTheFailuresOwnText) {
  ClientException withMessage("u", 400, {{"message", "Failed to create record."}});
  EXPECT_EQ(saveFailureText(withMessage), "Error saving: Failed to create record.");
  ClientException dropped("http://127.0.0.1:8090/api/collections/saved_responses/records", 0, nlohmann::json::object(),
                          false, "Connection terminated unexpectedly");
  EXPECT_EQ(saveFailureText(dropped), "Error saving: Cannot reach the server at 127.0.0.1:8090.");
  std::runtime_error plain("boom");
  EXPECT_EQ(saveFailureText(plain), "Error saving: boom");
}

// Tags written in the source text are escaped and show as text, while the tags in the result come
// from markdown. The & in the link becomes &amp; because a bare one would make the markup invalid.
// Matching by substring leaves the surrounding line breaks open.
TEST(MarkdownTest, RendersMarkupAndNeverPassesHtml) {
  struct Case {
    std::string md, contains;
  };
  for (const auto& c : std::vector<Case>{
           {"**bold** and *it*", "<b>bold</b> and <i>it</i>"},
           {"# Title", "<span weight=\"bold\" size=\"xx-large\">Title</span>"},
           {"- a\n- b", "• a\n• b"},
           {"[x](https://e.org/?a=1&b=2)", "<a href=\"https://e.org/?a=1&amp;b=2\">x</a>"},
           {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
           {"<b onclick=x>hi</b>", "&lt;b onclick=x&gt;hi&lt;/b&gt;"},
           {"`a<b`", "<tt>a&lt;b</tt>"},
       })
    EXPECT_NE(markdownToMarkup(c.md).find(c.contains), std::string::npos) << c.md << " → " << markdownToMarkup(c.md);
}

TEST(SseReaderTest, EventsSplitAnywhere) {
  std::vector<std::string> got;
  SseReader reader([&](const std::string& d) { got.push_back(d); });
  // The stream mixes both kinds of line ending, a comment, an event with two data lines, a field
  // to be ignored and "data:" without a blank. Feeding single bytes also splits between \r and \n.
  std::string stream = ": comment\r\ndata: one\r\n\r\ndata: two\ndata: lines\n\nevent: x\ndata:three\n\ndata: tail";
  for (char c : stream) reader.feed(&c, 1);
  // "tail" has no blank line after it, so it is handed on only by finish().
  reader.finish();
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two\nlines", "three", "tail"}));
}

// These letters take two bytes each in UTF-8. A budget of 2 must keep "äö", which is four bytes;
// counting bytes would keep just the first letter.
TEST(DocumentTextTest, CutsToTheBudgetInCharacters) {
  auto kept = cutToBudget("äöüß", 10);
  EXPECT_FALSE(kept.cut);
  auto cut = cutToBudget("äöüß", 2);
  EXPECT_TRUE(cut.cut);
  EXPECT_EQ(cut.text, "äö");
}

struct ChatSourceTest : ::testing::Test {
  peers::ChatStandIn chat;
  // Blocks until the answer has ended, which is what makes capturing the local text by reference
  // sound. A failed answer leaves as an exception and the collected text is lost with it.
  std::string run(ChatCompletionsSource& source, std::vector<std::string>* pieces = nullptr) {
    std::string text;
    blockOn(source.answer({"Summarize", "Briefly", "Doc", "page text"}, [&](const std::string& p) {
      text += p;
      if (pieces) pieces->push_back(p);
    }, {}));
    return text;
  }
};

TEST_F(ChatSourceTest, StreamsTheAnswerAndSendsTheInstructionModelAndKey) {
  chat.setScript({"# Part", " one\n---\n", "Part two"});
  chat.requireKey("k-123");
  ChatCompletionsSource source({chat.endpoint(), "tiny-model", "k-123"});
  std::vector<std::string> pieces;
  // The source hands on raw text, rule included; cutting it into chunks is done elsewhere.
  EXPECT_EQ(run(source, &pieces), "# Part one\n---\nPart two");
  EXPECT_EQ(pieces.size(), 3u) << "each piece handed on as it came";
  ASSERT_EQ(chat.seen().size(), 1u);
  EXPECT_EQ(chat.seen()[0].authorization, "Bearer k-123");
  auto body = nlohmann::json::parse(chat.seen()[0].body);
  EXPECT_EQ(body["model"], "tiny-model");
  EXPECT_EQ(body["stream"], true);
  // Title and description go into the first message, joined by a blank line, and the page text
  // into the second.
  EXPECT_NE(body["messages"][0]["content"].get<std::string>().find("Summarize\n\nBriefly"), std::string::npos);
  EXPECT_NE(body["messages"][1]["content"].get<std::string>().find("page text"), std::string::npos);
}

TEST_F(ChatSourceTest, FailuresAreReportedNotTakenForAnswers) {
  {
    chat.setScript({"half", " an answer", "never"}, 2);
    ChatCompletionsSource source({chat.endpoint(), "m", ""});
    // The text is kept out here, not in run(), so it can still be checked after the throw.
    std::string text;
    EXPECT_ANY_THROW(blockOn(source.answer({}, [&](const std::string& p) { text += p; }, {})));
    EXPECT_EQ(text, "half an answer") << "what came before the break was shown";
  }
  {
    chat.requireKey("right");
    ChatCompletionsSource source({chat.endpoint(), "m", "wrong"});
    EXPECT_ANY_THROW(run(source));
  }
  {
    ChatCompletionsSource off({"", "m", ""});
    EXPECT_FALSE(off.configured());
    EXPECT_EQ(off.setupHint(), "Set up the assistant in Settings");
  }
}

// Endless answers end at the caps with a clear message; what came before the cap was handed on.
TEST_F(ChatSourceTest, AnEndlessLineOrAnEndlessAnswerStopsAtItsCap) {
  {
    chat.setEndless(peers::ChatStandIn::Endless::NoLineBreaks, 8u << 20);
    ChatCompletionsSource source({chat.endpoint(), "m", ""});
    // A try block is used so the message can be compared. A normal return is reported as a
    // failure, and an exception of another type would escape and fail the test.
    try {
      run(source);
      ADD_FAILURE() << "an endless line was taken for an answer";
    } catch (const AnswerCapped& e) {
      EXPECT_STREQ(e.what(), "The answer was stopped: the assistant sent a line longer than 1 MiB.");
    }
    EXPECT_TRUE(test::pumpUntil([&] { return chat.abandoned() == 1; }, 10000)) << "the transfer ended at the cap";
  }
  {
    chat.setEndless(peers::ChatStandIn::Endless::Deltas, 32u << 20);
    ChatCompletionsSource source({chat.endpoint(), "m", ""});
    std::string text;
    size_t pieces = 0;
    try {
      blockOn(source.answer({}, [&](const std::string& p) {
        text += p;
        ++pieces;
      }, {}));
      ADD_FAILURE() << "an endless answer ended by itself";
    } catch (const AnswerCapped& e) {
      EXPECT_STREQ(e.what(), "The answer was stopped at 240,000 characters.");
    }
    // Counted in characters, not bytes, and exactly equal: the text is handed on right up to the
    // cap and not beyond.
    EXPECT_EQ(g_utf8_strlen(text.c_str(), -1), glong(ChatCompletionsSource::kMaxAnswerCharacters));
    EXPECT_GT(pieces, 1000u) << "handed on as it came";
    EXPECT_TRUE(test::pumpUntil([&] { return chat.abandoned() == 2; }, 10000));
  }
}

TEST(SseReaderTest, ALineOverTheCapEndsTheReading) {
  std::vector<std::string> events;
  SseReader reader([&](const std::string& d) { events.push_back(d); });
  std::string start = "data: a\n\ndata: ";
  reader.feed(start.data(), start.size());
  std::string block(256 * 1024, 'x');
  // Five blocks make 1.25 MiB without a line break, enough to pass the cap; the loop ends as soon
  // as the reader reports it.
  for (int i = 0; i < 5 && !reader.overflowed(); ++i) reader.feed(block.data(), block.size());
  EXPECT_TRUE(reader.overflowed());
  // This ends the long line and adds a complete event, which must be ignored because the overflow
  // is final.
  std::string more = "\n\ndata: b\n\n";
  reader.feed(more.data(), more.size());
  reader.finish();
  EXPECT_EQ(events, (std::vector<std::string>{"a"})) << "nothing after the cap is read";
  // Just under the cap is a line like any other.
  SseReader fine([&](const std::string& d) { events.push_back(d); });
  // With the 6 bytes of "data: " the line is 10 bytes under the cap. The list still holds "a" from
  // the first reader, so the count becomes 2.
  std::string big = "data: " + std::string(SseReader::kMaxLineBytes - 16, 'y') + "\n\n";
  fine.feed(big.data(), big.size());
  EXPECT_FALSE(fine.overflowed());
  EXPECT_EQ(events.size(), 2u);
}

}  // namespace
}  // namespace korvel
