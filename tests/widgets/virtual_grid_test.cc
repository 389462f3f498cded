// The virtualised grid and row in a real window: widgets only for what is in view, reused while
// scrolling, arrow keys and Enter.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/widgets/virtual_grid.h"
#include "platform/widgets/virtual_list.h"
#include "platform/widgets/virtual_row.h"
#include "tests/support/ui_harness.h"

namespace korvel {
namespace {

using test::pumpUntil;

// Cells are buttons that say their index; activating one records it.
struct Cells {
  size_t made = 0;
  std::vector<size_t> activated;
  VirtualCells::Factory factory() {
    return [this] {
      ++made;
      auto b = std::make_unique<Gtk::Button>();
      b->set_name("cell");
      b->signal_clicked().connect([this, raw = b.get()] { activated.push_back(std::stoul(raw->get_label())); });
      return b;
    };
  }
  static VirtualCells::Binder binder() {
    return [](Gtk::Widget& w, size_t i) { static_cast<Gtk::Button&>(w).set_label(std::to_string(i)); };
  }
};

std::string labelOf(Gtk::Widget* w) { return w ? static_cast<Gtk::Button*>(w)->get_label() : "<none>"; }

struct VirtualGridTest : ::testing::Test {
  test::TestWindow window{800, 600};
  Cells cells;
  VirtualGrid grid{cells.factory(), Cells::binder()};
  void SetUp() override {
    grid.setLayout(5, 16, 1.5);
    grid.setCount(5000);
    window.showContent(grid);
    test::settle();
  }
};

TEST_F(VirtualGridTest, BuildsOnlyTheCellsInViewAndReusesThemToTheEnd) {
  ASSERT_GT(grid.visibleCells(), 0u);
  EXPECT_LE(grid.liveCells(), 2 * grid.visibleCells());
  EXPECT_EQ(labelOf(grid.cellAt(0)), "0");
  auto adj = grid.get_vadjustment();
  // Cells of 5 columns in 800 pixels with 16 between: 147 wide, 221 high (2 : 3).
  EXPECT_EQ(grid.cellAt(0)->get_allocated_width(), 147);
  EXPECT_EQ(grid.cellAt(0)->get_allocated_height(), 221);
  EXPECT_EQ(adj->get_upper(), 1000 * 221 + 999 * 16);

  size_t most = grid.liveCells();
  for (double at = 0; at < adj->get_upper(); at += adj->get_page_size()) {
    adj->set_value(at);
    test::settle();
    most = std::max(most, grid.liveCells());
  }
  adj->set_value(adj->get_upper() - adj->get_page_size());
  test::settle();
  EXPECT_EQ(labelOf(grid.cellAt(4999)), "4999");
  EXPECT_EQ(grid.cellAt(0), nullptr);
  EXPECT_LE(most, 2 * grid.visibleCells());
  EXPECT_EQ(cells.made, most) << "widgets are reused, not made anew";

  // Fewer items: what was past the end is released; more: the new ones appear.
  grid.setCount(3);
  test::settle();
  EXPECT_EQ(labelOf(grid.cellAt(2)), "2");
  EXPECT_EQ(grid.cellAt(3), nullptr);
}

TEST_F(VirtualGridTest, ArrowKeysMoveBetweenCellsBeyondTheViewAndEnterOpens) {
  ASSERT_TRUE(grid.focusIndex(0));
  auto focused = [&] { return labelOf(window.get_focus()); };
  test::pressKey(*grid.cellAt(0), GDK_KEY_Right);
  EXPECT_EQ(focused(), "1");
  test::pressKey(*grid.cellAt(1), GDK_KEY_Down);
  EXPECT_EQ(focused(), "6");
  for (int i = 0; i < 10; ++i) test::pressKey(*window.get_focus(), GDK_KEY_Down);
  EXPECT_EQ(focused(), "56");  // twelve rows down, scrolled into view
  auto adj = grid.get_vadjustment();
  auto* cell = grid.cellAt(56);
  ASSERT_NE(cell, nullptr);
  // In view once the scroll has been laid out (a busy machine may take a frame or two).
  auto inView = [&] {
    int y = 0, x = 0;
    cell->translate_coordinates(grid, 0, 0, x, y);
    return y >= 0 && y + cell->get_allocated_height() <= int(adj->get_page_size());
  };
  EXPECT_TRUE(test::pumpUntil(inView));
  test::pressKey(*window.get_focus(), GDK_KEY_Left);
  test::pressKey(*window.get_focus(), GDK_KEY_Up);
  EXPECT_EQ(focused(), "50");
  test::pressKey(*window.get_focus(), GDK_KEY_Return);
  test::settle();
  EXPECT_EQ(cells.activated, std::vector<size_t>{50});
}

TEST(VirtualRow, ScrollsSidewaysWithWidgetsOnlyForWhatIsInView) {
  test::TestWindow window{900, 400};
  Cells cells;
  VirtualRow row{cells.factory(), Cells::binder()};
  row.setItemSize(200, 300, 8);
  row.setCount(50);
  Gtk::Box box(Gtk::ORIENTATION_VERTICAL);
  box.pack_start(row, false, false);
  row.show();
  window.showContent(box);
  test::settle();
  EXPECT_EQ(row.get_allocated_height(), 300);
  EXPECT_EQ(row.visibleCells(), 5u);  // 900 / 208, the fifth partly
  EXPECT_LE(row.liveCells(), 2 * row.visibleCells());

  ASSERT_TRUE(row.focusIndex(0));
  for (int i = 0; i < 49; ++i) test::pressKey(*window.get_focus(), GDK_KEY_Right);
  EXPECT_EQ(labelOf(window.get_focus()), "49");
  EXPECT_EQ(row.cellAt(0), nullptr);
  EXPECT_LE(cells.made, 2 * row.visibleCells());
  test::pressKey(*window.get_focus(), GDK_KEY_Right);  // the end: focus stays on the last card
  EXPECT_EQ(labelOf(window.get_focus()), "49");
}

// Two rows on a scrolled page: one in sight at the top, one far below it. The one below is laid
// out first (a fixed container allocates in the order children were put), yet its cells wait
// until the one in sight has its own; the keyboard reaches them, and so does scrolling.
TEST(VirtualRow, ARowOutOfSightBuildsAfterTheOneInSightAndTabStillReachesIt) {
  test::TestWindow window{900, 500};
  std::vector<std::string> order;
  auto rowOf = [&](const std::string& name) {
    auto row = std::make_unique<VirtualRow>(
        [&order, name] {
          order.push_back(name);
          auto b = std::make_unique<Gtk::Button>();
          b->set_name("cell");
          return b;
        },
        Cells::binder());
    row->setItemSize(200, 300, 8);
    row->setCount(20);
    row->set_size_request(900, 300);
    return row;
  };
  auto below = rowOf("below"), top = rowOf("top");
  Gtk::Fixed page;
  page.put(*below, 0, 2000);
  page.put(*top, 0, 0);
  Gtk::ScrolledWindow scroller;
  scroller.add(page);
  page.show_all();
  window.showContent(scroller);
  ASSERT_TRUE(pumpUntil([&] { return below->cellAt(0) != nullptr; }));
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "top");
  size_t firstBelow = std::find(order.begin(), order.end(), "below") - order.begin();
  EXPECT_EQ(std::count(order.begin(), order.begin() + firstBelow, "top"), long(top->liveCells()))
      << "every cell in sight came before any out of sight";

