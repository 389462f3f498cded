// The assistant flow on screen against a PocketBase stand-in and a streaming chat-completions
// stand-in: the actions, the page choice, the streamed Output cards, copy, delete with the
// selection shifted, saving and its failures.
#include <gtest/gtest.h>

#include "app/features/assistant/chat_completions_source.h"
#include "app/features/assistant/ui/magic_bottom_sheet.h"
#include "app/features/assistant/ui/magic_show_markdown.h"
#include "app/features/doc_viewer/pdf/ui/pdf_viewer_container.h"
#include "app/features/settings/ui/assistant_settings_page.h"
#include "peers/chat_stand_in/chat_stand_in.h"
#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/async.h"
#include "platform/markdown/markdown_view.h"
#include "platform/router/navigator.h"
#include "platform/widgets/message_bar.h"
#include "tests/pdf/pdf_fixtures.h"
#include "tests/support/ui_harness.h"

namespace korvel {
namespace {

using test::findButton;

// The callbacks given to the viewer capture the fixture and read endpoint and answerCap when they
// run. A test can therefore change these between two runs without building a new viewer.
struct AssistantUi : ::testing::Test {
  test::FixtureDir dir;
  peers::PocketBaseStandIn pbServer;
  peers::ChatStandIn chat;
  std::shared_ptr<AuthStore> auth = std::make_shared<AuthStore>();
  PocketBaseClient pb{pbServer.baseUrl(), auth};
  test::TestWindow window{1024, 700};
  MessageBarHost host;
  Navigator nav;
  nlohmann::json user;
  std::vector<std::string> launched;
  std::string endpoint;
  int setupOpened = 0;
  size_t answerCap = ChatCompletionsSource::kMaxAnswerCharacters;

  void SetUp() override {
    user = pbServer.createUser("reader@example.org", "secret123", "Reader");
    auth->save(pbServer.issueToken(user["id"], 3600), user);
    pbServer.insertRecord("ai_action", {{"title", "Summarize"}, {"description", "A short summary of the pages."}});
    pbServer.insertRecord("ai_action", {{"title", "Key points"}, {"description", ""}});
    // Together with the two above this makes 105 actions, more than the 100 the sheet shows. The
    // tests rely on "Summarize" being the first row and "Key points" the second.
    for (int i = 0; i < 103; ++i) pbServer.insertRecord("ai_action", {{"title", "Extra " + std::to_string(i)}});
    endpoint = chat.endpoint();
    host.add(nav);
    nav.show();
    nav.push(std::make_unique<WidgetPage>(Gtk::manage(new Gtk::Label("beneath")), "Beneath"),
             PushOptions{Presentation::Page, false});
    window.showContent(host);
  }
  // An empty stack gives an empty name, so waitTop() goes on waiting instead of following a null
  // pointer.
  std::string top() { return nav.top() ? std::string(nav.top()->get_name()) : ""; }
  bool waitTop(const std::string& name) { return test::pumpUntil([&] { return top() == name; }); }

