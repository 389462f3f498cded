// The reorder list: what a drop or Alt+Up / Alt+Down reports, and nothing while it is off.
#include <gtest/gtest.h>

#include "platform/widgets/reorder_list.h"
#include "tests/support/ui_harness.h"

using namespace korvel;

namespace {

struct Reorder : ::testing::Test {
  test::TestWindow window;
  ReorderList list;
  std::vector<std::pair<int, int>> moves;

  void SetUp() override {
    for (const char* t : {"a", "b", "c"}) list.addRow(*Gtk::manage(new Gtk::Label(t))).set_can_focus(true);
    list.signalReorder().connect([this](int from, int to) { moves.emplace_back(from, to); });
    window.showContent(list);
  }
  void key(int row, guint keyval) {
    list.get_row_at_index(row)->grab_focus();
    test::pressKey(*list.get_row_at_index(row), keyval, GDK_MOD1_MASK);
  }
};

TEST_F(Reorder, DropsAndKeysReportTheGapTheRowGoesTo) {
  list.dropAt(0, 3);
  list.dropAt(2, 0);
  list.dropAt(1, 1);  // where it already is
  list.dropAt(1, 2);
  list.dropAt(0, 4);  // past the end
  key(1, GDK_KEY_Up);
  key(1, GDK_KEY_Down);
  key(0, GDK_KEY_Up);    // already first
  key(2, GDK_KEY_Down);  // already last
  EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{0, 3}, {2, 0}, {1, 0}, {1, 3}}));
}

TEST_F(Reorder, NothingMovesWhileOff) {
  list.setReorderEnabled(false);
  list.dropAt(0, 3);
  key(1, GDK_KEY_Up);
  EXPECT_TRUE(moves.empty());
  list.setReorderEnabled(true);
  key(1, GDK_KEY_Up);
  EXPECT_EQ(moves.size(), 1u);
}

}  // namespace
