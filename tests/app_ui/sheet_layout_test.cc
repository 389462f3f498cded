// The player's choice sheets at 700, 1280 and 1920 wide: the title and the choices keep off the
// sheet's edges.
#include <gtest/gtest.h>

#include "app/features/doc_viewer/video/widgets/choice_sheet.h"
#include "platform/router/navigator.h"
#include "tests/support/ui_harness.h"

namespace korvel {
namespace {

Gdk::Rectangle boundsIn(Gtk::Widget& w, Gtk::Widget& root) {
  int x = 0, y = 0;
  w.translate_coordinates(root, 0, 0, x, y);
  return Gdk::Rectangle(x, y, w.get_allocated_width(), w.get_allocated_height());
}

TEST(SheetLayout, TheChoiceSheetsTitleAndChoicesKeepOffItsEdges) {
  for (auto [width, height] : {std::pair{700, 720}, std::pair{1280, 720}, std::pair{1920, 1080}}) {
    SCOPED_TRACE(std::to_string(width));
    test::TestWindow window{width, height};
    Navigator nav;
    nav.push(std::make_unique<WidgetPage>(Gtk::manage(new Gtk::Label("player")), "Player"),
             PushOptions{Presentation::Page, false});
    window.showContent(nav);
    auto& sheet = openChoiceSheet(nav, "Subtitles", {{"Off", true}, {"English", false}}, [](size_t) {});
    test::settle();
    ASSERT_TRUE(test::pumpUntil([&] { return test::isShown(sheet); }));
    test::pumpFor(400);  // risen
    auto* title = test::findByName(sheet, "sheet-title", true);
    auto* choice = test::findByName(sheet, "English", true);
    ASSERT_TRUE(title && choice);
    // The card is the sheet's own box: its edges are where the page's are.
    Gdk::Rectangle card = boundsIn(*sheet.get_parent(), window), t = boundsIn(*title, window);
    EXPECT_GE(t.get_x() - card.get_x(), 12) << "the title sits on the sheet's edge";
    EXPECT_GE(t.get_y() - card.get_y(), 8);
    EXPECT_GE(boundsIn(*choice, window).get_x() - card.get_x(), 12);
    test::saveScreenshot(window, test::artifactPath("choice-sheet-at-" + std::to_string(width) + ".png"));
  }
}

}  // namespace
}  // namespace korvel