  PDFViewerContainer& openViewer() {
    setupOpened = 0;
    // Three pages of text, so the tests can look for the pages both in the page choice and in the
    // request that is sent.
    test::writePdf(dir.file("doc.pdf"), test::numberedPages(3, "Revenue grew in the third quarter."));
    PdfViewerServices s;
    s.launchUrl = [this](const std::string& u) { launched.push_back(u); };
    s.assistant = AssistantServices::over(pb, nullptr);
    // Copies launchUrl as it is now, so it has to come after the assignment above. Links opened
    // from the answer then land in launched too.
    s.assistant.openUrl = s.launchUrl;
    s.openAssistantSetup = [this](Gtk::Widget&) {
      ++setupOpened;
      AssistantSettingsState::Options options;
      // The settings page gets the endpoint of the moment, which is empty in the test without a
      // set-up assistant.
      options.defaults = {endpoint, "tiny"};
      nav.push(std::make_unique<AssistantSettingsPage>(std::make_unique<AssistantSettingsState>(pb, options)));
    };
    // A new source is made on each call, from the current endpoint and cap. The lambda is a
    // coroutine and reads this through its closure, so the closure has to outlive the task.
    s.answerSource = [this]() -> Task<std::shared_ptr<AnswerSource>> {
      co_return std::make_shared<ChatCompletionsSource>(ChatCompletionsSettings{endpoint, "tiny", "", answerCap});
    };
    // The viewer is a managed widget that belongs to its page. The reference returned below holds
    // as long as that page stays on the stack; the tests pop only what lies above it.
    auto* viewer = Gtk::manage(new PDFViewerContainer(std::make_shared<FileSource>("Report", "external", dir.file("doc.pdf")), s));
    nav.push(std::make_unique<WidgetPage>(viewer, "PdfViewer"), PushOptions{Presentation::Page, false});
    // The document has to be on screen before the Magic button is used. EXPECT is used because
    // ASSERT cannot leave a function that returns a reference.
    EXPECT_TRUE(test::pumpUntil([&] { return viewer->shown() == "document"; }));
    test::settle();
    return *viewer;
  }
  // Magic → the first action → "All Pages": the Output screen.
  MagicShowMarkdown* runToOutput(PDFViewerContainer& v, int action = 0) {
    // A step that does not get through returns null, so callers must check the result before using
    // it.
    if (!test::click(*test::findAs<Gtk::Button>(v, "Magic"))) return nullptr;
    if (!waitTop("MagicBottomSheet")) return nullptr;
    auto* sheet = dynamic_cast<MagicBottomSheet*>(nav.top());
    // The actions come from the backend after the sheet has opened; settling then gives the rows
    // time to be laid out before the click.
    if (!test::pumpUntil([&] { return !sheet->actions().empty(); })) return nullptr;
    test::settle();
    auto rows = test::findAllByName(*sheet, "action-row", true);
    // The row count is checked before indexing, so a missing row gives null rather than a read
    // past the end.
    if (static_cast<int>(rows.size()) <= action || !test::click(*rows[action])) return nullptr;
    if (!waitTop("MagicPageSelectorBottomSheet")) return nullptr;
    auto* all = test::findByName(*nav.top(), "All Pages", true);
    if (!all || !test::click(*all)) return nullptr;
    if (!waitTop("MagicShowMarkdown")) return nullptr;
    return dynamic_cast<MagicShowMarkdown*>(nav.top());
  }
  // Searches again on each call, so callers ask anew after a change instead of keeping pointers to
  // old cards.
  std::vector<Gtk::Widget*> cards(MagicShowMarkdown& out) { return test::findAllByName(out.cards(), "chunk", true); }
};

TEST_F(AssistantUi, ActionsPagesAndAStreamedAnswerInCards) {
  // Sections are split over pieces on purpose. Joined, the two rules give three chunks: the
  // summary, the part with links and the diagram, and "Last part."
  chat.setScript({"## Summary\nRevenue ", "grew.\n", "---\n", "Details with [a link](https://example.org/x) ",
                  "and [a file](file:///etc/passwd).\n", "```mermaid\ngraph TD; A-->B\n```\nAfter the diagram.\n---\n",
                  "Last part."});
  auto& v = openViewer();
  ASSERT_TRUE(test::click(*test::findAs<Gtk::Button>(v, "Magic")));
  ASSERT_TRUE(waitTop("MagicBottomSheet"));
  auto* sheet = dynamic_cast<MagicBottomSheet*>(nav.top());
  ASSERT_TRUE(test::pumpUntil([&] { return !sheet->actions().empty(); }));
  EXPECT_EQ(sheet->actions().size(), 100u) << "page 1 of 100 actions";
  EXPECT_TRUE(test::showsText(*sheet, "AI Actions"));
  EXPECT_TRUE(test::showsText(*sheet, "A short summary of the pages."));
  auto rows = test::findAllByName(*sheet, "action-row");
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(test::findAllByName(*rows[1], "action-description").size(), 0u) << "an empty description shows nothing";

  // Dismissing the page choice closes the action sheet without an Output screen.
  ASSERT_TRUE(test::click(*rows[0]));
  ASSERT_TRUE(waitTop("MagicPageSelectorBottomSheet"));
  EXPECT_TRUE(test::showsText(*nav.top(), "Page 1"));
  EXPECT_TRUE(test::showsText(*nav.top(), "Total 3 pages"));
  nav.pop();
  ASSERT_TRUE(waitTop("PdfViewer"));
  // That something does not appear cannot be waited for, so the loop runs for a while to give a
  // wrongly opened Output screen the chance to show up.
  test::pumpFor(100);
  EXPECT_EQ(top(), "PdfViewer");
  EXPECT_TRUE(chat.seen().empty());

  auto* out = runToOutput(v);
  ASSERT_TRUE(out);
  EXPECT_TRUE(test::showsText(*out, "Output"));
  // streaming() is also false before the answer starts, so waiting for its end alone could pass
  // too early. Chunks count as a start as well, because a short answer may already be over.
  ASSERT_TRUE(test::pumpUntil([&] { return out->state().streaming() || !out->state().chunks().empty(); }));
  ASSERT_TRUE(test::pumpUntil([&] { return !out->state().streaming(); }, 5000));
  EXPECT_EQ(out->state().chunks().size(), 3u);
  EXPECT_EQ(cards(*out).size(), 3u);
  EXPECT_TRUE(out->state().notice().empty()) << out->state().notice();
  auto request = nlohmann::json::parse(chat.seen().back().body);
  std::string sent = request["messages"][1]["content"];
  // "All Pages" has to put the text of each of the three pages into the request.
  for (const char* page : {"Page 1", "Page 2", "Page 3"}) EXPECT_NE(sent.find(page), std::string::npos) << page;
  EXPECT_NE(request["messages"][0]["content"].get<std::string>().find("Summarize"), std::string::npos);
  // The second card: two markdown blocks around the diagram, which is not shown.
  auto blocks = test::findAllByName(*cards(*out)[1], "MarkdownView");
  // The text before the diagram and the line after it are separate views.
  EXPECT_EQ(blocks.size(), 2u);
  auto* first = dynamic_cast<MarkdownView*>(blocks[0]);
  ASSERT_TRUE(first);
  // The signal is emitted directly, so the handler can be given addresses that are not in the
  // text. Each must be reported as handled, since TRUE keeps GTK's default handler from running,
  // yet just the https one may reach launched.
  for (const char* uri : {"https://example.org/x", "file:///etc/passwd", "steam://run/1"}) {
    gboolean handled = FALSE;
    g_signal_emit_by_name(first->gobj(), "activate-link", uri, &handled);
    EXPECT_TRUE(handled) << "GTK's own handler, which opens any scheme, never runs";
  }
  EXPECT_EQ(launched, (std::vector<std::string>{"https://example.org/x"}));
  test::saveScreenshot(window, test::artifactPath("assistant-output.png"));

  // Copy puts the card's text on the clipboard.
  auto copies = test::findAllByName(*cards(*out)[0], "Copy");
  ASSERT_EQ(copies.size(), 1u);
  ASSERT_TRUE(test::click(*copies[0]));
  // The message shows that the copy has been made, so the clipboard is read after it.
  EXPECT_TRUE(test::pumpUntil([&] { return host.text() == "Copied to clipboard"; }));
  // The copied text is the markdown source, with "##" kept and the line break before the rule
  // trimmed.
  EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), "## Summary\nRevenue grew.");
}

