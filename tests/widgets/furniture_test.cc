// Screen furniture in a real window: message bars, forms, busy buttons, dialogs, bottom sheets
// and the "focused when the page opens" rule.
#include <gtest/gtest.h>

#include "platform/core/async.h"
#include "platform/router/navigator.h"
#include "platform/widgets/autofocus.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/busy_button.h"
#include "platform/widgets/dialog.h"
#include "platform/widgets/form.h"
#include "platform/widgets/message_bar.h"
#include "tests/support/ui_harness.h"

namespace korvel {
namespace {

using test::click;
using test::findByName;
using test::isShown;
using test::isUsable;
using test::pumpUntil;
using test::showsText;

// A sign-in-like page: two fields, a busy submit button.
class FormPage : public Page {
 public:
  // Each field is registered twice for different ends: form.add makes it part of validation,
  // pack_start places it on the page. Focus is requested while the page is not yet in a window,
  // and takes effect when the page opens.
  FormPage() : username("Username", {"avatar-default-symbolic", false}), password("Password", {"", true}), submit("Sign In") {
    set_name("form-page");
    set_spacing(8);
    username.setValidator(requiredField("Please enter your username"));
    password.setValidator(requiredField("Please enter your password"));
    form.add(username);
    form.add(password);
    // Counts only submits that pass validation, so tests can tell a refused press from an accepted
    // one.
    submit.signal_clicked().connect([this] {
      if (form.validate()) ++submitted;
    });
    pack_start(username, false, false);
    pack_start(password, false, false);
    pack_start(submit, false, false);
    username.show();
    password.show();
    submit.show();
    focusWhenShown(username.entry());
  }
  // The form is declared after the fields it works on, so it is destroyed before them.
  FormField username, password;
  BusyButton submit;
  Form form;
  int submitted = 0;
};

// Nests the page in the navigator, the navigator in the message bar host and the host in the
// window. The helpers under test are given just a widget on the page and have to reach the
// surrounding host or navigator from there.
class FurnitureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.add(nav);
    nav.show();
    auto p = std::make_unique<FormPage>();
    // The navigator takes ownership in the push, so the plain pointer is taken first. It is valid
    // only while the page stays on the navigator.
    page = p.get();
    nav.push(std::move(p));
    // The content is shown last, with the page already in place, so its opening focus can be
    // checked as soon as a test starts.
    window.showContent(host);
  }

  test::TestWindow window{1000, 700};
  MessageBarHost host;
  Navigator nav;
  FormPage* page = nullptr;
};

TEST_F(FurnitureTest, MessageBarShowsOneMessageAtATimeAndExpires) {
  EXPECT_FALSE(host.showing());
  showMessage(page->submit, Message{"first", 100});
  showMessage(page->submit, Message{"second", 1500, MessageKind::Error});
  EXPECT_TRUE(showsText(window, "second"));
  EXPECT_FALSE(showsText(window, "first"));
  // 300 ms is past the first message's 100 ms but well within the second's 1500 ms. A timer left
  // over from the first would take the bar away here.
  test::pumpFor(300);
  EXPECT_TRUE(showsText(window, "second")) << "the replaced message's time does not end the new one";
  auto* bar = findByName(window, "message-bar", true);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->get_style_context()->has_class("error"));

  showMessage(page->submit, Message{"Password changed successfully", 80, MessageKind::Success});
  // The bar found earlier is reused rather than rebuilt, so the style class of the last message
  // has to be removed when the new one is set.
  EXPECT_TRUE(bar->get_style_context()->has_class("success"));
  EXPECT_FALSE(bar->get_style_context()->has_class("error"));
  EXPECT_EQ(findByName(window, "message-bar-action", true), nullptr) << "no action, no button";
  ASSERT_TRUE(pumpUntil([&] { return !host.showing(); }, 2000));
  EXPECT_FALSE(showsText(window, "Password changed successfully"));

  // An action runs once and takes the bar away.
  int viewed = 0;
  // With 4000 ms to run, the bar can only be gone right after the click because of the action, not
  // because its time ran out.
  showMessage(page->submit, Message{"Download started", 4000, MessageKind::Normal, "View", [&] { ++viewed; }});
  auto* action = findByName(window, "message-bar-action", true);
  ASSERT_NE(action, nullptr);
  ASSERT_TRUE(click(*action));
  EXPECT_EQ(viewed, 1);
  EXPECT_FALSE(host.showing());
  EXPECT_FALSE(showsText(window, "Download started"));
}