  // A row still waiting is built the moment Tab enters it.
  auto late = rowOf("late");
  page.put(*late, 0, 2400);
  late->show();
  window.check_resize();  // laid out now, with no idle pass yet
  ASSERT_TRUE(late->deferred());
  EXPECT_EQ(late->cellAt(0), nullptr);
  ASSERT_TRUE(late->child_focus(Gtk::DIR_TAB_FORWARD));
  ASSERT_NE(late->cellAt(0), nullptr);
  EXPECT_TRUE(late->cellAt(0)->has_focus());
  EXPECT_FALSE(late->deferred());
}

// A list whose rows are dear to build spreads a screenful over frames, the first in view first.
TEST(VirtualList, AFrameBuildsNoMoreNewRowsThanItsBudgetAndTheRestFollow) {
  test::TestWindow window{400, 600};
  Cells cells;
  // The frame each widget was made in.
  std::map<gint64, size_t> madeIn;
  VirtualList list(40, [&]() -> std::unique_ptr<Gtk::Widget> {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    ++madeIn[clock ? gdk_frame_clock_get_frame_counter(clock) : -1];
    return cells.factory()();
  }, Cells::binder());
  list.setBuildsPerFrame(3);
  window.showContent(list);
  list.setCount(1000);
  ASSERT_TRUE(pumpUntil([&] { return list.visibleCells() > 0 && list.cellAt(list.visibleCells() - 1) != nullptr; }));
  EXPECT_GE(madeIn.size(), 5u);
  for (auto [frame, made] : madeIn) EXPECT_LE(made, 3u) << "frame " << frame;
  EXPECT_GE(list.visibleCells(), 14u);  // 600 / 40: several frames' worth
  EXPECT_EQ(labelOf(list.cellAt(0)), "0");
  // Focus does not wait for the budget.
  ASSERT_TRUE(list.focusIndex(900));
  EXPECT_EQ(labelOf(window.get_focus()), "900");
}

}  // namespace
}  // namespace korvel