TEST_F(AssistantUi, DeleteShiftsTheSelectionAndSaveStoresTheChosenChunks) {
  // One piece with three rules gives four chunks at once.
  chat.setScript({"zero\n---\none\n---\ntwo\n---\nthree"});
  auto& v = openViewer();
  auto* out = runToOutput(v);
  ASSERT_TRUE(out);
  ASSERT_TRUE(test::pumpUntil([&] { return !out->state().streaming() && out->state().chunks().size() == 4; }, 5000));
  ASSERT_TRUE(test::click(out->selectButton()));
  EXPECT_FALSE(out->saveButton().get_sensitive()) << "nothing selected";
  auto checks = test::findAllByName(out->cards(), "chunk-check", true);
  ASSERT_EQ(checks.size(), 4u);
  ASSERT_TRUE(test::click(*checks[3]));
  ASSERT_TRUE(test::pumpUntil([&] { return out->state().selection().size() == 1; }));
  // The boxes are looked up again after the first tick, as the earlier pointers need not survive a
  // redraw of the cards.
  checks = test::findAllByName(out->cards(), "chunk-check", true);
  ASSERT_TRUE(test::click(*checks[1]));
  ASSERT_TRUE(test::pumpUntil([&] { return out->state().selection().size() == 2; }));
  EXPECT_EQ(out->saveButton().get_label(), "Save 2");
  // Deleting "zero": "one" and "three" stay selected at their new places.
  auto deletes = test::findAllByName(*cards(*out)[0], "Delete");
  // The selection is {1, 3} here. Removing index 0 lowers both by one, which gives {0, 2}, still
  // "one" and "three".
  ASSERT_TRUE(test::click(*deletes[0]));
  ASSERT_TRUE(test::pumpUntil([&] { return out->state().chunks().size() == 3; }));
  EXPECT_EQ(out->state().selection(), (std::set<int>{0, 2}));

  ASSERT_TRUE(test::click(out->saveButton()));
  // The message comes after the backend has answered, so the records can be read right away.
  ASSERT_TRUE(test::pumpUntil([&] { return host.text() == "Saved successfully"; }));
  auto saved = pbServer.records("saved_responses");
  ASSERT_EQ(saved.size(), 1u);
  // The chunks are joined in their order on screen, although "three" was ticked first.
  EXPECT_EQ(saved[0]["content"], "one\n\nthree");
  // This is the title given to the file source, not the name doc.pdf on disk.
  EXPECT_EQ(saved[0]["file_name"], "Report");
  EXPECT_EQ(saved[0]["user"], user["id"]);
  EXPECT_FALSE(out->state().selectionMode());
}