TEST_F(FurnitureTest, FormValidatesOnlyWhenSubmitted) {
  EXPECT_EQ(window.get_focus(), &page->username.entry()) << "focused when the page opens";
  EXPECT_TRUE(page->password.textHidden());

  ASSERT_TRUE(test::typeText(page->username.entry(), "  "));
  EXPECT_FALSE(page->username.error()) << "typing never validates";
  EXPECT_FALSE(showsText(window, "Please enter your username"));

  ASSERT_TRUE(click(page->submit));
  EXPECT_EQ(page->submitted, 0);
  EXPECT_TRUE(showsText(window, "Please enter your username")) << "white space alone is empty";
  EXPECT_TRUE(showsText(window, "Please enter your password"));
  EXPECT_TRUE(isShown(*findByName(window, "Username-error")));

  ASSERT_TRUE(test::typeText(page->username.entry(), "neo"));
  // Typing adds to the two spaces already there. The field returns its text untrimmed; white space
  // is ignored only when judging whether it is empty.
  EXPECT_EQ(page->username.text(), "  neo");
  EXPECT_TRUE(showsText(window, "Please enter your username")) << "the message stays until the next submit";

  // Every field is judged anew on each submit: the user name's message goes although the form as a
  // whole still fails on the password.
  ASSERT_TRUE(click(page->submit));
  EXPECT_EQ(page->submitted, 0);
  EXPECT_FALSE(showsText(window, "Please enter your username"));
  EXPECT_TRUE(showsText(window, "Please enter your password"));

  ASSERT_TRUE(test::typeText(page->password.entry(), "secret"));
  // The same button hides and reveals by turns, so the second press brings back the hidden state.
  ASSERT_TRUE(click(*findByName(window, "Password-visibility")));
  EXPECT_FALSE(page->password.textHidden());
  ASSERT_TRUE(click(*findByName(window, "Password-visibility")));
  EXPECT_TRUE(page->password.textHidden());
  ASSERT_TRUE(click(page->submit));
  EXPECT_EQ(page->submitted, 1);
  EXPECT_FALSE(showsText(window, "Please enter your password"));
}

TEST_F(FurnitureTest, BusyButtonShowsASpinnerInPlaceOfItsLabel) {
  // Both fields are filled so that validation would pass. A count that stays at 0 is then due to
  // the busy state alone.
  page->username.setText("neo");
  page->password.setText("x");
  page->submit.setBusy(true);
  auto* spinner = findByName(page->submit, "busy-spinner");
  ASSERT_NE(spinner, nullptr);
  EXPECT_TRUE(isShown(*spinner));
  // A visible spinner stands still unless it is active, so both are checked.
  EXPECT_TRUE(dynamic_cast<Gtk::Spinner*>(spinner)->property_active());
  EXPECT_FALSE(showsText(page->submit, "Sign In"));
  EXPECT_FALSE(click(page->submit)) << "a busy button cannot be pressed";
  EXPECT_EQ(page->submitted, 0);

  page->submit.setBusy(false);
  // The same spinner is hidden, not destroyed, when the button stops being busy, so the pointer is
  // still good.
  EXPECT_FALSE(isShown(*spinner));
  EXPECT_TRUE(showsText(page->submit, "Sign In"));
  ASSERT_TRUE(click(page->submit));
  EXPECT_EQ(page->submitted, 1);
}

