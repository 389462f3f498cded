// Dialogs and sheets take the keyboard focus when they open and give it back when they close: to
// the control that opened them, or into the page beneath when that control has gone. A page
// pushed over another gives the focus back the same way when it goes.
#include <gtest/gtest.h>

#include "platform/router/navigator.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/dialog.h"
#include "tests/support/ui_harness.h"

namespace korvel {
namespace {

class TwoButtons : public Page {
 public:
  TwoButtons() {
    set_name("page");
    for (auto* b : {&first, &second}) {
      pack_start(*b, false, false);
      b->show();
    }
    first.set_name("first");
    second.set_name("second");
  }
  Gtk::Button first{"First"}, second{"Second"};
};

std::unique_ptr<Page> dialogWithTwoActions() {
  auto d = std::make_unique<DialogPage>("Question");
  d->addCloseAction("No");
  d->addCloseAction("Yes");
  return d;
}

struct ModalFocus : ::testing::Test {
  test::TestWindow window{800, 600};
  Navigator nav;
  TwoButtons* page = nullptr;
  void SetUp() override {
    auto p = std::make_unique<TwoButtons>();
    page = p.get();
    nav.push(std::move(p));
    window.showContent(nav);
    test::settle();
  }
  Page& open(Presentation how) {
    PushOptions o;
    o.presentation = how;
    o.animated = false;
    Page& modal = nav.push(dialogWithTwoActions(), o);
    test::settle();
    return modal;
  }
};

TEST_F(ModalFocus, TheOpenerGetsTheFocusBackOrThePageWhenItHasGone) {
  for (auto how : {Presentation::Dialog, Presentation::BottomSheet, Presentation::Page}) {
    SCOPED_TRACE(int(how));
    page->second.grab_focus();
    Page& above = open(how);
    if (how != Presentation::Page) {
      ASSERT_NE(window.get_focus(), nullptr);
      EXPECT_TRUE(window.get_focus()->is_ancestor(above)) << "the keyboard is in what opened";
    } else {
      test::findButton(above, "Yes")->grab_focus();
    }
    ASSERT_TRUE(nav.pop());
    test::settle();
    EXPECT_EQ(window.get_focus(), &page->second);
  }

  // The opener is taken away while the dialog is open: the page's first control has the focus.
  auto* gone = Gtk::manage(new Gtk::Button("Gone"));
  page->pack_start(*gone, false, false);
  gone->show();
  gone->grab_focus();
  open(Presentation::Dialog);
  page->remove(*gone);
  ASSERT_TRUE(nav.pop());
  test::settle();
  EXPECT_EQ(window.get_focus(), &page->first);
}

}  // namespace
}  // namespace korvel