TEST_F(AssistantUi, SaveFailuresSayWhyAndKeepTheSelection) {
  chat.setScript({"only chunk"});
  auto& v = openViewer();
  auto* out = runToOutput(v);
  ASSERT_TRUE(out);
  ASSERT_TRUE(test::pumpUntil([&] { return !out->state().streaming() && out->state().chunks().size() == 1; }, 5000));
  // Set through the state rather than by clicks, because this test is about the save.
  out->state().setSelectionMode(true);
  out->state().setSelected(0, true);
  // Someone else's user id: the backend refuses with a message.
  auth->save(auth->token(), {{"id", "someoneelse0000"}});
  ASSERT_TRUE(test::click(out->saveButton()));
  // rfind with position 0 asks whether the text starts with the prefix.
  ASSERT_TRUE(test::pumpUntil([&] { return host.text().rfind("Error saving: ", 0) == 0; }));
  EXPECT_EQ(host.text(), "Error saving: Failed to create record.");
  // Keeping the mode and the selection is what lets the second click on Save work below without
  // choosing again.
  EXPECT_TRUE(out->state().selectionMode());
  EXPECT_EQ(out->state().selection().size(), 1u);
  // A dropped connection has no reply body: its own text is shown.
  auth->save(auth->token(), user);
  pbServer.failNext(1, peers::Fault::DropConnection);
  ASSERT_TRUE(test::click(out->saveButton()));
  // Both failures start with the same prefix, so the wait is for a text that differs from the
  // first.
  ASSERT_TRUE(test::pumpUntil([&] { return host.text() != "Error saving: Failed to create record."; }));
  EXPECT_EQ(host.text().rfind("Error saving: ", 0), 0u);
  EXPECT_GT(host.text().size(), std::string("Error saving: ").size());
  // Neither attempt may leave a record behind.
  EXPECT_TRUE(pbServer.records("saved_responses").empty());
}