// Builds a new dialog for each call, since opening one hands over its ownership. "Cancel" closes
// without a value and "Delete" with a std::string, the type that showDialog is asked for below.
std::unique_ptr<DialogPage> confirmDialog() {
  auto d = std::make_unique<DialogPage>("Confirm Delete");
  auto* text = Gtk::manage(new Gtk::Label("Are you sure you want to delete this library?"));
  d->content().pack_start(*text, false, false);
  text->show();
  d->addCloseAction("Cancel");
  d->addCloseAction("Delete", std::string("delete"));
  return d;
}

TEST_F(FurnitureTest, DialogsHandTheirChoiceBack) {
  struct Case {
    const char* name;
    bool barrierDismissible;
    std::function<void(Gtk::Window&)> act;
    bool closes;
    std::optional<std::string> result;
  };
  // The point 5,5 lies in the scrim's corner, away from the card, so it counts as a click outside.
  auto scrimClick = [](Gtk::Window& w) { ASSERT_TRUE(test::clickAt(*findByName(w, "dialog-scrim", true), 5, 5)); };
  auto inside = [](Gtk::Window& w) { ASSERT_TRUE(click(*findByName(w, "dialog-title", true))); };
  auto button = [](const char* label) {
    return [label](Gtk::Window& w) { ASSERT_TRUE(click(*test::findButton(w, label))); };
  };
  std::vector<Case> cases = {
      {"action with a result", true, button("Delete"), true, "delete"},
      {"action without one", true, button("Cancel"), true, std::nullopt},
      {"click outside", true, scrimClick, true, std::nullopt},
      {"click outside, not dismissible", false, scrimClick, false, std::nullopt},
      {"click on the card", true, inside, false, std::nullopt},
      {"escape", true, [](Gtk::Window& w) { test::pressKey(w, GDK_KEY_Escape); }, false, std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> got;
    bool done = false;
    // The coroutine writes to this iteration's locals by reference, and the lambda holding those
    // references lives just as long. Each case must therefore finish the coroutine before the loop
    // moves on.
    auto open = [&]() -> Task<void> {
      got = co_await showDialog<std::string>(page->submit, confirmDialog(), {c.barrierDismissible});
      done = true;
    };
    // Runs up to the first suspension, so the dialog is already on screen when the next line looks
    // for it.
    spawn(open());
    ASSERT_TRUE(showsText(window, "Are you sure you want to delete this library?"));
    EXPECT_FALSE(isUsable(page->username.entry())) << "the page beneath takes no input";
    c.act(window);
    EXPECT_EQ(done, c.closes);
    if (!done) {
      EXPECT_TRUE(showsText(window, "Confirm Delete"));
      // Popping the page also completes the pending showDialog. Without this the dialog would
      // cover the page in the next case and the coroutine would outlive its locals.
      nav.pop();
      ASSERT_TRUE(done);
      continue;
    }
    EXPECT_EQ(got, c.result);
    EXPECT_FALSE(showsText(window, "Confirm Delete"));
    EXPECT_TRUE(isUsable(page->username.entry()));
  }
}

TEST_F(FurnitureTest, BottomSheetsRiseToAtMostNineSixteenthsUnlessFullHeight) {
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full height" : "default");
    auto* tall = Gtk::manage(new Gtk::Label("Streams"));
    // Far taller than the 700-pixel window, so the sheet's own limit decides its height and not
    // the content.
    tall->set_size_request(-1, 2000);
    auto sheet = std::make_unique<WidgetPage>(tall, "streams-sheet");
    std::optional<int> got;
    bool done = false;
    auto open = [&]() -> Task<void> {
      got = co_await showBottomSheet<int>(page->submit, std::move(sheet), SheetOptions{full});
      done = true;
    };
    spawn(open());
    auto* scrim = findByName(window, "sheet-scrim", true);
    ASSERT_NE(scrim, nullptr);
    Gtk::ScrolledWindow* scroller = nullptr;
    test::forEachWidget(*scrim, [&](Gtk::Widget& w) {
      // Keeps the first scrolled window met in the walk and ignores later ones.
      if (!scroller) scroller = dynamic_cast<Gtk::ScrolledWindow*>(&w);
    });
    ASSERT_NE(scroller, nullptr);
    int navHeight = nav.get_allocated_height();
    // The sheet has no useful height until it has been laid out, so measuring waits for a
    // plausible one.
    ASSERT_TRUE(pumpUntil([&] { return scroller->get_allocated_height() > 100 && scroller->get_allocated_height() <= navHeight; }));
    int h = scroller->get_allocated_height();
    // With a navigator 700 high, 9/16 is 393 in whole pixels. The default sheet must then lie
    // between 234 and 393, and the full one between 414 and 700.
    if (full) {
      EXPECT_GT(h, navHeight * 9 / 16 + 20);
      EXPECT_LE(h, navHeight);
    } else {
      EXPECT_LE(h, navHeight * 9 / 16);
      EXPECT_GT(h, navHeight / 3);
    }
    int sx, sy;
    ASSERT_TRUE(scroller->translate_coordinates(nav, 0, 0, sx, sy));
    // The sheet's top, in the navigator's coordinates, plus its height must meet the navigator's
    // bottom, give or take 2 pixels.
    EXPECT_NEAR(sy + scroller->get_allocated_height(), navHeight, 2) << "the sheet sits on the bottom edge";

    // Closes the sheet from a widget inside it. The value is an int to match showBottomSheet<int>,
    // and the waiting coroutine has finished by the time close returns.
    Page::of(*tall)->close(std::any(3));
    ASSERT_TRUE(done);
    EXPECT_EQ(got, 3);
    EXPECT_FALSE(showsText(window, "Streams"));
  }
}