TEST_F(AssistantUi, NoEndpointSaysHowToSetOneAndABrokenStreamSaysSo) {
  // Has to be cleared before the sheet opens, since that is when it decides between the actions
  // and the setup hint.
  endpoint = "";
  auto& v = openViewer();
  ASSERT_TRUE(test::click(*test::findAs<Gtk::Button>(v, "Magic")));
  ASSERT_TRUE(waitTop("MagicBottomSheet"));
  auto* sheet = dynamic_cast<MagicBottomSheet*>(nav.top());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->shown(), "setup");
  EXPECT_TRUE(test::showsText(*sheet, "Set up the assistant in Settings"));
  test::saveScreenshot(window, test::artifactPath("assistant_setup_sheet.png"));
  ASSERT_TRUE(test::click(sheet->setupButton()));
  ASSERT_TRUE(waitTop("AssistantSettingsScreen")) << top();
  // Popping the settings leads straight to the viewer, so the action sheet must already have left
  // the stack.
  nav.pop();
  ASSERT_TRUE(waitTop("PdfViewer"));

  // The same viewer is used again. It has to ask for a new source to notice the endpoint, as it
  // would after a visit to the settings.
  endpoint = chat.endpoint();
  // The stream breaks after two pieces, so " never" does not arrive and "second" stays as an
  // unfinished last chunk.
  chat.setScript({"first part\n---\n", "second", " never"}, 2);
  auto* out = runToOutput(v);
  ASSERT_TRUE(out);
  // Waits for the notice rather than for streaming() to be false, which also holds before the
  // answer has begun.
  ASSERT_TRUE(test::pumpUntil([&] { return !out->state().notice().empty(); }, 5000));
  EXPECT_FALSE(out->state().streaming());
  EXPECT_EQ(out->state().notice().rfind("Error: ", 0), 0u);
  EXPECT_EQ(out->state().chunks(), (std::vector<std::string>{"first part", "second"})) << "what came is kept";
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// Stop ends a streaming answer where it is; closing the page ends it too. Text shows as it comes.
TEST_F(AssistantUi, StopAndClosingEndAStreamingAnswer) {
  chat.setEndless(peers::ChatStandIn::Endless::Deltas, 64u << 20);
  // The delay keeps the answer running long enough for the test to look at the screen and click
  // Stop.
  chat.setPieceDelayMs(20);
  auto& v = openViewer();
  auto* out = runToOutput(v);
  ASSERT_TRUE(out);
  ASSERT_TRUE(test::pumpUntil([&] { return !out->state().chunks().empty(); }, 10000)) << "text shows as it arrives";
  EXPECT_TRUE(out->state().streaming());
  EXPECT_TRUE(test::isShown(out->stopButton()));
  test::saveScreenshot(window, test::artifactPath("assistant_streaming.png"));
  ASSERT_TRUE(test::click(out->stopButton()));
  // Checked without a wait: the state must change with the click itself, not when the transfer has
  // ended.
  EXPECT_FALSE(out->state().streaming());
  EXPECT_EQ(out->state().notice(), "Stopped: the answer ends here.");
  ASSERT_TRUE(test::pumpUntil([&] { return chat.abandoned() == 1; }, 10000)) << "the transfer ended";
  // A copy, so that later changes to the chunk would show in the comparison. At one piece per 20
  // ms, the 300 ms below leave room for about fifteen more.
  std::string kept = out->state().chunks().front();
  test::pumpFor(300);
  EXPECT_EQ(out->state().chunks().front(), kept) << "nothing more arrives";
  EXPECT_FALSE(test::isShown(out->stopButton()));
  nav.pop();
  ASSERT_TRUE(waitTop("PdfViewer"));

  out = runToOutput(v);
  ASSERT_TRUE(out);
  ASSERT_TRUE(test::pumpUntil([&] { return !out->state().chunks().empty(); }, 10000));
  nav.pop();  // closed while it streams
  ASSERT_TRUE(waitTop("PdfViewer"));
  EXPECT_TRUE(test::pumpUntil([&] { return chat.abandoned() == 2 && chat.streaming() == 0; }, 10000));
}

// An answer that never ends stops at the cap, says so, and keeps what it showed (the source's
// own test holds the real cap of 240,000; a smaller one here keeps the screen's test short).
TEST_F(AssistantUi, AnEndlessAnswerStopsAtTheCapWithAClearMessage) {
  chat.setEndless(peers::ChatStandIn::Endless::Deltas, 64u << 20);
  chat.setPieceDelayMs(5);
  // Read when the source is made, so it must be set before the run starts.
  answerCap = 30000;
  auto& v = openViewer();
  auto* out = runToOutput(v);
  ASSERT_TRUE(out);
  ASSERT_TRUE(test::pumpUntil([&] { return !out->state().streaming(); }, 60000));
  // The number in the message follows the cap in use, with a separator for thousands.
  EXPECT_EQ(out->state().notice(), "The answer was stopped at 30,000 characters.");
  EXPECT_TRUE(test::showsText(*out, "The answer was stopped at 30,000 characters."));
  ASSERT_FALSE(out->state().chunks().empty());
  // A lower bound, because size() counts bytes while the cap counts characters, and the chunk need
  // not match the raw answer to the last character.
  EXPECT_GT(out->state().chunks().front().size(), 29000u);
}

}  // namespace
}  // namespace korvel