TEST_F(FurnitureTest, TheMarkedFieldTakesTheFocusWhenItsPageOpens) {
  ASSERT_EQ(window.get_focus(), &page->username.entry());
  auto dialog = std::make_unique<DialogPage>("Edit Library");
  auto* name = Gtk::manage(new FormField("Library Name"));
  name->setText("Movies");
  dialog->content().pack_start(*name, false, false);
  name->show();
  focusWhenShown(name->entry());
  EXPECT_NE(window.get_focus(), &name->entry()) << "not before it is shown";
  openDialog(page->submit, std::move(dialog));
  EXPECT_EQ(window.get_focus(), &name->entry());
  // The text lands after "Movies" instead of replacing it, so taking the focus must leave the
  // existing content in place.
  ASSERT_TRUE(test::typeText(name->entry(), " 2"));
  EXPECT_EQ(name->text(), "Movies 2");
}

TEST_F(FurnitureTest, ScreenshotOfTheFurniture) {
  page->username.setText("neo");
  page->submit.setBusy(true);
  openDialog(page->submit, confirmDialog());
  // Ten seconds outlast both short pumps below, so the message does not expire before either
  // picture is taken.
  showMessage(page->submit, Message{"Error: the server said no", 10000, MessageKind::Error, "Retry", [] {}});
  test::pumpFor(100);
  std::string path = test::artifactPath("furniture.png");
  ASSERT_TRUE(test::saveScreenshot(window, path));
  auto shot = Gdk::Pixbuf::create_from_file(path);
  // The picture has to match the size the fixture gives its window.
  EXPECT_EQ(shot->get_width(), 1000);
  EXPECT_EQ(shot->get_height(), 700);

  // Takes the dialog away first, so the sheet opens over the page itself.
  nav.pop();
  auto* list = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
  // Thirty rows give the sheet a long list to show in the second picture.
  for (int i = 1; i <= 30; ++i) {
    auto* row = Gtk::manage(new Gtk::Button("Stream " + std::to_string(i)));
    list->pack_start(*row, false, false);
  }
  list->show_all();
  openBottomSheet(page->submit, std::make_unique<WidgetPage>(list, "streams-sheet"));
  test::pumpFor(100);
  EXPECT_TRUE(showsText(window, "Stream 1"));
  ASSERT_TRUE(test::saveScreenshot(window, test::artifactPath("furniture-sheet.png")));
}

}  // namespace
}  // namespace korvel
